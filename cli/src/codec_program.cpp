#include "jxcli/codec_program.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "jx/jx.h"
#include "jxcli/args.h"
#include "jxcli/core_dumps.h"
#include "jxcli/file_size_limit.h"
#include "jxcli/files_in_flight.h"
#include "jxcli/key_source.h"
#include "jxcli/progress.h"
#include "jxcli/report.h"
#include "jxcli/seeding.h"
#include "jxcli/signal_cleanup.h"
#include "jxcli/text_on_terminal.h"

namespace jxcli {
namespace {

// The most files a run keeps in flight at once: on this project's machine, 1000 files of 1 KiB
// took 0.89 of the time of 8 at once with 16 at once, and no less with 32.
constexpr std::size_t kFilesInFlight = 16;

const char* name_of(Codec codec) {
  return codec == Codec::Encoder ? "jxenc" : "jxdec";
}

// The line of -V that names a file as its turn comes.
std::string processing_line(const std::string& name) {
  return "  PROCESSING: " + name + "\n";
}

void print_notices(const CodecCommand& command, std::FILE* messages) {
  for (const auto& notice : command.notices) std::fputs(notice.c_str(), messages);
}

// A usage error of the command line, in the order they are looked for; nothing when the run
// can go on.
std::optional<int> refuse_command(Codec codec, const std::vector<std::string>& arguments,
                                  const CodecCommand& command) {
  const char* program = name_of(codec);
  if (auto problem = first_argument_problem(arguments, command.key_path_at)) {
    return refuse(stderr, program, *problem);
  }
  if (!command.threads_problem.empty()) return refuse(stderr, program, command.threads_problem);
  if (!command.to_stdout) print_notices(command, stdout);
  if (command.key_path_missing) {
    std::fflush(stdout);
    std::fprintf(stderr, "Error parsing key path: no value provided\nUsage: %s -k path/to/key\n",
                 program);
    return kUsageError;
  }
  return std::nullopt;
}

void warn_of_inflate(const CodecCommand& command, std::FILE* messages) {
  if (command.inflate && command.verbose) {
    std::fputs("  WARNING: inflate quadruples data size.\n\n", messages);
  }
}

// The context of one stream: a generator from the operating system to encode, none to decode,
// which draws nothing from it. The error of a generator that cannot be seeded.
jx::Result<std::shared_ptr<jx::Context>> context_for(Codec codec, const jx::Key& key,
                                                     const CodecCommand& command,
                                                     std::shared_ptr<const jx::CodeTables> tables) {
  if (codec == Codec::Decoder) {
    return std::make_shared<jx::Context>(key, jx::Rng(jx::Rng::Seed{}), std::move(tables));
  }
  auto generator = jx::Rng::from_os();
  if (!generator) return generator.error();
  auto context = std::make_shared<jx::Context>(key, *generator, std::move(tables));
  context->set_options({.partial = command.partial, .inflate = command.inflate});
  return context;
}

// A regular input that shrank while it was read leaves a whole stream of what was read; the
// run says so and ends with status 1, as tar does for a file that changed as it was read.
bool report_shrunk_input(const jx::Context& context, const std::string& name, Report& report) {
  if (!context.input_shrank()) return false;
  report.err("jxenc: " + (name.empty() ? std::string("standard input") : name) +
             ": file shrank while it was read; its stream holds what was read\n");
  return true;
}

jx::CodeTables::Use tables_use(Codec codec) {
  return codec == Codec::Encoder ? jx::CodeTables::Use::Encode : jx::CodeTables::Use::Decode;
}

// The settings of one stream, its progress shown by `meter`.
jx::RunSettings settings_for(const CodecCommand& command, ProgressMeter& meter,
                             jx::DirectorySync* directories) {
  jx::RunSettings settings;
  settings.threads = command.threads;
  settings.directories = directories;
  settings.temporary_names = &install_signal_cleanup();
  if (meter.active()) settings.on_progress = [&meter](std::uint64_t done) { meter.update(done); };
  return settings;
}

// What the files of one run share, made once before any output exists.
struct FileRun {
  Codec codec;
  const CodecCommand& command;
  const jx::Key& key;
  std::shared_ptr<const jx::CodeTables> tables;
  bool on_terminal;
  jx::DirectorySync directories;
};

// The output of the file `name`, or nothing when jxdec cannot name it: the name lacks the
// suffix, or its last part is the suffix alone.
std::optional<std::string> output_of(Codec codec, const std::string& name) {
  if (codec == Codec::Encoder) return name + std::string(kStreamSuffix);
  if (!ends_with_stream_suffix(name)) return std::nullopt;
  const std::string output = without_stream_suffix(name);
  if (output.empty() || output.back() == '/') return std::nullopt;
  return output;
}

// Encrypts or decrypts one file with its context, into its report; false when it failed.
bool process_file(FileRun& run, const std::string& name, const std::string& output,
                  jx::Context& context, Report& report) {
  const CodecCommand& command = run.command;
  if (command.verbose) report.out(processing_line(name));
  ProgressMeter meter(name, run.on_terminal);
  const jx::RunSettings settings = settings_for(command, meter, &run.directories);
  const jx::IfExists if_exists = command.force ? jx::IfExists::Replace : jx::IfExists::Refuse;
  const jx::Status done = run.codec == Codec::Encoder
                              ? context.encode_file(name, output, if_exists, settings)
                              : context.decode_file(name, output, if_exists, settings);
  meter.clear();
  if (!done) report.out(done.error().detailed_form() + "\n");
  return done.has_value() && !report_shrunk_input(context, name, report);
}

// Whether a file takes the machine to itself: one large enough to spread over threads, or an
// input of unknown size, such as a fifo, that may keep it waiting.
bool runs_alone(const std::string& name) {
  struct stat info;
  if (::stat(name.c_str(), &info) != 0) return false;
  return !S_ISREG(info.st_mode) ||
         static_cast<std::uint64_t>(info.st_size) >= jx::kSmallestThreadedInput;
}

// How many files may be in flight at once: kFilesInFlight, fewer where the limit of open files
// would not leave each its input, its output and its output's directory, beside the
// directories held for their flush.
std::size_t files_in_flight() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return kFilesInFlight;
  }
  const rlim_t reserved = 3 + jx::DirectorySync::kMostHeld + 4;
  if (limit.rlim_cur <= reserved + 3) return 1;
  return std::min<std::size_t>(kFilesInFlight,
                               static_cast<std::size_t>((limit.rlim_cur - reserved) / 3));
}

