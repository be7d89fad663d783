// Inputs of every kind, and names that look like something else: directories, the null
// device, files that vanish, fifos, and stream footers with sizes that only fit in 64 bits or
// that no stream of its size can have.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fault_material.h"
#include "harness.h"

namespace {

using jxtest::big_endian;
using jxtest::feed;
using jxtest::kCannotImport;
using jxtest::kIsADirectory;
using jxtest::kNotFound;
using jxtest::kPrompts;
using jxtest::kTruncated;
using jxtest::Launch;
using jxtest::Material;
using jxtest::material;
using jxtest::Outcome;
using jxtest::Scratch;
using jxtest::size_of;
using jxtest::sorted;
using jxtest::Started;
using jxtest::by_name::run;
using std::chrono::seconds;

// Inputs of every kind, and names that look like something else.
TEST(UnusualInputsTest, UnusualInputsAndNames) {
  // Each row runs one program in a fresh directory holding the same set of odd names, and lists
  // the entries it should add beside the ones laid out before the run.
  const Material& m = material();
  struct Row {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    std::vector<std::string> made;
    // Defaults describe a run that succeeds silently; rows that expect a message or failure set
    // out, err and status.
    std::string out = {};
    std::string err = {};
    int status = 0;
  };
  const std::string not_a_stream = "Custom { kind: InvalidData, error: \"not a stream file\" }\n";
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
  // A fresh Scratch per row keeps an output made by one row from turning into an existing output,
  // or an unexpected entry, in the next.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scratch dir;
    dir.write("k.jxk", m.key);
    dir.write("-k.jxk", m.key);
    dir.write("a b", "spaced");
    dir.write("new\nline", "fed");
    dir.write("-x", "dashed");
    dir.write("s p.jxd", m.small_stream);
    dir.write("line\nfeed.jxd", m.small_stream);
    dir.write("-s.jxd", m.small_stream);
    // dir.jxd is a directory with a stream suffix, and devnull and null.jxd are symlinks to
    // /dev/null, so one name looks like a plain input and the other like a stream.
    ASSERT_EQ(::mkdir(dir.at("dir.jxd").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("/dev/null", dir.at("devnull").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", dir.at("null.jxd").c_str()), 0);
    // Taken after the setup, so only the entries the run adds are compared; row.made is appended
    // and the whole list sorted, since entries() comes back sorted.
    std::vector<std::string> expected = dir.entries();
    const Outcome outcome = run(dir, row.program, row.arguments);
    EXPECT_EQ(outcome.out, row.out);
    EXPECT_EQ(outcome.err, row.err);
    EXPECT_EQ(outcome.status, row.status);
    expected.insert(expected.end(), row.made.begin(), row.made.end());
    EXPECT_EQ(dir.entries(), sorted(expected));
    // Each output is checked by kind: a decoded file must be the small plaintext, a key file has
    // 292 bytes, and an encoded stream is 45 bytes plus whole 256-byte blocks.
    for (const auto& made : row.made) {
      const std::string bytes = dir.read(made);
      const std::string program = row.program;
      if (program == "jxdec") {
        EXPECT_EQ(bytes, m.small);
      }
      if (program == "jxkey") {
        EXPECT_EQ(bytes.size(), 292u);
      }
      if (program == "jxenc") {
        EXPECT_EQ(bytes.size() % 256, 45u);
      }
    }
  }
}

TEST(UnusualInputsTest, NullDeviceGivesTheKeyAndStreamOfNothing) {
  Scratch dir;
  dir.write("k.jxk", material().key);
  dir.write("empty", "");
  ASSERT_EQ(::symlink("/dev/null", dir.at("null").c_str()), 0);
  // /dev/null reads as zero bytes, so the key it gives must match the key from a real empty file.
  ASSERT_EQ(run(dir, "jxkey", {"-f", "null", "from_null"}).status, 0);
  ASSERT_EQ(run(dir, "jxkey", {"-f", "empty", "from_empty"}).status, 0);
  EXPECT_EQ(dir.read("from_null.jxk"), dir.read("from_empty.jxk"));
  ASSERT_EQ(run(dir, "jxenc", {"-k", "k.jxk", "null"}).status, 0);
  const std::string stream = dir.read("null.jxd");
  // An empty input gives a stream of 45 bytes only, and its last 8 bytes, from offset 37, are a
  // big-endian size of zero.
  ASSERT_EQ(stream.size(), 45u);
  EXPECT_EQ(stream.substr(37), big_endian(0));
}

// A file named on the command line that is gone by its turn: the first input is a fifo, so
// the program waits inside the first file while the second one is removed.
TEST(UnusualInputsTest, FileThatVanishesBeforeItsTurn) {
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
    // Started does not wait, so the program blocks on the fifo, its first input, while the test
    // goes on.
    Started started(dir.path(), jxtest::program(row.program),
                    {"-k", "k.jxk", row.fifo, row.vanishing});
    const int writer = jxtest::open_fifo_writer(dir.at(row.fifo));
    ASSERT_GE(writer, 0);
    // The second input is removed only after a writer holds the fifo open and before any bytes are
    // fed, so the program is still inside the first file when the second one goes.
    ASSERT_EQ(::unlink(dir.at(row.vanishing).c_str()), 0);
    EXPECT_TRUE(feed(writer, row.fed));
    ::close(writer);
    // The first file is still finished and its output kept, while the missing second one gives
    // kNotFound and status 1.
    const Outcome outcome = started.finish();
    EXPECT_EQ(outcome.out, kNotFound);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(dir.entries(), sorted({"k.jxk", row.fifo, row.made}));
  }
}

// "--" is a flag group without letters, not the end of the options.
TEST(UnusualInputsTest, DoubleDashIsAFlagGroup) {
  Scratch dir;
  dir.write("f", "plain");
  Launch typed;
  // Both runs are fed the same two lines; the encoder prompts twice and the decoder asks once,
  // reading only the first.
  typed.input = "pw\npw\n";
  const Outcome encoded = run(dir, "jxenc", {"--", "f"}, typed);
  EXPECT_EQ(encoded.out, kPrompts);
  EXPECT_EQ(encoded.status, 0);
  // The plaintext is moved aside so that the decoder's output name f is free; an existing output
  // would be refused.
  ASSERT_EQ(::rename(dir.at("f").c_str(), dir.at("original").c_str()), 0);
  const Outcome decoded = run(dir, "jxdec", {"--", "f.jxd"}, typed);
  EXPECT_EQ(decoded.out, "Enter your password:");
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(dir.read("f"), "plain");
}

// A fifo whose output is in the way must not make the program wait for a writer, or write
// in vain.
TEST(UnusualInputsTest, FifoInputWithAnExistingOutputIsRefusedAtOnce) {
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
    // The fifo has no writer, so a program that opened it before checking its output name would
    // block until the timeout kills it.
    ASSERT_EQ(::mkfifo(dir.at(row.fifo).c_str(), 0600), 0);
    dir.write(row.existing, "earlier");
    Launch launch;
    launch.timeout = seconds(20);  // a program that waits for the fifo's writer is killed
    const Outcome outcome = run(dir, row.program, {"-k", "k.jxk", row.fifo}, launch);
    EXPECT_EQ(outcome.out, exists);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(dir.entries(), sorted({"k.jxk", row.fifo, row.existing}));
    // The existing output must keep its bytes, not just its name.
    EXPECT_EQ(dir.read(row.existing), "earlier");
  }
}

// Sizes that only fit in 64 bits. A footer that agrees with the blocks in its low 32 bits
// alone must still be refused.
TEST(UnusualInputsTest, FootersBeyond32BitsAreRefused) {
  const Material& m = material();
  // The big stream without its 8-byte footer, so any footer can be put in its place.
  const std::string body = m.big_stream.substr(0, m.big_stream.size() - 8);
  const std::uint64_t size = m.big.size();
  // For a plaintext of size bytes: the first footer equals size in its low 32 bits, the second is
  // one below that, the third sets the top bit, and the last is all ones.
  const std::uint64_t footers[] = {(std::uint64_t{1} << 32) + size,
                                   (std::uint64_t{1} << 32) + size - 1,
                                   (std::uint64_t{1} << 63) + size, ~std::uint64_t{0}};
  for (std::uint64_t footer : footers) {
    SCOPED_TRACE(footer);
    Scratch dir;
    dir.write("k.jxk", m.key);
    dir.write("s.jxd", body + big_endian(footer));
    const Outcome outcome = run(dir, "jxdec", {"-k", "k.jxk", "s.jxd"});
    EXPECT_EQ(outcome.out, kTruncated);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(dir.entries(), sorted({"k.jxk", "s.jxd"}));
  }
}

// Takes half a minute or more and 8 GiB of disk: run it by hand with
// --gtest_also_run_disabled_tests --gtest_filter='*Beyond4GiB*'.
TEST(UnusualInputsTest, DISABLED_RoundTripBeyond4GiB) {
  // 2^32 + 300 bytes, so the size does not fit in 32 bits and the last block is partly filled.
  constexpr std::uint64_t kSize = (std::uint64_t{1} << 32) + 300;
  Scratch dir;
  dir.write("k.jxk", material().key);
  // Writing "tail" at kSize - 4 extends the file as a sparse file of exactly kSize bytes without
  // writing 4 GiB.
  dir.write("huge", "head");
  const int fd = ::open(dir.at("huge").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "tail", 4, static_cast<off_t>(kSize - 4)), 4);
  ::close(fd);
  ASSERT_EQ(run(dir, "jxenc", {"-k", "k.jxk", "huge"}).status, 0);
  // Rounded up to whole 256-byte blocks: 4294967596 bytes take 4294967808 of blocks, plus 45 gives
  // 4294967853.
  const std::uint64_t stream_size = 45 + (kSize + 255) / 256 * 256;
  EXPECT_EQ(size_of(dir.at("huge.jxd")), stream_size);
  const Outcome report = run(dir, "jxview", {"huge.jxd"});
  EXPECT_NE(report.out.find("original data size: " + std::to_string(kSize) + "\n"),
            std::string::npos);
  ASSERT_EQ(::rename(dir.at("huge").c_str(), dir.at("original").c_str()), 0);
  ASSERT_EQ(run(dir, "jxdec", {"-k", "k.jxk", "huge.jxd"}).status, 0);
  EXPECT_EQ(size_of(dir.at("huge")), kSize);
  // cmp -s exits with 0 only when both files are byte for byte equal.
  EXPECT_EQ(std::system(("cmp -s '" + dir.at("huge") + "' '" + dir.at("original") + "'").c_str()),
            0);
}

