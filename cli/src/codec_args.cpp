/*
 * Reads jxenc's and jxdec's arguments in one pass from left to right into a CodecCommand: long
 * options, "--threads" with its value apart or after "=", groups of single-letter flags, and file
 * names. A key option takes the next argument, whatever it is, and notes its position. Each
 * setting affects only what follows it, so a verbose notice of a skipped name appears only when
 * "--verbose" or V came earlier.
 */
#include "jxcli/codec_args.h"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace jxcli {
namespace {

// Takes the argument after position `at` as the key path; false when there is none.
bool take_key_path(const std::vector<std::string>& arguments, std::size_t& at,
                   CodecCommand& command) {
  // `at` is the option's own position: with "-k" last of 3 arguments, at is 2, 2 + 1 >= 3, so the
  // key path is marked missing.
  if (at + 1 >= arguments.size()) {
    command.key_path_missing = true;
    return false;
  }
  ++at;
  command.key_path = arguments[at];
  // A later key option replaces key_path, but every position taken stays listed.
  command.key_path_at.push_back(at);
  return true;
}

void note_threads_problem(const std::string& problem, CodecCommand& command) {
  // Only the first problem is kept, so the message names the leftmost bad value.
  if (command.threads_problem.empty()) command.threads_problem = problem;
}

// Takes `value` as the thread count, a number from 1 up; the first value that is not one is
// the command's problem.
void set_thread_count(const std::string& value, CodecCommand& command) {
  std::size_t count = 0;
  // from_chars takes no sign or spaces: "4x" stops at 'x', so it is not whole and is refused; "0"
  // parses but fails count > 0.
  const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), count);
  const bool whole = end == value.data() + value.size();
  if (whole && failure == std::errc::result_out_of_range) {
    // A run of digits too large for size_t still counts as a whole number.
    command.threads = SIZE_MAX;  // a count past all use, which the streams cap
  } else if (whole && failure == std::errc{} && count > 0) {
    command.threads = count;
  } else {
    note_threads_problem("--threads takes a positive whole number, not \"" + value + "\"",
                         command);
  }
}

// Takes the argument after position `at` as the thread count.
void take_thread_count(const std::vector<std::string>& arguments, std::size_t& at,
                       CodecCommand& command) {
  if (at + 1 >= arguments.size()) {
    note_threads_problem("--threads needs a number of threads", command);
  } else {
    // The value is used up even when it is not a number, so "--threads fast" does not add "fast"
    // as a file.
    set_thread_count(arguments[++at], command);
  }
}

constexpr std::string_view kThreadsWithValue = "--threads=";

bool apply_long_option(const std::string& argument, Codec codec, CodecCommand& command) {
  if (argument == "--force") {
    command.force = true;
  } else if (argument == "--verbose") {
    command.verbose = true;
  } else if (argument == "--stdout") {
    command.to_stdout = true;
  } else if (codec == Codec::Encoder && argument == "--partial") {
    command.partial = true;
  } else if (codec == Codec::Encoder && argument == "--inflate") {
    command.inflate = true;
  } else {
    // An unknown long option gives false and then reaches the flag-group branch, since it begins
    // with '-'.
    return false;
  }
  return true;
}

// Applies a flag group; false when one of its k letters found no key path.
bool apply_flag_group(const std::vector<std::string>& arguments, std::size_t& at, Codec codec,
                      CodecCommand& command) {
  const std::string& group = arguments[at];
  // Letters other than these five are ignored; a lone "-" sets nothing. Each k takes the next
  // argument, so "-kk a b" takes a, then b, which stays the key path.
  for (char c : group) {
    if (c == 'F') command.force = true;
    if (c == 'V') command.verbose = true;
    if (codec == Codec::Encoder && c == 'p') command.partial = true;
    if (codec == Codec::Encoder && c == 'i') command.inflate = true;
    if (c == 'k' && !take_key_path(arguments, at, command)) return false;
  }
  return true;
}

}  // namespace

bool ends_with_stream_suffix(const std::string& name) { return name.ends_with(kStreamSuffix); }

std::string without_stream_suffix(const std::string& name) {
  return name.substr(0, name.size() - kStreamSuffix.size());
}

CodecCommand scan_codec_arguments(const std::vector<std::string>& arguments, Codec codec) {
  CodecCommand command;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    if (argument == "--key") {
      if (!take_key_path(arguments, at, command)) break;
    } else if (argument == "--threads") {
      take_thread_count(arguments, at, command);
    } else if (argument.starts_with(kThreadsWithValue)) {
      set_thread_count(argument.substr(kThreadsWithValue.size()), command);
    } else if (apply_long_option(argument, codec, command)) {
      continue;
    } else if (!argument.empty() && argument[0] == '-') {
      if (!apply_flag_group(arguments, at, codec, command)) break;
    } else if (codec == Codec::Encoder && ends_with_stream_suffix(argument)) {
      command.skipped.push_back(argument);
      if (command.verbose) command.notices.push_back("Ignoring : " + argument + "\n");
    } else {
      command.files.push_back(argument);
    }
  }
  return command;
}

}  // namespace jxcli