int run_on_files(Codec codec, CodecCommand& command) {
  if (command.files.empty()) command.verbose = false;
  warn_of_inflate(command, stdout);
  KeyRequest request;
  // A decryption has nothing to confirm.
  if (codec == Codec::Decoder) request.confirmation = jx::Confirmation::Once;
  const std::optional<jx::Key> key = obtain_key(command.key_path, request);
  if (!key) return 1;
  FileRun run{codec,
              command,
              *key,
              jx::CodeTables::build(*key, tables_use(codec)),
              ProgressMeter::stderr_is_terminal(),
              {}};
  // --threads 1 keeps the whole run on one thread.
  FilesInFlight files(command.threads == 1 ? 1 : files_in_flight());
  for (const auto& name : command.files) {
    const std::optional<std::string> output = output_of(codec, name);
    // Each file's generator is seeded here, in command-line order.
    std::shared_ptr<jx::Context> context;
    if (output) {
      auto made = context_for(codec, *key, command, run.tables);
      if (!made) {
        files.finish();
        if (command.verbose) std::fputs(processing_line(name).c_str(), stdout);
        report_no_randomness(made.error());
        return finish(name_of(codec), kStop, &run.directories);
      }
      context = std::move(*made);
    }
    std::vector<PathIdentity> paths = identities_of(name);
    if (output) {
      for (PathIdentity& path : identities_of(*output)) paths.push_back(std::move(path));
    }
    files.add(
        [&run, name, output, context](Report& report) {
          if (!output) {
            if (run.command.verbose) report.out(processing_line(name));
            report.out("Cannot decode " + name + ": the name does not end in " +
                       std::string(kStreamSuffix) + "\n");
            return false;
          }
          return process_file(run, name, *output, *context, report);
        },
        runs_alone(name), std::move(paths));
  }
  const bool all_done = files.finish();
  return finish(name_of(codec), all_done ? 0 : 1, &run.directories);
}

// The descriptors 0 and 1 seen as Files for the length of a run, never closed by them.
class BorrowedFile {
 public:
  explicit BorrowedFile(int fd) : file_(fd) {}
  ~BorrowedFile() { file_.release(); }
  BorrowedFile(const BorrowedFile&) = delete;
  BorrowedFile& operator=(const BorrowedFile&) = delete;
  jx::File& file() { return file_; }

 private:
  jx::File file_;
};

// What the stream mode cannot do, refused before any prompt.
std::optional<int> refuse_stream_mode(Codec codec, const CodecCommand& command) {
  const char* program = name_of(codec);
  if (command.files.size() > 1) {
    return refuse(stderr, program,
                  "--stdout takes at most one file name (" + std::to_string(command.files.size()) +
                      " given)");
  }
  // A stream named to be encrypted again would be skipped, and standard input taken in its
  // place without a word.
  if (command.files.empty() && !command.skipped.empty()) {
    return refuse(stderr, program,
                  "--stdout skips " + command.skipped.front() +
                      " for its suffix; name the file to encrypt, or none to read standard input");
  }
  // Decrypted data go to a terminal when they are text, as the data will tell.
  if (codec == Codec::Encoder && ::isatty(STDOUT_FILENO)) {
    return refuse(stderr, program,
                  "refusing to write a stream to a terminal; redirect standard output");
  }
  return std::nullopt;
}

