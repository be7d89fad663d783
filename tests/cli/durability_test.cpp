// Outputs that survive a crash: each file's data reach the disk before the file takes its
// name, and the directory before the program ends; large outputs go to disk while they are
// written, outputs follow a directory that moves, and many directories are flushed under a
// tight limit of open files. The preloaded library records the calls.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "fault_material.h"
#include "harness.h"
#include "sanitizers.h"
#include "jx/file.h"

#ifndef JX_RECORD_CALLS_SHIM
#error "JX_RECORD_CALLS_SHIM names the preloaded library that records the calls of a write"
#endif

namespace {

using jxtest::feed;
using jxtest::kTruncated;
using jxtest::Launch;
using jxtest::lines_of;
using jxtest::Material;
using jxtest::material;
using jxtest::Outcome;
using jxtest::random_bytes;
using jxtest::Scratch;
using jxtest::size_of;
using jxtest::sorted;
using jxtest::Started;
using jxtest::wait_for_output;
using jxtest::without_files_unnamed;
using jxtest::by_name::run;
using std::chrono::seconds;

// A launch whose calls that make outputs durable are recorded in the file `log`; `named`
// makes outputs take a temporary name first.
Launch recording_calls(const std::string& log, bool named) {
  Launch launch = named ? without_files_unnamed() : jxtest::preloading(JX_RECORD_CALLS_SHIM);
  launch.environment.push_back("JX_CALL_LOG=" + log);
  return launch;
}

std::string inode_of(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? std::to_string(info.st_ino) : "none";
}

// The position of the first line that is `line`, or of the end when none is.
std::ptrdiff_t position_of(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) - lines.begin();
}

TEST(DurabilityTest, DataAreFlushedBeforeTheNameAndTheDirectoryBeforeTheEnd) {
  const Material& m = material();
  struct Row {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    std::vector<std::string> outputs;
  };
  const Row rows[] = {
      {"jxkey, a new key file", "jxkey", {"-r", "new"}, {"new.jxk"}},
      {"jxkey, a key file replaced", "jxkey", {"-r", "old"}, {"old.jxk"}},
      {"jxenc, two new streams", "jxenc", {"-k", "k.jxk", "big", "g"}, {"big.jxd", "g.jxd"}},
      {"jxenc -F, a stream replaced", "jxenc", {"-F", "-k", "k.jxk", "g", "h"}, {"g.jxd", "h.jxd"}},
      {"jxdec, two new files", "jxdec", {"-k", "k.jxk", "s.jxd", "t.jxd"}, {"s", "t"}},
      {"jxdec -F, a file replaced", "jxdec", {"-F", "-k", "k.jxk", "u.jxd"}, {"u"}},
      {"jxenc, twelve streams in flight at once",
       "jxenc",
       {"-k", "k.jxk", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9", "n10", "n11", "n12"},
       {"n1.jxd", "n2.jxd", "n3.jxd", "n4.jxd", "n5.jxd", "n6.jxd", "n7.jxd", "n8.jxd", "n9.jxd",
        "n10.jxd", "n11.jxd", "n12.jxd"}},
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
      for (const char* name :
           {"n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9", "n10", "n11", "n12"}) {
        dir.write(name, m.big);
      }
      std::vector<std::string> expected = dir.entries();
      const Outcome outcome =
          run(dir, row.program, row.arguments, recording_calls(logs.at("calls"), named));
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(outcome.status, 0);
      expected.insert(expected.end(), row.outputs.begin(), row.outputs.end());
      std::sort(expected.begin(), expected.end());
      expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
      EXPECT_EQ(dir.entries(), expected);

      const std::vector<std::string> calls = lines_of(logs.read("calls"));
      std::ptrdiff_t last_named = 0;
      for (const auto& output : row.outputs) {
        SCOPED_TRACE(output);
        const std::string inode = inode_of(dir.at(output));
        const auto flushed = position_of(calls, "data " + inode);
        const auto named_at = position_of(calls, "name " + inode + " " + output);
        EXPECT_LT(named_at, std::ssize(calls));
        EXPECT_LT(flushed, named_at);
        last_named = std::max(last_named, named_at);
      }
      const auto directory_flushed = position_of(calls, "directory " + inode_of(dir.path()));
      EXPECT_LT(last_named, directory_flushed);
      EXPECT_LT(directory_flushed, std::ssize(calls));
      EXPECT_EQ(calls.empty() ? "" : calls.back(), "exit");
    }
  }
}

