/*
 * Runs jxkey, jxenc, jxdec and jxview under faults and checks what they print, the status they end
 * with and the files they leave. Most tests build a Scratch directory from the shared Material: a
 * key and two plain files with their streams, made once by running jxkey and jxenc. Each test then
 * runs a program through the harness with a Launch that sets limits, a user, standard input or
 * preloaded libraries, and compares the Outcome and dir.entries() with what each table row
 * expects. Tests that must catch a program in the middle of a file start it on a fifo. They feed
 * part of its input, wait through /proc for its output to grow, and then signal it, move its
 * directory or remove its next input. Recording tests read the log of the preloaded library and
 * compare the positions of its lines.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"

#ifndef JX_NO_ENTROPY_SHIM
#error "JX_NO_ENTROPY_SHIM names the preloaded library that hides the system's randomness"
#endif
#ifndef JX_RECORD_CALLS_SHIM
#error "JX_RECORD_CALLS_SHIM names the preloaded library that records the calls of a write"
#endif

namespace {

using jxtest::Launch;
using jxtest::Outcome;
using jxtest::Scratch;
using jxtest::Started;
using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// Whole lines the programs print on standard output for I/O errors, compared byte for byte.
const std::string kTooLarge = "Os { code: 27, kind: FileTooLarge, message: \"File too large\" }\n";
const std::string kDenied =
    "Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }\n";
const std::string kNotFound =
    "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }\n";
const std::string kIsADirectory =
    "Os { code: 21, kind: IsADirectory, message: \"Is a directory\" }\n";
const std::string kTruncated =
    "Custom { kind: InvalidData, error: \"stream is truncated or corrupted\" }\n";
const std::string kCannotImport = "Cannot import key file, parsing error\n";
// Two prompts because encoding with a password asks for it twice. Decoding asks once, as
// DoubleDashIsAFlagGroup checks.
const std::string kPrompts = "Enter your password:Enter your password:";

using jxtest::big_endian;
using jxtest::lines_of;
using jxtest::random_bytes;
using jxtest::by_name::run;

// Takes the names by value, so a braced list can be passed and comes back sorted for comparison
// with dir.entries().
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Gives 0 both for an empty file and for a missing one, so a size of 0 alone does not show that
// the file exists.
std::uint64_t size_of(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// The name of a temporary output file in the directory, or "" when there is none.
std::string temporary_file_in(const Scratch& dir, const std::string& subdirectory) {
  for (const auto& name : dir.entries()) {
    const std::string prefix = subdirectory + "/.";
    // The size check keeps compare from starting before the first byte of a short name.
    if (name.rfind(prefix, 0) == 0 && name.size() > 4 &&
        name.compare(name.size() - 4, 4, ".tmp") == 0) {
      return name;
    }
  }
  return "";
}

// Writes every byte to the non-blocking fifo as the reader takes them; false on timeout.
bool feed(int fd, const std::string& bytes) {
  // Gives up after 20 seconds, the same time the fifo tests allow the launched program before it
  // is killed.
  const auto deadline = Clock::now() + seconds(20);
  std::size_t written = 0;
  while (written < bytes.size()) {
    if (Clock::now() > deadline) return false;
    pollfd ready{fd, POLLOUT, 0};
    // Waits at most 100 ms for room in the pipe. A timeout or poll error just loops until the
    // deadline.
    if (::poll(&ready, 1, 100) <= 0) continue;
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    // EAGAIN only means nothing was taken this time. Any other error, such as EPIPE once the
    // program has closed its end, ends the feed with false.
    if (n < 0 && errno != EAGAIN) return false;
    if (n > 0) written += static_cast<std::size_t>(n);
  }
  return true;
}

// Files that every test below starts from: a key file, and two plain files with their
// streams under that key.
struct Material {
  std::string key;
  std::string big = random_bytes(300000, 1);  // two chunks of stream: 300077 bytes
  std::string big_stream;
  std::string small = "g";
  std::string small_stream;  // 301 bytes

  // Runs the real programs, so every test that uses the material depends on jxkey -r and jxenc
  // working. A failure here reports in whichever test first calls material().
  Material() {
    Scratch dir;
    // jxkey -r k writes k.jxk, which other tests expect to be 292 bytes.
    EXPECT_EQ(run(dir, "jxkey", {"-r", "k"}).status, 0);
    key = dir.read("k.jxk");
    dir.write("big", big);
    dir.write("g", small);
    // Both files are encoded in one run. Their streams are kept as bytes so tests can write a
    // valid input stream wherever they need one.
    EXPECT_EQ(run(dir, "jxenc", {"-k", "k.jxk", "big", "g"}).status, 0);
    big_stream = dir.read("big.jxd");
    small_stream = dir.read("g.jxd");
  }
};

const Material& material() {
  // Built on first use and shared by every later test in the run.
  static const Material made;
  return made;
}

// ---------------------------------------------------------------------------------------
// Outputs that cannot be written: the file size limit cuts a write short and the next one
// fails, or, when SIGXFSZ is not ignored, the signal ends the run.

TEST(FaultTest, OutputsBeyondTheFileSizeLimitLeaveNothing) {
  const Material& m = material();
  // -F lets the outputs replace the copies written into the directory beforehand, which otherwise
  // exist already.
  const std::vector<std::string> encode{"-F", "-k", "k.jxk", "big", "g"};
  // The i in -Fi makes a larger stream for the same input: 1200173 bytes for big, per the row that
  // cuts it in the footer.
  const std::vector<std::string> encode_inflated{"-Fi", "-k", "k.jxk", "big", "g"};
  const std::vector<std::string> decode{"-F", "-k", "k.jxk", "big.jxd", "g.jxd"};
  const std::string key_line = "Cannot write key file: File too large (os error 27)\n";
  struct Row {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    rlim_t limit;
    std::string out;
    std::vector<std::string> made;  // outputs written besides the earlier ones
    // The defaults fit most rows: exit status 1, no signal, and SIGXFSZ ignored so that the write
    // fails with error 27 instead of ending the run.
    int status = 1;
    int signal = 0;
    bool ignore_sigxfsz = true;
  };
  // Each limit is a byte offset into the output being written. Big's stream is 300077 bytes and
  // the header is 37 bytes, so 20 and 36 fall in the header and 300077 - 3 falls in the 8-byte
  // footer. The later file fails too only when its whole output does not fit: g.jxd is 301 bytes,
  // so limits 20 and 100 fail it and 280000 does not. The decoded g is 1 byte, so a limit of 0
  // fails it and 1000 does not. The key file is 292 bytes, so 291 cuts its last byte and 292 fits.
  const Row rows[] = {
      {"jxenc, in the header, so the later file fails too", "jxenc", encode, 20,
       kTooLarge + kTooLarge, {}},
      {"jxenc, at the last header byte", "jxenc", encode, 36, kTooLarge + kTooLarge, {}},
      {"jxenc, in the first block", "jxenc", encode, 100, kTooLarge + kTooLarge, {}},
      {"jxenc, in a block of the second chunk", "jxenc", encode, 280000, kTooLarge, {"g.jxd"}},
      {"jxenc, in the footer", "jxenc", encode, 300077 - 3, kTooLarge, {"g.jxd"}},
      {"jxenc -i, in the footer (1200173 bytes)", "jxenc", encode_inflated, 1200173 - 3,
       kTooLarge, {"g.jxd"}},
      {"jxenc, SIGXFSZ ends the run", "jxenc", encode, 280000, "", {}, -1, SIGXFSZ, false},
      {"jxdec, at the first byte", "jxdec", decode, 0, kTooLarge + kTooLarge, {}},
      {"jxdec, in the first chunk", "jxdec", decode, 1000, kTooLarge, {"g"}},
      {"jxdec, in the second chunk", "jxdec", decode, 280000, kTooLarge, {"g"}},
      {"jxdec, in the last bytes", "jxdec", decode, 300000 - 3, kTooLarge, {"g"}},
      {"jxdec, SIGXFSZ ends the run", "jxdec", decode, 1000, "", {}, -1, SIGXFSZ, false},
      {"jxkey, no byte", "jxkey", {"-r", "k"}, 0, key_line, {}},
      {"jxkey, in the table", "jxkey", {"-r", "k"}, 100, key_line, {}},
      {"jxkey, at the last byte", "jxkey", {"-r", "k"}, 291, key_line, {}},
      {"jxkey, SIGXFSZ ends the run", "jxkey", {"-r", "k"}, 100, "", {}, -1, SIGXFSZ, false},
      {"jxkey, a limit the key file just fits", "jxkey", {"-r", "k"}, 292, "", {"k.jxk"}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Kept as std::string so that the comparisons below compare text rather than pointers.
    const std::string program = row.program;
    // The earlier output that a failed write must leave as it was.
    const std::string earlier_name =
        program == "jxenc" ? "big.jxd" : program == "jxdec" ? "big" : "k.jxk";
    // Contents that no program writes, so a failed write that touched the earlier output shows.
    const std::string earlier = "earlier " + earlier_name;
    Scratch dir;
    dir.write("big", m.big);
    dir.write("g", m.small);
    dir.write("big.jxd", m.big_stream);
    dir.write("g.jxd", m.small_stream);
    dir.write("k.jxk", m.key);
    // Overwrites the output the first file would replace: big.jxd for jxenc, big for jxdec, k.jxk
    // for jxkey.
    dir.write(earlier_name, earlier);
    // Outputs a row expects to be made are removed first, so their presence afterwards proves that
    // this run wrote them.
    for (const auto& made : row.made) ::unlink(dir.at(made).c_str());

    Launch launch;
    // The launched program runs under a file size limit of this many bytes.
    launch.file_size_limit = row.limit;
    // When false, the signal ends the run, which the harness reports as status -1 with the signal
    // set.
    launch.ignore_sigxfsz = row.ignore_sigxfsz;
    const Outcome outcome = run(dir, program, row.arguments, launch);
    EXPECT_EQ(outcome.out, row.out);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, row.status);
    EXPECT_EQ(outcome.signal, row.signal);
    // The same five names for every row. A failed output leaves nothing, not even a temporary
    // file, and each made output takes the place of the one removed above.
    EXPECT_EQ(dir.entries(), sorted({"big", "big.jxd", "g", "g.jxd", "k.jxk"}))
        << "every output made, and no temporary file left";
    // On success (the last jxkey row) the earlier key file is replaced, so its old contents are
    // checked only after a failure.
    if (row.status != 0) {
      EXPECT_EQ(dir.read(earlier_name), earlier);
    }
    for (const auto& made : row.made) {
      if (made == "g") {
        EXPECT_EQ(dir.read(made), m.small);
      }
      if (made == "g.jxd") {
        // A stream is 45 bytes beyond whole 256-byte blocks, so its size modulo 256 is 45. For
        // example, g's one byte gives 45 + 256 = 301.
        EXPECT_EQ(dir.read(made).size() % 256, 45u);
      }
      if (made == "k.jxk") {
        // A key file is 292 bytes.
        EXPECT_EQ(dir.read(made).size(), 292u);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// A run ended by a signal in the middle of a file. The input is a fifo that is never closed,
// so the program is certainly inside the file, with part of its output written, when the
// signal comes. The output has no name at all where the file system allows it, and a
// temporary name where it does not (as the preloaded library makes it).

// How far the program has written its output file in the directory, found among its open
// files; 0 while it has none open there.
std::uint64_t output_written(pid_t pid, const std::string& directory) {
  // Lists the open descriptors of the process through /proc. Each entry is a link to the file it
  // holds.
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::vector<std::string> names;
  if (DIR* listing = ::opendir(fds.c_str())) {
    while (const dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
    ::closedir(listing);
  }
  for (const auto& name : names) {
    char target[4096];
    const ssize_t length = ::readlink((fds + "/" + name).c_str(), target, sizeof target);
    if (length <= 0) continue;
    // The trailing slash keeps sub from matching the files of sub2. The fifo in the same directory
    // is left out by the regular-file check below.
    if (std::string(target, static_cast<std::size_t>(length)).rfind(directory + "/", 0) != 0) {
      continue;
    }
    struct stat info {};
    // stat follows the /proc link to the open file, so its size is read even while it has no name
    // or a temporary one.
    if (::stat((fds + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      return static_cast<std::uint64_t>(info.st_size);
    }
  }
  return 0;
}

// Waits until the program has written at least `bytes` of its output; false on timeout.
bool wait_for_output(pid_t pid, const std::string& directory, std::uint64_t bytes) {
  // Repeats the /proc scan through the harness's poll_until until the output reaches the given
  // size.
  return jxtest::poll_until([&] { return output_written(pid, directory) >= bytes; });
}

// Preloads the recording library and forbids unnamed files, so outputs are written under a
// temporary name.
Launch without_files_unnamed() {
  Launch launch;
  // asan is null when the variable is unset, and then only the new option is passed. Otherwise a
  // colon joins the two, for example "detect_leaks=0:verify_asan_link_order=0".
  const char* asan = std::getenv("ASAN_OPTIONS");
  launch.environment = {
      std::string("LD_PRELOAD=") + JX_RECORD_CALLS_SHIM, "JX_NO_TMPFILE=1",
      "ASAN_OPTIONS=" + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"};
  return launch;
}

TEST(FaultTest, SignalsInTheMiddleOfAFileLeaveNoTemporaryFile) {
  const Material& m = material();
  ::signal(SIGPIPE, SIG_IGN);
  struct Row {
    const char* name;
    const char* program;
    int signal;
    std::string fifo;     // the input, in the subdirectory "sub"
    std::string earlier;  // an earlier output there, kept as it was
    std::string bytes;    // what the fifo gives before the signal
    bool named_too = true;  // also run with a temporary name, which SIGKILL must leave
  };
  // 1 MiB of plain input, far more than the 100000 bytes of output waited for below. The writer
  // also stays open, so the program cannot finish the file before the signal.
  const std::string plain = random_bytes(1 << 20, 2);
  // The decoder needs a header; blocks after it may be anything.
  const std::string blocks = m.big_stream.substr(0, 37) + random_bytes(1 << 20, 3);
  // Each row expects the program to end by that very signal, with nothing left but the inputs. The
  // handled signals differ between the two programs. The SIGKILL rows run only without a name,
  // since a temporary name would stay after the program is killed.
  const Row rows[] = {
      {"jxenc, SIGINT", "jxenc", SIGINT, "in", "in.jxd", plain},
      {"jxenc, SIGTERM", "jxenc", SIGTERM, "in", "in.jxd", plain},
      {"jxenc, SIGHUP", "jxenc", SIGHUP, "in", "in.jxd", plain},
      {"jxenc, SIGUSR1", "jxenc", SIGUSR1, "in", "in.jxd", plain},
      {"jxenc, SIGALRM", "jxenc", SIGALRM, "in", "in.jxd", plain},
      {"jxenc, SIGPROF", "jxenc", SIGPROF, "in", "in.jxd", plain},
      {"jxenc, SIGPWR", "jxenc", SIGPWR, "in", "in.jxd", plain},
      {"jxenc, SIGABRT", "jxenc", SIGABRT, "in", "in.jxd", plain},
      {"jxenc, SIGKILL", "jxenc", SIGKILL, "in", "in.jxd", plain, false},
      {"jxdec, SIGINT", "jxdec", SIGINT, "in.jxd", "in", blocks},
      {"jxdec, SIGTERM", "jxdec", SIGTERM, "in.jxd", "in", blocks},
      {"jxdec, SIGUSR2", "jxdec", SIGUSR2, "in.jxd", "in", blocks},
      {"jxdec, SIGVTALRM", "jxdec", SIGVTALRM, "in.jxd", "in", blocks},
      {"jxdec, the first real-time signal", "jxdec", SIGRTMIN, "in.jxd", "in", blocks},
      {"jxdec, SIGKILL", "jxdec", SIGKILL, "in.jxd", "in", blocks, false},
  };
  // On more than one thread, the signal may arrive on any of them.
  for (const Row& row : rows) {
    // A std::string loop variable copies each literal, so threads can be joined into the trace and
    // passed as an argument.
    for (const std::string threads : {"1", "3"}) {
      for (const bool named : {false, true}) {
        // Skips the temporary-name run for rows that leave it out, which are the SIGKILL rows.
        if (named && !row.named_too) continue;
        SCOPED_TRACE(std::string(row.name) + ", " + threads + " threads" +
                     (named ? ", temporary name" : ", no name"));
        Scratch dir;
        dir.write("k.jxk", m.key);
        // Everything the program makes goes in sub. wait_for_output can then find the output by
        // its directory, and the listing shows any stray file there.
        ASSERT_EQ(::mkdir(dir.at("sub").c_str(), 0755), 0);
        ASSERT_EQ(::mkfifo(dir.at("sub/" + row.fifo).c_str(), 0600), 0);
        // An earlier output under the target name. With -F a finished run would replace it, so an
        // interrupted one must leave it unchanged.
        dir.write("sub/" + row.earlier, "earlier output");
        // A default Launch lets the program make its output without a name wherever the file
        // system allows it.
        Launch launch = named ? without_files_unnamed() : Launch{};
        launch.timeout = seconds(20);
        Started started(dir.path(), jxtest::program(row.program),
                        {"-F", "--threads", threads, "-k", "k.jxk", "sub/" + row.fifo}, launch);
        const int writer = jxtest::open_fifo_writer(dir.at("sub/" + row.fifo));
        ASSERT_GE(writer, 0);
        // Feeds the whole input. The writer then stays open, so the program never sees the end of
        // its input.
        EXPECT_TRUE(feed(writer, row.bytes));
        // 100000 bytes of output show that the program is well inside the file, with more input
        // still to take.
        EXPECT_TRUE(wait_for_output(started.pid(), dir.at("sub"), 100000));
        // Only the temporary file has a name beside its target while it is written.
        EXPECT_EQ(temporary_file_in(dir, "sub").empty(), !named);
        started.send_signal(row.signal);
        const Outcome outcome = started.finish();
        ::close(writer);
        // The process must end by the signal itself. A program that cleans up on the signal must
        // then end by that same signal, not with an exit status.
        EXPECT_EQ(outcome.signal, row.signal);
        EXPECT_EQ(outcome.out, "");
        // Only the inputs and the earlier output remain: no partial output and no temporary file.
        EXPECT_EQ(dir.entries(),
                  sorted({"k.jxk", "sub/", "sub/" + row.fifo, "sub/" + row.earlier}));
        EXPECT_EQ(dir.read("sub/" + row.earlier), "earlier output");
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Inputs of every kind, and names that look like something else.

TEST(FaultTest, UnusualInputsAndNames) {
  const Material& m = material();
  struct Row {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    std::vector<std::string> made;
    // The defaults mean the run succeeds silently.
    std::string out = {};
    std::string err = {};
    int status = 0;
  };
  // What jxdec prints for an input that is not a stream at all, here the empty /dev/null.
  const std::string not_a_stream = "Custom { kind: InvalidData, error: \"not a stream file\" }\n";
  // A bare "-x" or "-s.jxd" is read as a group of flags, so no file is processed and the run still
  // ends with status 0, while "./-x" names the file. In "-kool.jxd" the k takes the next argument,
  // "s p.jxd", as the key path, which then fails to import. After -k, a path that starts with a
  // dash is taken as the key.
  const Row rows[] = {
      {"jxdec, a directory", "jxdec", {"-k", "k.jxk", "dir.jxd"}, {}, kIsADirectory, "", 1},
      {"jxenc, /dev/null is an empty input", "jxenc", {"-k", "k.jxk", "devnull"},
       {"devnull.jxd"}},
      {"jxdec, /dev/null is no stream", "jxdec", {"-k", "k.jxk", "null.jxd"}, {}, not_a_stream,
       "", 1},
      {"jxenc, a name with a space", "jxenc", {"-V", "-k", "k.jxk", "a b"}, {"a b.jxd"},
       "  PROCESSING: a b\n"},
      {"jxenc, a name with a line feed", "jxenc", {"-k", "k.jxk", "new\nline"},
       {"new\nline.jxd"}},
      {"jxenc, a leading dash behind ./", "jxenc", {"-k", "k.jxk", "./-x"}, {"-x.jxd"}},
      {"jxenc, a leading dash makes a flag group", "jxenc", {"-k", "k.jxk", "-x"}, {}},
      {"jxenc, a key path may start with a dash", "jxenc", {"-k", "-k.jxk", "a b"}, {"a b.jxd"}},
      {"jxdec, a name with a space", "jxdec", {"-k", "k.jxk", "s p.jxd"}, {"s p"}},
      {"jxdec, a name with a line feed", "jxdec", {"-k", "k.jxk", "line\nfeed.jxd"},
       {"line\nfeed"}},
      {"jxdec, a leading dash behind ./", "jxdec", {"-k", "k.jxk", "./-s.jxd"}, {"-s"}},
      {"jxdec, a leading dash makes a flag group", "jxdec", {"-k", "k.jxk", "-s.jxd"}, {}},
      {"jxdec, a group's k takes the next argument as key path", "jxdec",
       {"-k", "k.jxk", "-kool.jxd", "s p.jxd"}, {}, kCannotImport, "", 1},
      {"jxkey -f, a leading dash behind ./", "jxkey", {"-f", "./-x", "key"}, {"key.jxk"}},
      {"jxkey -f, a leading dash makes a flag group, so the name is the source", "jxkey",
       {"-f", "-x", "key"}, {}, "Error: " + kNotFound, "", 1},
      {"jxkey -f, names with spaces", "jxkey", {"-f", "a b", "key name"}, {"key name.jxk"}},
      {"jxkey -f, /dev/null", "jxkey", {"-f", "devnull", "key"}, {"key.jxk"}},
      {"jxkey, a name with a line feed", "jxkey", {"-r", "line\nfeed"}, {"line\nfeed.jxk"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scratch dir;
    dir.write("k.jxk", m.key);
    // The key again, under a name that starts with a dash, for the row that passes it after -k.
    dir.write("-k.jxk", m.key);
    dir.write("a b", "spaced");
    dir.write("new\nline", "fed");
    dir.write("-x", "dashed");
    dir.write("s p.jxd", m.small_stream);
    dir.write("line\nfeed.jxd", m.small_stream);
    dir.write("-s.jxd", m.small_stream);
    ASSERT_EQ(::mkdir(dir.at("dir.jxd").c_str(), 0755), 0);
    // devnull and null.jxd are links to /dev/null, which reads as empty. jxenc gives a 45-byte
    // stream from it and jxdec refuses it as no stream.
    ASSERT_EQ(::symlink("/dev/null", dir.at("devnull").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", dir.at("null.jxd").c_str()), 0);
    // Snapshot before the run. The expected listing is this plus the row's outputs, so any other
    // file made fails the test.
    std::vector<std::string> expected = dir.entries();
    const Outcome outcome = run(dir, row.program, row.arguments);
    EXPECT_EQ(outcome.out, row.out);
    EXPECT_EQ(outcome.err, row.err);
    EXPECT_EQ(outcome.status, row.status);
    expected.insert(expected.end(), row.made.begin(), row.made.end());
    EXPECT_EQ(dir.entries(), sorted(expected));
    // Every made output is checked by size or contents according to the program that made it.
    for (const auto& made : row.made) {
      const std::string bytes = dir.read(made);
      const std::string program = row.program;
      if (program == "jxdec") {
        // Every stream decoded here is the small stream, whose plain text is "g".
        EXPECT_EQ(bytes, m.small);
      }
      if (program == "jxkey") {
        // Key files are 292 bytes whatever their source.
        EXPECT_EQ(bytes.size(), 292u);
      }
      if (program == "jxenc") {
        // Streams are 45 bytes beyond whole 256-byte blocks, including the 45-byte stream of an
        // empty input.
        EXPECT_EQ(bytes.size() % 256, 45u);
      }
    }
  }
}

TEST(FaultTest, NullDeviceGivesTheKeyAndStreamOfNothing) {
  Scratch dir;
  dir.write("k.jxk", material().key);
  dir.write("empty", "");
  ASSERT_EQ(::symlink("/dev/null", dir.at("null").c_str()), 0);
  ASSERT_EQ(run(dir, "jxkey", {"-f", "null", "from_null"}).status, 0);
  ASSERT_EQ(run(dir, "jxkey", {"-f", "empty", "from_empty"}).status, 0);
  // A key made from /dev/null must equal one made from an empty file, since the device gives no
  // bytes either.
  EXPECT_EQ(dir.read("from_null.jxk"), dir.read("from_empty.jxk"));
  ASSERT_EQ(run(dir, "jxenc", {"-k", "k.jxk", "null"}).status, 0);
  const std::string stream = dir.read("null.jxd");
  // The stream of nothing: a 37-byte header and an 8-byte footer with no blocks between them.
  ASSERT_EQ(stream.size(), 45u);
  // The footer holds the plain size as 8 big-endian bytes, here 0.
  EXPECT_EQ(stream.substr(37), big_endian(0));
}

// A file named on the command line that is gone by its turn: the first input is a fifo, so
// the program waits inside the first file while the second one is removed.
TEST(FaultTest, FileThatVanishesBeforeItsTurn) {
  const Material& m = material();
  ::signal(SIGPIPE, SIG_IGN);
  struct Row {
    const char* program;
    std::string fifo;
    std::string vanishing;
    std::string fed;
    std::string made;
  };
  const Row rows[] = {
      {"jxenc", "in", "g", "fifo bytes", "in.jxd"},
      {"jxdec", "in.jxd", "g.jxd", m.small_stream, "in"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program);
    Scratch dir;
    dir.write("k.jxk", m.key);
    dir.write(row.vanishing, "here at the start");
    ASSERT_EQ(::mkfifo(dir.at(row.fifo).c_str(), 0600), 0);
    // The fifo comes first, so the program is held inside it until the writer feeds it and closes
    // it.
    Started started(dir.path(), jxtest::program(row.program),
                    {"-k", "k.jxk", row.fifo, row.vanishing});
    const int writer = jxtest::open_fifo_writer(dir.at(row.fifo));
    ASSERT_GE(writer, 0);
    // Removed after the fifo has a writer, while the program is still inside the first file.
    ASSERT_EQ(::unlink(dir.at(row.vanishing).c_str()), 0);
    // Closing the writer after the feed ends the first file, so the program then turns to the
    // vanished name.
    EXPECT_TRUE(feed(writer, row.fed));
    ::close(writer);
    const Outcome outcome = started.finish();
    // The first output is made. The vanished file gives NotFound and status 1, and leaves no
    // output of its own.
    EXPECT_EQ(outcome.out, kNotFound);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(dir.entries(), sorted({"k.jxk", row.fifo, row.made}));
  }
}

// ---------------------------------------------------------------------------------------
// Sizes that only fit in 64 bits. A footer that agrees with the blocks in its low 32 bits
// alone must still be refused.

TEST(FaultTest, FootersBeyond32BitsAreRefused) {
  const Material& m = material();
  // Drops the 8-byte footer of big's valid stream and keeps the header and blocks.
  const std::string body = m.big_stream.substr(0, m.big_stream.size() - 8);
  const std::uint64_t size = m.big.size();
  // Each footer differs from the true size, 300000, above bit 31. 2^32 + 300000 has the same low
  // 32 bits as the true size. 2^32 + 299999 differs in the low bits too. 2^63 + 300000 sets the
  // top bit, and all ones is the largest value.
  const std::uint64_t footers[] = {(std::uint64_t{1} << 32) + size,
                                   (std::uint64_t{1} << 32) + size - 1,
                                   (std::uint64_t{1} << 63) + size, ~std::uint64_t{0}};
  for (std::uint64_t footer : footers) {
    SCOPED_TRACE(footer);
    Scratch dir;
    dir.write("k.jxk", m.key);
    dir.write("s.jxd", body + big_endian(footer));
    const Outcome outcome = run(dir, "jxdec", {"-k", "k.jxk", "s.jxd"});
    // Each is refused as truncated or corrupted, and no output is left.
    EXPECT_EQ(outcome.out, kTruncated);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(dir.entries(), sorted({"k.jxk", "s.jxd"}));
  }
}

// Takes half a minute or more and 8 GiB of disk: run it by hand with
// --gtest_also_run_disabled_tests --gtest_filter='*Beyond4GiB*'.
TEST(FaultTest, DISABLED_RoundTripBeyond4GiB) {
  // 2^32 + 300 bytes, so every size and offset needs more than 32 bits.
  constexpr std::uint64_t kSize = (std::uint64_t{1} << 32) + 300;
  Scratch dir;
  dir.write("k.jxk", material().key);
  dir.write("huge", "head");
  // Writes "head" at the start and "tail" in the last 4 bytes. The bytes between read as zeros.
  const int fd = ::open(dir.at("huge").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "tail", 4, static_cast<off_t>(kSize - 4)), 4);
  ::close(fd);
  ASSERT_EQ(run(dir, "jxenc", {"-k", "k.jxk", "huge"}).status, 0);
  // 45 bytes plus the plain size rounded up to whole 256-byte blocks: (2^32 + 300 + 255) / 256 *
  // 256 = 2^32 + 512 = 4294967808, so the stream is 4294967853 bytes.
  const std::uint64_t stream_size = 45 + (kSize + 255) / 256 * 256;
  EXPECT_EQ(size_of(dir.at("huge.jxd")), stream_size);
  // The stream's report must give the full 64-bit size.
  const Outcome report = run(dir, "jxview", {"huge.jxd"});
  EXPECT_NE(report.out.find("original data size: " + std::to_string(kSize) + "\n"),
            std::string::npos);
  // The input is moved aside so that jxdec can make huge again without -F, and cmp can compare it
  // with the original.
  ASSERT_EQ(::rename(dir.at("huge").c_str(), dir.at("original").c_str()), 0);
  ASSERT_EQ(run(dir, "jxdec", {"-k", "k.jxk", "huge.jxd"}).status, 0);
  EXPECT_EQ(size_of(dir.at("huge")), kSize);
  // cmp -s exits with 0 only when the files are the same, and system returns 0 for that exit.
  EXPECT_EQ(std::system(("cmp -s '" + dir.at("huge") + "' '" + dir.at("original") + "'").c_str()),
            0);
}

// ---------------------------------------------------------------------------------------
// Without the operating system's randomness the generators stop the run; the programs that
// draw nothing from one still work.

Launch without_entropy() {
  // Preloads the library that hides the system's randomness. It merges verify_asan_link_order=0
  // into any ASAN_OPTIONS already set.
  Launch launch;
  const char* asan = std::getenv("ASAN_OPTIONS");
  launch.environment = {
      std::string("LD_PRELOAD=") + JX_NO_ENTROPY_SHIM,
      // A preloaded library comes before the sanitizer's runtime in gcc's sanitized builds.
      "ASAN_OPTIONS=" + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"};
  return launch;
}

TEST(FaultTest, NoOperatingSystemRandomnessStopsTheGenerators) {
  // The message on standard error with which every generator stops, with status 101.
  const std::string stop =
      "jx::Rng::new() Cannot seed the RNG in a secure manner.\n"
      "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }\n";
  struct Row {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    std::string input = {};
    std::string out = {};
  };
  // jxenc needs randomness even with a key file. With a password, both prompts are printed before
  // it stops.
  const Row rows[] = {
      {"jxkey -r", "jxkey", {"-r", "k"}},
      {"jxkey -i", "jxkey", {"-i", "password", "k"}},
      {"jxkey without arguments", "jxkey", {}},
      {"jxenc with a key file", "jxenc", {"-k", "k.jxk", "f"}},
      {"jxenc with a password", "jxenc", {"f"}, "pw\npw\n", kPrompts},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scratch dir;
    dir.write("k.jxk", material().key);
    dir.write("f", "plain");
    Launch launch = without_entropy();
    launch.input = row.input;
    const Outcome outcome = run(dir, row.program, row.arguments, launch);
    EXPECT_EQ(outcome.out, row.out);
    EXPECT_EQ(outcome.err, stop);
    EXPECT_EQ(outcome.status, 101);
    // No file is made, not even a partial key or stream.
    EXPECT_EQ(dir.entries(), sorted({"f", "k.jxk"}));
  }
}

TEST(FaultTest, DecodingAndInspectingNeedNoRandomness) {
  const Material& m = material();
  Scratch dir;
  dir.write("k.jxk", m.key);
  dir.write("g.jxd", m.small_stream);
  const Outcome decoded = run(dir, "jxdec", {"-k", "k.jxk", "g.jxd"}, without_entropy());
  EXPECT_EQ(decoded.err, "");
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(dir.read("g"), m.small);
  // The report on the key file must be the same with and without the library.
  const Outcome viewed = run(dir, "jxview", {"k.jxk"}, without_entropy());
  EXPECT_EQ(viewed.err, "");
  EXPECT_EQ(viewed.status, 0);
  EXPECT_EQ(viewed.out, run(dir, "jxview", {"k.jxk"}).out);
}

// ---------------------------------------------------------------------------------------
// Permission errors, for a user that the permission bits do stop: root runs the programs
// as "nobody".

TEST(FaultTest, PermissionErrorsOfAnUnprivilegedUser) {
  const Material& m = material();
  const std::string key_denied = "Cannot write key file: Permission denied (os error 13)\n";
  // Looked up for every row, but used only when the test runs as root. Another user is already
  // stopped by the permission bits.
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  struct Row {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    std::string out;
    std::vector<std::string> made = {};
    int status = 1;
  };
  // ro is made read-only (0555) after its files are written, so its files can be read but no
  // output can be made there. An unreadable input fails only itself: the next file on the command
  // line is still made.
  const Row rows[] = {
      {"jxenc, an unreadable input, the next still done", "jxenc",
       {"-k", "open.jxk", "secret", "f"}, kDenied, {"f.jxd"}},
      {"jxenc, an unwritable directory", "jxenc", {"-k", "open.jxk", "ro/f"}, kDenied},
      {"jxenc, an unreadable key file", "jxenc", {"-k", "k.jxk", "f"}, kCannotImport},
      {"jxdec, an unreadable stream, the next still done", "jxdec",
       {"-k", "open.jxk", "secret.jxd", "h.jxd"}, kDenied, {"h"}},
      {"jxdec, an unwritable directory", "jxdec", {"-k", "open.jxk", "ro/g.jxd"}, kDenied},
      {"jxdec, an unreadable key file", "jxdec", {"-k", "k.jxk", "h.jxd"}, kCannotImport},
      {"jxkey -f, an unreadable source", "jxkey", {"-f", "secret", "key"}, "Error: " + kDenied},
      {"jxkey, an unwritable directory", "jxkey", {"-r", "ro/key"}, key_denied},
      {"jxview, an unreadable file", "jxview", {"k.jxk"},
       "libJX file inspection utility (1.0.0)\n\nCannot open file " + kDenied},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scratch dir;
    ASSERT_EQ(::mkdir(dir.at("ro").c_str(), 0755), 0);
    const std::pair<const char*, std::string> files[] = {
        {"k.jxk", m.key},   {"open.jxk", m.key},       {"f", "plain"},
        {"h.jxd", m.small_stream}, {"secret", "plain"}, {"secret.jxd", m.small_stream},
        {"ro/f", "plain"}, {"ro/g.jxd", m.small_stream}};
    for (const auto& [name, bytes] : files) {
      dir.write(name, bytes);
      const std::string file = name;
      // k.jxk and names that start with secret get mode 0, and every other file gets 0644.
      // open.jxk is the readable copy of the key.
      const bool unreadable = file == "k.jxk" || file.rfind("secret", 0) == 0;
      ::chmod(dir.at(file).c_str(), unreadable ? 0 : 0644);
    }
    ::chmod(dir.at("ro").c_str(), 0555);
    // Taken after the modes are set, so the listing holds every file and ro/. Made outputs are
    // added to it below.
    std::vector<std::string> expected = dir.entries();
    Launch launch;
    // Runs the program as nobody only when the test runs as root. Otherwise it runs as the current
    // user.
    if (::geteuid() == 0) launch.user = nobody->pw_uid;
    const Outcome outcome = run(dir, row.program, row.arguments, launch);
    EXPECT_EQ(outcome.out, row.out);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, row.status);
    expected.insert(expected.end(), row.made.begin(), row.made.end());
    EXPECT_EQ(dir.entries(), sorted(expected));
  }
}

// ---------------------------------------------------------------------------------------

// "--" is a flag group without letters, not the end of the options.
TEST(FaultTest, DoubleDashIsAFlagGroup) {
  Scratch dir;
  dir.write("f", "plain");
  Launch typed;
  typed.input = "pw\npw\n";
  // "--" takes no file, so f is still encoded and the password is asked twice from the typed
  // input.
  const Outcome encoded = run(dir, "jxenc", {"--", "f"}, typed);
  EXPECT_EQ(encoded.out, kPrompts);
  EXPECT_EQ(encoded.status, 0);
  // Moves f aside so that jxdec can make it again without -F.
  ASSERT_EQ(::rename(dir.at("f").c_str(), dir.at("original").c_str()), 0);
  // The same two typed lines; decoding asks once.
  const Outcome decoded = run(dir, "jxdec", {"--", "f.jxd"}, typed);
  EXPECT_EQ(decoded.out, "Enter your password:");
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(dir.read("f"), "plain");
}

// A report or progress line that cannot be written turns success into status 1.
TEST(FaultTest, StandardOutputThatCannotBeWritten) {
  const Material& m = material();
  struct Row {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    std::vector<std::string> made;
    std::string err;
    int status = 1;
  };
  // Each row has something to print: a report, progress lines with -V, or the error line for the
  // absent input. jxenc and jxdec still make their outputs even though the print fails.
  const Row rows[] = {
      {"jxview report", "jxview", {"k.jxk"}, {}, "jxview: cannot write standard output\n"},
      {"jxview stopped report", "jxview", {"g"}, {}, "jxview: cannot write standard output\n"},
      {"jxenc progress lines", "jxenc", {"-V", "-k", "k.jxk", "g"}, {"g.jxd"},
       "jxenc: cannot write standard output\n"},
      {"jxenc error line", "jxenc", {"-k", "k.jxk", "absent", "g"}, {"g.jxd"},
       "jxenc: cannot write standard output\n"},
      {"jxdec progress lines", "jxdec", {"-V", "-k", "k.jxk", "s.jxd"}, {"s"},
       "jxdec: cannot write standard output\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scratch dir;
    dir.write("k.jxk", m.key);
    dir.write("g", m.small);
    dir.write("s.jxd", m.small_stream);
    std::vector<std::string> expected = dir.entries();
    Launch launch;
    // Every write to /dev/full fails for want of space, so any line the program prints fails.
    launch.stdout_path = "/dev/full";
    const Outcome outcome = run(dir, row.program, row.arguments, launch);
    EXPECT_EQ(outcome.err, row.err);
    // Status 1 even when every file was made.
    EXPECT_EQ(outcome.status, row.status);
    expected.insert(expected.end(), row.made.begin(), row.made.end());
    EXPECT_EQ(dir.entries(), sorted(expected));
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Outputs that survive a crash: each file's data reach the disk before the file takes its
// name, and the directory before the program ends. The preloaded library records the calls.

Launch recording_calls(const std::string& log, bool named) {
  // With named, without_files_unnamed already preloads the recording library. Otherwise the
  // library is preloaded alone, and outputs may be made without a name.
  Launch launch = named ? without_files_unnamed() : Launch{};
  if (!named) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    launch.environment = {
        std::string("LD_PRELOAD=") + JX_RECORD_CALLS_SHIM,
        "ASAN_OPTIONS=" + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"};
  }
  // The recording library writes its lines to this file. Tests look for "data <inode>", "name
  // <inode> <name>", "directory <inode>", "writeback <inode>" and a final "exit".
  launch.environment.push_back("JX_CALL_LOG=" + log);
  return launch;
}

std::string inode_of(const std::string& path) {
  struct stat info {};
  // lstat gives a symlink's own inode. A missing path gives "none", which matches no line of the
  // log.
  return ::lstat(path.c_str(), &info) == 0 ? std::to_string(info.st_ino) : "none";
}

// The position of the first line that is `line`, or of the end when none is.
std::ptrdiff_t position_of(const std::vector<std::string>& lines, const std::string& line) {
  // Gives lines.size() when the line is absent, which is past every real position. So EXPECT_LT(x,
  // size) checks that x is present, and an absent earlier line compares as later.
  return std::find(lines.begin(), lines.end(), line) - lines.begin();
}

TEST(FaultTest, DataAreFlushedBeforeTheNameAndTheDirectoryBeforeTheEnd) {
  const Material& m = material();
  struct Row {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    std::vector<std::string> outputs;
  };
  // The replaced outputs (old.jxk, g.jxd via -F, h.jxd, u) exist before the run, so naming them
  // must replace an existing file.
  const Row rows[] = {
      {"jxkey, a new key file", "jxkey", {"-r", "new"}, {"new.jxk"}},
      {"jxkey, a key file replaced", "jxkey", {"-r", "old"}, {"old.jxk"}},
      {"jxenc, two new streams", "jxenc", {"-k", "k.jxk", "big", "g"}, {"big.jxd", "g.jxd"}},
      {"jxenc -F, a stream replaced", "jxenc", {"-F", "-k", "k.jxk", "g", "h"},
       {"g.jxd", "h.jxd"}},
      {"jxdec, two new files", "jxdec", {"-k", "k.jxk", "s.jxd", "t.jxd"}, {"s", "t"}},
      {"jxdec -F, a file replaced", "jxdec", {"-F", "-k", "k.jxk", "u.jxd"}, {"u"}},
  };
  for (const Row& row : rows) {
    for (const bool named : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (named ? ", temporary name" : ", no name"));
      Scratch dir;
      Scratch logs;
      dir.write("k.jxk", m.key);
      dir.write("old.jxk", "old key");
      dir.write("big", m.big);
      dir.write("g", m.small);
      dir.write("h", "h");
      dir.write("h.jxd", "old stream");
      dir.write("s.jxd", m.small_stream);
      dir.write("t.jxd", m.small_stream);
      dir.write("u.jxd", m.small_stream);
      dir.write("u", "old plain");
      std::vector<std::string> expected = dir.entries();
      const Outcome outcome = run(dir, row.program, row.arguments,
                                  recording_calls(logs.at("calls"), named));
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(outcome.status, 0);
      expected.insert(expected.end(), row.outputs.begin(), row.outputs.end());
      std::sort(expected.begin(), expected.end());
      // Replaced outputs are listed already, so duplicates are dropped before comparing.
      expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
      EXPECT_EQ(dir.entries(), expected);

      const std::vector<std::string> calls = lines_of(logs.read("calls"));
      // Keeps the latest "name" line of all outputs, starting from 0, the smallest position.
      std::ptrdiff_t last_named = 0;
      for (const auto& output : row.outputs) {
        SCOPED_TRACE(output);
        // Read after the run. The file that now holds the name is the one whose flush and naming
        // the log must show.
        const std::string inode = inode_of(dir.at(output));
        const auto flushed = position_of(calls, "data " + inode);
        // The line names both the inode and the final name, e.g. "name <inode> g.jxd".
        const auto named_at = position_of(calls, "name " + inode + " " + output);
        EXPECT_LT(named_at, std::ssize(calls));
        // A missing "data" line gives calls.size(), which can never be smaller than named_at, so
        // the check fails.
        EXPECT_LT(flushed, named_at);
        last_named = std::max(last_named, named_at);
      }
      // The directory must be flushed after every output took its name, so that the names reach
      // the disk too.
      const auto directory_flushed = position_of(calls, "directory " + inode_of(dir.path()));
      EXPECT_LT(last_named, directory_flushed);
      EXPECT_LT(directory_flushed, std::ssize(calls));
      // The log must end with "exit". An empty log compares as "" and fails.
      EXPECT_EQ(calls.empty() ? "" : calls.back(), "exit");
    }
  }
}

// A large output is sent on its way to disk while it is being written, so that the flush
// before its name has only the tail left to wait for.
// Outputs in many directories: each directory is flushed once, and no more of them are held
// open than a tight limit of open files allows.
TEST(FaultTest, ManyDirectoriesUnderATightLimitOfOpenFiles) {
  const Material& m = material();
  Scratch dir;
  dir.write("k.jxk", m.key);
  std::vector<std::string> plain, streams;
  // Forty subdirectories, each with one file f, so a run must flush forty directories with at most
  // 16 descriptors open.
  for (int i = 1; i <= 40; ++i) {
    std::string sub = "d";
    sub += std::to_string(i);  // g++ 12 warns wrongly of "d" + std::to_string(i)
    ASSERT_EQ(::mkdir(dir.at(sub).c_str(), 0755), 0);
    plain.push_back(sub + "/f");
    dir.write(plain.back(), m.small);
    streams.push_back(plain.back());
    streams.back().append(".jxd");
  }
  Launch tight;
  // 16 descriptors cover standard input, output and error, the key, and the files in flight, with
  // little left over for directories.
  tight.open_files_limit = 16;
  std::vector<std::string> arguments = {"-k", "k.jxk"};
  arguments.insert(arguments.end(), plain.begin(), plain.end());
  const Outcome encoded = run(dir, "jxenc", arguments, tight);
  EXPECT_EQ(encoded.status, 0) << encoded.out << encoded.err;
  EXPECT_EQ(encoded.out, "");
  // The plain files are removed so that jxdec can make them again without -F. Their contents are
  // checked at the end.
  for (const auto& name : plain) ::unlink(dir.at(name).c_str());
  // Keeps "-k" and "k.jxk" and replaces the plain names with the streams.
  arguments.resize(2);
  arguments.insert(arguments.end(), streams.begin(), streams.end());
  const Outcome decoded = run(dir, "jxdec", arguments, tight);
  EXPECT_EQ(decoded.status, 0) << decoded.out << decoded.err;
  EXPECT_EQ(decoded.out, "");
  for (const auto& name : plain) EXPECT_EQ(dir.read(name), m.small) << name;
}

TEST(FaultTest, LargeOutputsGoToDiskWhileTheyAreWritten) {
  Scratch dir;
  dir.write("k.jxk", material().key);
  // 9 MiB of input, large enough that the output must go to disk in several parts while it is
  // written.
  dir.write("big", random_bytes(9 << 20, 2));
  struct Row {
    const char* program;
    std::vector<std::string> arguments;
    const char* output;
  };
  // The rows share one directory. The first row makes big.jxd, so every later row needs -F to
  // replace big.jxd or big.
  const Row rows[] = {
      {"jxenc", {"--threads", "1", "-k", "k.jxk", "big"}, "big.jxd"},
      {"jxenc", {"-F", "--threads", "2", "-k", "k.jxk", "big"}, "big.jxd"},
      {"jxdec", {"-F", "--threads", "1", "-k", "k.jxk", "big.jxd"}, "big"},
      {"jxdec", {"-F", "--threads", "2", "-k", "k.jxk", "big.jxd"}, "big"},
  };
  for (const Row& row : rows) {
    // The thread count is fourth from the end in every row, before "-k", "k.jxk" and the input.
    // The parentheses make the right side a std::string first, so the char pointer can be added to
    // it.
    SCOPED_TRACE(row.program + (" --threads " + row.arguments[row.arguments.size() - 4]));
    Scratch logs;
    const Outcome outcome =
        run(dir, row.program, row.arguments, recording_calls(logs.at("calls"), false));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> calls = lines_of(logs.read("calls"));
    const std::string inode = inode_of(dir.at(row.output));
    const auto sent = std::count(calls.begin(), calls.end(), "writeback " + inode);
    // At least two "writeback" lines for the output show that it was sent to disk along the way,
    // not only at the end.
    EXPECT_GE(sent, 2);
    // The first writeback must come before the data flush that precedes the naming.
    EXPECT_LT(position_of(calls, "writeback " + inode), position_of(calls, "data " + inode));
  }
}

// A directory moved while a file is written into it: the output and any temporary name
// follow the directory, and nothing is left in it when the file fails.
TEST(FaultTest, OutputsFollowTheirDirectoryWhenItMoves) {
  const Material& m = material();
  ::signal(SIGPIPE, SIG_IGN);
  // 1 MiB of plain input. The first 600000 bytes give more than the 100000 bytes of output waited
  // for before the move.
  const std::string plain = random_bytes(1 << 20, 4);
  // A valid 37-byte header followed by random blocks, which the decoder refuses as truncated or
  // corrupted.
  const std::string blocks = m.big_stream.substr(0, 37) + random_bytes(1 << 20, 5);
  std::string stream;
  {
    Scratch dir;
    dir.write("k.jxk", m.key);
    dir.write("plain", plain);
    // A real stream of the plain bytes is made in a directory of its own, so that jxdec has a
    // stream it can decode.
    ASSERT_EQ(run(dir, "jxenc", {"-k", "k.jxk", "plain"}).status, 0);
    stream = dir.read("plain.jxd");
  }
  struct Row {
    const char* name;
    const char* program;
    std::string fifo;
    std::string bytes;   // fed in two halves around the move
    std::string made;    // the output in the moved directory, "" when the file fails
    std::string out;
  };
  const Row rows[] = {
      {"jxenc, the stream is made", "jxenc", "in", plain, "in.jxd", ""},
      {"jxdec, the plain file is made", "jxdec", "in.jxd", stream, "in", ""},
      {"jxdec, the stream is corrupt", "jxdec", "in.jxd", blocks, "", kTruncated},
  };
  for (const Row& row : rows) {
    for (const bool named : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (named ? ", temporary name" : ", no name"));
      Scratch dir;
      dir.write("k.jxk", m.key);
      ASSERT_EQ(::mkdir(dir.at("d").c_str(), 0755), 0);
      ASSERT_EQ(::mkfifo(dir.at("d/" + row.fifo).c_str(), 0600), 0);
      Launch launch = named ? without_files_unnamed() : Launch{};
      launch.timeout = seconds(20);
      Started started(dir.path(), jxtest::program(row.program), {"-k", "k.jxk", "d/" + row.fifo},
                      launch);
      const int writer = jxtest::open_fifo_writer(dir.at("d/" + row.fifo));
      ASSERT_GE(writer, 0);
      const std::size_t half = 600000;
      EXPECT_TRUE(feed(writer, row.bytes.substr(0, half)));
      // The output has reached 100000 bytes in d, so the program holds it open when d is renamed
      // to e.
      EXPECT_TRUE(wait_for_output(started.pid(), dir.at("d"), 100000));
      ASSERT_EQ(::rename(dir.at("d").c_str(), dir.at("e").c_str()), 0);
      // The rest goes to the program after the move, so it finishes the file inside e.
      EXPECT_TRUE(feed(writer, row.bytes.substr(half)));
      ::close(writer);
      const Outcome outcome = started.finish();
      EXPECT_EQ(outcome.out, row.out);
      // Success exactly when the row expects an output.
      EXPECT_EQ(outcome.status, row.made.empty() ? 1 : 0);
      // Entries list directories with a trailing slash. Only the fifo and, on success, the output
      // are left in e, and nothing is made where d was.
      std::vector<std::string> expected{"e/", "e/" + row.fifo, "k.jxk"};
      if (!row.made.empty()) expected.push_back("e/" + row.made);
      EXPECT_EQ(dir.entries(), sorted(expected));
      if (row.made == "in") {
        EXPECT_EQ(dir.read("e/in"), plain);
      }
      if (row.made == "in.jxd") {
        // 1 MiB is a whole number of 256-byte blocks, so the stream is 45 + 2^20 bytes.
        EXPECT_EQ(size_of(dir.at("e/in.jxd")), 45u + plain.size());
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Too little memory: whatever allocation fails, the program ends with status 1 and a
// message, and leaves no file behind. The limits swept rise in small steps from too little
// to start the program to enough for the whole run.

TEST(FaultTest, LackOfMemoryIsReportedAndLeavesNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need far more address space than any limit here";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "the sanitizers need far more address space than any limit here";
#endif
#endif
  const Material& m = material();
  const std::string out_of_memory =
      "Os { code: 12, kind: OutOfMemory, message: \"Cannot allocate memory\" }\n";
  struct Row {
    const char* program;
    std::vector<std::string> arguments;
    std::string made;
  };
  const Row rows[] = {
      {"jxenc", {"-k", "k.jxk", "big"}, "big.jxd"},
      {"jxenc", {"-F", "-k", "k.jxk", "g"}, "g.jxd"},
      {"jxdec", {"-k", "k.jxk", "big.jxd"}, "big"},
      {"jxdec", {"-F", "-k", "k.jxk", "g.jxd"}, "g"},
  };
  for (const Row& row : rows) {
    // Each row is traced by its program and first argument, which sets "-F" apart from "-k".
    SCOPED_TRACE(std::string(row.program) + " " + row.arguments[0]);
    // What a file needs is allocated once per run, before any output exists, so a lack of
    // memory is mostly met before the first file; either way it must be reported cleanly.
    int refused = 0;
    bool enough = false;
    // Becomes true at the first limit at which the run got past the runtime's start. A runtime
    // short of memory is tolerated only before then.
    bool started = false;
    // From 16 MiB to 128 MiB in steps of 256 KiB, at most 448 limits, stopping at the first limit
    // at which the run succeeds.
    for (rlim_t kibibytes = 16 << 10; kibibytes <= 128 << 10 && !enough; kibibytes += 256) {
      SCOPED_TRACE(std::to_string(kibibytes) + " KiB");
      Scratch dir;
      dir.write("k.jxk", m.key);
      // row.program is a char pointer, so it is compared through std::string.
      if (row.program == std::string("jxenc")) {
        dir.write("big", m.big);
        dir.write("g", m.small);
        // The earlier output that the -F row would replace.
        dir.write("g.jxd", "earlier");
      } else {
        dir.write("big.jxd", m.big_stream);
        dir.write("g.jxd", m.small_stream);
        dir.write("g", "earlier");
      }
      const std::vector<std::string> before = dir.entries();
      Launch launch;
      // Shifting by 10 turns KiB into bytes; for example, 16384 KiB is 16 MiB.
      launch.address_space_limit = kibibytes << 10;
      const Outcome outcome = run(dir, row.program, row.arguments, launch);
      if (outcome.status == 127) continue;  // too little for the loader to start the program
      // Just above that, the C++ runtime may start without the memory it keeps for
      // exceptions, and then cannot throw one.
      const bool runtime_short = outcome.signal == SIGABRT &&
                                 outcome.err == "terminate called without an active exception\n";
      if (!started && runtime_short) continue;
      started = true;
      // Once the program has started, no limit may end it by a signal, an abort included.
      EXPECT_EQ(outcome.signal, 0) << outcome.err;
      if (outcome.status == 0) {
        enough = true;
        std::vector<std::string> after = before;
        after.push_back(row.made);
        std::sort(after.begin(), after.end());
        // For the -F rows the made output existed already, so duplicates are dropped.
        after.erase(std::unique(after.begin(), after.end()), after.end());
        EXPECT_EQ(dir.entries(), after);
        continue;
      }
      EXPECT_EQ(outcome.status, 1) << outcome.err;
      // A failed run leaves the directory exactly as it was.
      EXPECT_EQ(dir.entries(), before);
      ++refused;
      // Two reports are accepted. One is the I/O error line on standard output. The other is
      // "<program>: out of memory" on standard error with nothing on standard output.
      if (outcome.out == out_of_memory) {
        EXPECT_EQ(outcome.err, "");
      } else {
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, std::string(row.program) + ": out of memory\n");
      }
      if (row.made == "g" || row.made == "g.jxd") {
        // The earlier file that -F would replace keeps its contents after a failed run.
        EXPECT_EQ(dir.read(row.made), "earlier");
      }
    }
    // The sweep must meet at least one failing limit and end at one that works.
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(enough);
  }
}

// ---------------------------------------------------------------------------------------
// Inputs that must not make the program wait or write in vain.

TEST(FaultTest, FifoInputWithAnExistingOutputIsRefusedAtOnce) {
  // What the programs print when the output already exists and -F is not given.
  const std::string exists = "Os { code: 17, kind: AlreadyExists, message: \"File exists\" }\n";
  struct Row {
    const char* program;
    std::string fifo;
    std::string existing;
  };
  const Row rows[] = {{"jxenc", "p", "p.jxd"}, {"jxdec", "q.jxd", "q"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program);
    Scratch dir;
    dir.write("k.jxk", material().key);
    ASSERT_EQ(::mkfifo(dir.at(row.fifo).c_str(), 0600), 0);
    dir.write(row.existing, "earlier");
    Launch launch;
    // An output already exists and -F is not given, so the run must be refused at once; no writer
    // ever opens the fifo.
    launch.timeout = seconds(20);  // a program that waits for the fifo's writer is killed
    const Outcome outcome = run(dir, row.program, {"-k", "k.jxk", row.fifo}, launch);
    EXPECT_EQ(outcome.out, exists);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(dir.entries(), sorted({"k.jxk", row.fifo, row.existing}));
    // The existing output is left untouched.
    EXPECT_EQ(dir.read(row.existing), "earlier");
  }
}

// A stream whose footer no stream of its size can have is refused before a byte is decoded:
// with a file size limit of nothing, any write would fail as too large instead.
TEST(FaultTest, FooterThatCannotMatchTheSizeIsRefusedBeforeAnyOutput) {
  const Material& m = material();
  const std::string header = m.big_stream.substr(0, 37);
  constexpr std::uint64_t kBlocks = std::uint64_t{1} << 22;  // 1 GiB of blocks
  struct Row {
    const char* name;
    std::uint64_t size;
    std::uint64_t footer;
  };
  // The first three sizes are 45 + 2^30 bytes, which is whole blocks. Their footers, all ones,
  // 2^30 + 1 and (2^22 - 1) * 256, each fall outside the range that a last block holding at least
  // one byte allows. The last row's size is one byte over, which is no whole number of blocks.
  const Row rows[] = {
      {"the largest footer", 45 + kBlocks * 256, ~std::uint64_t{0}},
      {"one byte more than the blocks hold", 45 + kBlocks * 256, kBlocks * 256 + 1},
      {"a last block with nothing in it", 45 + kBlocks * 256, (kBlocks - 1) * 256},
      {"a size that is not whole blocks", 46 + kBlocks * 256, kBlocks * 256},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scratch dir;
    dir.write("k.jxk", m.key);
    dir.write("s.jxd", header);
    // Extends the 37-byte header with zero bytes to the full size, without writing a gigabyte of
    // blocks.
    ASSERT_EQ(::truncate(dir.at("s.jxd").c_str(), static_cast<off_t>(row.size)), 0);
    const int fd = ::open(dir.at("s.jxd").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string footer = big_endian(row.footer);
    // Puts the footer into the last 8 bytes.
    ASSERT_EQ(::pwrite(fd, footer.data(), 8, static_cast<off_t>(row.size - 8)), 8);
    ::close(fd);
    Launch launch;
    // With a file size limit of 0 any written byte would fail as too large. So kTruncated alone
    // shows that the footer was checked before anything was decoded.
    launch.file_size_limit = 0;
    launch.ignore_sigxfsz = true;
    const Outcome outcome = run(dir, "jxdec", {"-k", "k.jxk", "s.jxd"}, launch);
    EXPECT_EQ(outcome.out, kTruncated);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(dir.entries(), sorted({"k.jxk", "s.jxd"}));
  }
}