// The key, its password typed where it cannot mix with the data: on the controlling terminal
// when standard input carries the data, else on standard input with the prompt on standard
// error. Without a key the status to end with.
std::optional<int> stream_mode_key(Codec codec, const CodecCommand& command,
                                   std::optional<jx::Key>& key) {
  KeyRequest request;
  request.messages = stderr;
  if (codec == Codec::Decoder) request.confirmation = jx::Confirmation::Once;
  jx::File terminal;
  if (command.key_path.empty() && command.files.empty()) {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      return refuse(stderr, name_of(codec),
                    "standard input carries the data and there is no terminal to type the "
                    "password on; use a key file (-k)");
    }
    terminal = jx::File(fd);
    request.channel = {terminal.fd(), terminal.fd()};
  } else if (command.key_path.empty()) {
    request.channel = {STDIN_FILENO, STDERR_FILENO};
  }
  key = obtain_key(command.key_path, request);
  if (!key) return 1;
  return std::nullopt;
}

// Decrypted data that are text go to the terminal; others are refused before any of their
// bytes is written, with the status of a usage error.
jx::Status decode_to_terminal(jx::Context& context, jx::File& input,
                              const jx::RunSettings& settings, std::optional<int>& stop) {
  TextOnTerminal gate(STDOUT_FILENO);
  const jx::Sink to_terminal = [&gate](std::span<const std::uint8_t> bytes) {
    return gate.write(bytes);
  };
  jx::Status done = context.decode_stream(input, to_terminal, settings);
  if (done) done = gate.finish();
  if (!gate.refused()) return done;
  stop = refuse(stderr, name_of(Codec::Decoder),
                "refusing to write decrypted data to a terminal; redirect standard output");
  return jx::Success{};
}

// A regular file's footer is checked against its size before anything is decoded, so a
// truncated stream from a file puts out nothing; from a pipe it is found only at the end.
jx::Status transform_to_stdout(Codec codec, const jx::Key& key, const CodecCommand& command,
                               std::optional<int>& stop) {
  const std::string name = command.files.empty() ? std::string() : command.files.front();
  if (command.verbose) {
    std::fputs(processing_line(name.empty() ? "standard input" : name).c_str(), stderr);
  }
  auto made = context_for(codec, key, command, jx::CodeTables::build(key, tables_use(codec)));
  if (!made) {
    report_no_randomness(made.error());
    stop = kStop;
    return jx::Success{};
  }
  std::shared_ptr<jx::Context> context = std::move(*made);
  jx::File named;
  if (!name.empty()) {
    auto opened = jx::File::open_read(name);
    if (!opened) return opened.error();
    named = std::move(*opened);
  }
  BorrowedFile standard_input(STDIN_FILENO);
  BorrowedFile standard_output(STDOUT_FILENO);
  jx::File& input = name.empty() ? standard_input.file() : named;
  ProgressMeter meter(name, ProgressMeter::stderr_is_terminal());
  const jx::RunSettings settings = settings_for(command, meter, nullptr);
  jx::Status done = jx::Success{};
  if (codec == Codec::Encoder) {
    done = context->encode_stream(input, standard_output.file(), settings);
  } else if (::isatty(STDOUT_FILENO)) {
    done = decode_to_terminal(*context, input, settings, stop);
  } else {
    done = context->decode_stream(input, standard_output.file(), settings);
  }
  meter.clear();
  Report report(Report::Timing::AtOnce);
  if (done && report_shrunk_input(*context, name, report)) stop = 1;
  return done;
}

int run_to_stdout(Codec codec, const CodecCommand& command) {
  if (auto refused = refuse_stream_mode(codec, command)) return *refused;
  print_notices(command, stderr);
  warn_of_inflate(command, stderr);
  std::optional<jx::Key> key;
  if (auto stop = stream_mode_key(codec, command, key)) return *stop;
  std::optional<int> stop;
  const jx::Status done = transform_to_stdout(codec, *key, command, stop);
  if (stop) return *stop;
  if (done) return 0;
  // With SIGPIPE ignored, a reader that went away shows as a broken pipe: nothing to report.
  if (done.error().kind() != jx::ErrorKind::BrokenPipe) {
    std::fprintf(stderr, "%s\n", done.error().detailed_form().c_str());
  }
  return 1;
}

// The body of jxenc's and jxdec's main.
template <Codec codec>
int run_program(int argc, char** argv) {
  forbid_core_dumps();
  fail_writes_past_file_size_limit();
  install_signal_cleanup();
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  return run_codec_program(codec, arguments_of(argc, argv));
}

}  // namespace

int codec_main(Codec codec, int argc, char** argv) {
  return guarded(
      name_of(codec),
      codec == Codec::Encoder ? run_program<Codec::Encoder> : run_program<Codec::Decoder>, argc,
      argv);
}

int run_codec_program(Codec codec, const std::vector<std::string>& arguments) {
  const char* program = name_of(codec);
  if (codec == Codec::Decoder && arguments.empty()) {
    std::fputs("  Usage: jxdec [-k keyfile] [-F] [-V] file.jxd ...\n", stdout);
    return finish(program, kUsageError);
  }
  CodecCommand command = scan_codec_arguments(arguments, codec);
  if (auto refused = refuse_command(codec, arguments, command)) {
    return finish(program, *refused);
  }
  if (command.to_stdout) return finish(program, run_to_stdout(codec, command));
  return run_on_files(codec, command);
}

}  // namespace jxcli