// Outputs in many directories under a tight limit of open files: no more directories are held
// open for their flush than the limit allows, each is flushed once after its output took its
// name, and those held give way before a file fails for want of a descriptor. The calls are
// recorded where the limit leaves the recording a descriptor.
TEST(DurabilityTest, ManyDirectoriesUnderATightLimitOfOpenFiles) {
  const Material& m = material();
  struct Row {
    const char* name;
    int directories;
    rlim_t open_files;
    std::vector<std::string> options;
    bool recorded;
  };
  const Row rows[] = {
      {"forty directories, 16 open files", 40, 16, {}, true},
      {"six directories, 8 open files, one thread", 6, 8, {"--threads", "1"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The sanitizers' runtimes open descriptors of their own (to check memory before they read
    // it), which the tightest limit leaves them none of.
    if (jxtest::kSanitized && row.open_files < 16) continue;
    Scratch dir;
    Scratch logs;
    dir.write("k.jxk", m.key);
    std::vector<std::string> subdirectories, plain, streams;
    for (int i = 1; i <= row.directories; ++i) {
      subdirectories.push_back("d");
      subdirectories.back() += std::to_string(i);  // g++ 12 warns wrongly of "d" + to_string
      ASSERT_EQ(::mkdir(dir.at(subdirectories.back()).c_str(), 0755), 0);
      plain.push_back(subdirectories.back() + "/f");
      dir.write(plain.back(), m.small);
      streams.push_back(plain.back() + ".jxd");
    }
    for (const auto& [program, names] : {std::pair{"jxenc", plain}, std::pair{"jxdec", streams}}) {
      SCOPED_TRACE(program);
      Launch tight = row.recorded ? recording_calls(logs.at(program), false) : Launch{};
      tight.open_files_limit = row.open_files;
      std::vector<std::string> arguments = row.options;
      arguments.insert(arguments.end(), {"-k", "k.jxk"});
      arguments.insert(arguments.end(), names.begin(), names.end());
      if (std::string(program) == "jxdec") {
        for (const auto& name : plain) ::unlink(dir.at(name).c_str());
      }
      const Outcome outcome = run(dir, program, arguments, tight);
      EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
      EXPECT_EQ(outcome.out, "");
      if (!row.recorded) continue;
      const std::vector<std::string> calls = lines_of(logs.read(program));
      for (std::size_t i = 0; i < subdirectories.size(); ++i) {
        const std::string output = std::string(program) == "jxenc" ? streams[i] : plain[i];
        const std::string flush = "directory " + inode_of(dir.at(subdirectories[i]));
        EXPECT_EQ(std::count(calls.begin(), calls.end(), flush), 1) << subdirectories[i];
        const std::string name = jx::split_path(output).name;
        EXPECT_LT(position_of(calls, "name " + inode_of(dir.at(output)) + " " + name),
                  position_of(calls, flush))
            << output;
      }
    }
    for (const auto& name : plain) EXPECT_EQ(dir.read(name), m.small) << name;
  }
}

// A large output is sent on its way to disk while it is being written, so that the flush
// before its name has only the tail left to wait for.
TEST(DurabilityTest, LargeOutputsGoToDiskWhileTheyAreWritten) {
  Scratch dir;
  dir.write("k.jxk", material().key);
  dir.write("big", random_bytes(9 << 20, 2));
  struct Row {
    const char* program;
    std::vector<std::string> arguments;
    const char* output;
  };
  const Row rows[] = {
      {"jxenc", {"--threads", "1", "-k", "k.jxk", "big"}, "big.jxd"},
      {"jxenc", {"-F", "--threads", "2", "-k", "k.jxk", "big"}, "big.jxd"},
      {"jxdec", {"-F", "--threads", "1", "-k", "k.jxk", "big.jxd"}, "big"},
      {"jxdec", {"-F", "--threads", "2", "-k", "k.jxk", "big.jxd"}, "big"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program + (" --threads " + row.arguments[row.arguments.size() - 4]));
    Scratch logs;
    const Outcome outcome =
        run(dir, row.program, row.arguments, recording_calls(logs.at("calls"), false));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> calls = lines_of(logs.read("calls"));
    const std::string inode = inode_of(dir.at(row.output));
    const auto sent = std::count(calls.begin(), calls.end(), "writeback " + inode);
    EXPECT_GE(sent, 2);
    EXPECT_LT(position_of(calls, "writeback " + inode), position_of(calls, "data " + inode));
  }
}

// A directory moved while a file is written into it: the output and any temporary name
// follow the directory, and nothing is left in it when the file fails.
TEST(DurabilityTest, OutputsFollowTheirDirectoryWhenItMoves) {
  const Material& m = material();
  ::signal(SIGPIPE, SIG_IGN);
  const std::string plain = random_bytes(1 << 20, 4);
  const std::string blocks = m.big_stream.substr(0, 37) + random_bytes(1 << 20, 5);
  std::string stream;
  {
    Scratch dir;
    dir.write("k.jxk", m.key);
    dir.write("plain", plain);
    ASSERT_EQ(run(dir, "jxenc", {"-k", "k.jxk", "plain"}).status, 0);
    stream = dir.read("plain.jxd");
  }
  struct Row {
    const char* name;
    const char* program;
    std::string fifo;
    std::string bytes;  // fed in two halves around the move
    std::string made;   // the output in the moved directory, "" when the file fails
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
      EXPECT_TRUE(wait_for_output(started.pid(), dir.at("d"), 100000));
      ASSERT_EQ(::rename(dir.at("d").c_str(), dir.at("e").c_str()), 0);
      EXPECT_TRUE(feed(writer, row.bytes.substr(half)));
      ::close(writer);
      const Outcome outcome = started.finish();
      EXPECT_EQ(outcome.out, row.out);
      EXPECT_EQ(outcome.status, row.made.empty() ? 1 : 0);
      std::vector<std::string> expected{"e/", "e/" + row.fifo, "k.jxk"};
      if (!row.made.empty()) expected.push_back("e/" + row.made);
      EXPECT_EQ(dir.entries(), sorted(expected));
      if (row.made == "in") {
        EXPECT_EQ(dir.read("e/in"), plain);
      }
      if (row.made == "in.jxd") {
        EXPECT_EQ(size_of(dir.at("e/in.jxd")), 45u + plain.size());
      }
    }
  }
}

}  // namespace