// A stream whose footer no stream of its size can have is refused before a byte is decoded:
// with a file size limit of nothing, any write would fail as too large instead.
TEST(UnusualInputsTest, FooterThatCannotMatchTheSizeIsRefusedBeforeAnyOutput) {
  const Material& m = material();
  // A real header is needed so the decoder reaches the footer check instead of refusing the
  // header.
  const std::string header = m.big_stream.substr(0, 37);
  // 2^22 blocks of 256 bytes is 2^30 bytes.
  constexpr std::uint64_t kBlocks = std::uint64_t{1} << 22;  // 1 GiB of blocks
  struct Row {
    const char* name;
    std::uint64_t size;
    std::uint64_t footer;
  };
  // The footers all exceed what the blocks hold or leave the last block empty, for instance
  // (kBlocks - 1) * 256 fills one block fewer than the stream has, and the last row's size is one
  // byte past whole blocks.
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
    // truncate grows the file to row.size as a sparse, zero-filled file, so no gigabyte is
    // written.
    ASSERT_EQ(::truncate(dir.at("s.jxd").c_str(), static_cast<off_t>(row.size)), 0);
    const int fd = ::open(dir.at("s.jxd").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string footer = big_endian(row.footer);
    // The footer is written over the last 8 bytes of the sparse file.
    ASSERT_EQ(::pwrite(fd, footer.data(), 8, static_cast<off_t>(row.size - 8)), 8);
    ::close(fd);
    Launch launch;
    // With a file size limit of zero, any byte the decoder writes fails; SIGXFSZ is ignored so
    // such a write returns an error instead of killing the process.
    launch.file_size_limit = 0;
    launch.ignore_sigxfsz = true;
    const Outcome outcome = run(dir, "jxdec", {"-k", "k.jxk", "s.jxd"}, launch);
    // Getting kTruncated instead of a write error shows the footer was refused before any output
    // was written.
    EXPECT_EQ(outcome.out, kTruncated);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(dir.entries(), sorted({"k.jxk", "s.jxd"}));
  }
}

}  // namespace
