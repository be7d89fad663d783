/*
 * Turns the process arguments into strings, checks each for being empty or not UTF-8, and ends
 * runs with a status: refuse for usage errors, finish for flushing output directories and standard
 * output, and guarded for running a program's body with the closed standard descriptors held and
 * escaping exceptions turned into one line on standard error. Standard output is flushed before
 * each line on standard error so that the two streams keep their order.
 */
#include "jxcli/args.h"

#include <algorithm>
#include <exception>
#include <new>

#include "jx/utf8.h"
#include "jxcli/memory_reserve.h"
#include "jxcli/standard_descriptors.h"

namespace jxcli {

std::vector<std::string> arguments_of(int argc, char** argv) {
  // An argc of 0 or 1 gives no arguments, since argv[0] is the program's name.
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::optional<std::string> argument_problem(const std::string& argument, std::size_t position) {
  if (argument.empty()) return "argument " + std::to_string(position) + " is empty";
  if (!jx::is_utf8(argument)) {
    return "argument " + std::to_string(position) + " is not valid UTF-8";
  }
  return std::nullopt;
}

std::optional<std::string> first_argument_problem(const std::vector<std::string>& arguments,
                                                  const std::vector<std::size_t>& allowed_empty) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // Positions in allowed_empty count from 0 while reported positions count from 1: with {2}
    // allowed, an empty third argument is skipped.
    const bool may_be_empty =
        std::find(allowed_empty.begin(), allowed_empty.end(), i) != allowed_empty.end();
    if (may_be_empty && arguments[i].empty()) continue;
    if (auto problem = argument_problem(arguments[i], i + 1)) return problem;
  }
  return std::nullopt;
}

int refuse(std::FILE* stream, const char* program, const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stream, "%s: %s\n", program, why.c_str());
  std::fflush(stream);
  return kUsageError;
}

int finish(const char* program, int status, jx::DirectorySync* directories) {
  const jx::Status synced =
      directories != nullptr ? directories->flush() : jx::Status(jx::Success{});
  if (!synced) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: cannot flush an output directory: %s\n", program,
                 synced.error().message_form().c_str());
    // Only a success becomes 1; an earlier failure keeps its own status.
    if (status == 0) status = 1;
  }
  // fflush alone does not tell of an earlier write that failed; ferror catches the error flag that
  // write left.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  std::fprintf(stderr, "%s: cannot write standard output\n", program);
  return status == 0 ? 1 : status;
}

int guarded(const char* program, int (*body)(int, char**), int argc, char** argv) {
  // Without even the reserve, nothing could be reported by an exception: say so at once.
  const char* why = "out of memory";
  hold_closed_standard_descriptors();
  try {
    // When keep_memory_reserve gives false the body never runs, and the run ends with "out of
    // memory" and status 1.
    if (keep_memory_reserve()) return body(argc, argv);
  } catch (const std::bad_alloc&) {
    why = "out of memory";
  } catch (const std::exception& failure) {
    why = failure.what();
  } catch (...) {
    why = "unexpected failure";
  }
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", program, why);
  return 1;
}

}  // namespace jxcli
