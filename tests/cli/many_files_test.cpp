// Several files in flight at once: what each file receives, every message and its order, and
// the exit status are those that one file after another gives.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "codec_samples.h"
#include "fault_material.h"
#include "harness.h"
#include "jx/context.h"
#include "jx/thread_count.h"
#include "memory_file.h"

#ifndef JX_RECORD_CALLS_SHIM
#error "JX_RECORD_CALLS_SHIM names the preloaded library that records the calls of a write"
#endif

namespace {

using jxtest::Launch;
using jxtest::Outcome;
using jxtest::random_bytes;
using jxtest::Scratch;
using jxtest::with_fixed_seed;
using jxtest::by_name::run;

const std::string kInflateWarning = "  WARNING: inflate quadruples data size.\n\n";

// A directory laid out the same way twice: one for the run of all the files, one for a run of
// each file on its own.
using LayOut = std::function<void(const Scratch&)>;

struct ManyFilesCase {
  const char* name;
  const char* program;
  std::vector<std::string> options;
  std::vector<std::string> files;
  LayOut lay_out;
};

// Every entry of the directory with its bytes ("/" for a directory).
std::vector<std::pair<std::string, std::string>> contents_of(const Scratch& dir) {
  std::vector<std::pair<std::string, std::string>> contents;
  for (const auto& entry : dir.entries()) {
    contents.emplace_back(entry, entry.back() == '/' ? "/" : dir.read(entry));
  }
  return contents;
}

std::string key_file() {
  static const std::string key = [] {
    Scratch dir;
    EXPECT_EQ(run(dir, "jxkey", {"-r", "k"}).status, 0);
    return dir.read("k.jxk");
  }();
  return key;
}

// "f" and the number: g++ 12 warns wrongly of "f" + std::to_string(n).
std::string numbered(std::size_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "f%zu", n);
  return name;
}

// Plain files of sizes around the edges, each a little different.
std::vector<std::string> plain_files(const Scratch& dir) {
  std::vector<std::string> names;
  const std::vector<std::size_t> sizes = jxtest::edge_sizes_and({});
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    names.push_back(numbered(i));
    dir.write(names.back(), random_bytes(sizes[i], static_cast<unsigned>(i)));
  }
  return names;
}

std::vector<ManyFilesCase> cases() {
  std::vector<ManyFilesCase> rows;
  {
    Scratch probe;
    std::vector<std::string> files = plain_files(probe);
    // A missing file, a directory, an existing output, a name twice, two names of one output,
    // a file large enough to take the threads, and a link, among the others.
    files.insert(files.begin() + 3, "missing");
    files.insert(files.begin() + 5, "dir");
    files.insert(files.begin() + 7, "c");
    files.insert(files.begin() + 9, "f1");
    files.insert(files.begin() + 11, "./f2");
    files.insert(files.begin() + 13, "big");
    // A link to the output of the file before it, which that file has still to make.
    files.insert(std::find(files.begin(), files.end(), "f4") + 1, "link");
    const LayOut plain = [](const Scratch& dir) {
      plain_files(dir);
      dir.write("k.jxk", key_file());
      ASSERT_EQ(::mkdir(dir.at("dir").c_str(), 0755), 0);
      dir.write("c", "c");
      dir.write("c.jxd", "an earlier stream");
      dir.write("big", random_bytes(jx::kSmallestThreadedInput + 5, 99));
      ASSERT_EQ(::symlink("f4.jxd", dir.at("link").c_str()), 0);
    };
    std::vector<std::string> all = {"-V", "-k", "k.jxk"};
    rows.push_back({"jxenc", "jxenc", all, files, plain});
    rows.push_back({"jxenc -F -p", "jxenc", {"-F", "-p", "-k", "k.jxk"}, files, plain});
    rows.push_back({"jxenc -i", "jxenc", {"-V", "-i", "-k", "k.jxk"}, files, plain});
  }
  {
    Scratch probe;
    std::vector<std::string> files;
    for (const auto& name : plain_files(probe)) files.push_back(name + ".jxd");
    // A name without the suffix, a missing stream, a directory, a name twice, two names of
    // one output, and a stream whose output the next stream decrypts.
    files.insert(files.begin() + 2, "x");
    files.insert(files.begin() + 4, "missing.jxd");
    files.insert(files.begin() + 6, "dir.jxd");
    files.insert(files.begin() + 8, "f0.jxd");
    files.insert(files.begin() + 10, "./f3.jxd");
    files.insert(files.begin() + 12, "y.jxd.jxd");
    files.insert(files.begin() + 13, "y.jxd");
    const LayOut streams = [](const Scratch& dir) {
      std::vector<std::string> arguments = {"-k", "k.jxk"};
      for (const auto& name : plain_files(dir)) arguments.push_back(name);
      dir.write("k.jxk", key_file());
      ASSERT_EQ(run(dir, "jxenc", arguments, with_fixed_seed()).status, 0);
      for (std::size_t i = 2; i < arguments.size(); ++i) ::unlink(dir.at(arguments[i]).c_str());
      dir.write("x", "x");
      ASSERT_EQ(::mkdir(dir.at("dir.jxd").c_str(), 0755), 0);
      dir.write("y", "why");
      ASSERT_EQ(run(dir, "jxenc", {"-k", "k.jxk", "y"}, with_fixed_seed()).status, 0);
      Launch stream_of_stream = with_fixed_seed();
      stream_of_stream.stdin_path = dir.at("y.jxd");
      stream_of_stream.stdout_path = dir.at("y.jxd.jxd");
      ASSERT_EQ(run(dir, "jxenc", {"-k", "k.jxk", "--stdout"}, stream_of_stream).status, 0);
      ::unlink(dir.at("y.jxd").c_str());
      ::unlink(dir.at("y").c_str());
    };
    rows.push_back({"jxdec", "jxdec", {"-V", "-k", "k.jxk"}, files, streams});
  }
  return rows;
}

TEST(ManyFilesTest, FilesInFlightSayAndLeaveWhatOneAfterAnotherWould) {
  for (const ManyFilesCase& row : cases()) {
    SCOPED_TRACE(row.name);
    Scratch together, apart;
    row.lay_out(together);
    row.lay_out(apart);
    if (HasFatalFailure()) return;
    std::vector<std::string> arguments = row.options;
    arguments.insert(arguments.end(), row.files.begin(), row.files.end());
    const Outcome all = run(together, row.program, arguments, with_fixed_seed());

    // What a run says once, before its first file, is said once.
    const std::string once = all.out.starts_with(kInflateWarning) ? kInflateWarning : "";
    Outcome expected;
    expected.out = once;
    expected.status = 0;
    for (const auto& file : row.files) {
      std::vector<std::string> one = row.options;
      one.push_back(file);
      const Outcome alone = run(apart, row.program, one, with_fixed_seed());
      EXPECT_TRUE(alone.out.starts_with(once));
      expected.out += alone.out.substr(once.size());
      expected.err += alone.err;
      expected.status = std::max(expected.status, alone.status);
    }
    EXPECT_EQ(all.out, expected.out);
    EXPECT_EQ(all.err, expected.err);
    EXPECT_EQ(all.status, expected.status);
    EXPECT_EQ(contents_of(together), contents_of(apart));
  }
}

// Each file's generator is seeded in command-line order, whichever file finishes first: the
// n-th file's stream is the one of the n-th seed the run draws.
TEST(ManyFilesTest, GeneratorsAreSeededInCommandLineOrder) {
  Scratch dir;
  dir.write("k.jxk", key_file());
  const std::vector<std::string> files = plain_files(dir);
  std::vector<std::string> arguments = {"-k", "k.jxk"};
  arguments.insert(arguments.end(), files.begin(), files.end());
  Launch counting = with_fixed_seed();
  counting.environment.push_back("JX_SEED_COUNTER=1");
  ASSERT_EQ(run(dir, "jxenc", arguments, counting).status, 0);

  jx::Key key;
  ASSERT_TRUE(key.import_from(dir.at("k.jxk")));
  const auto tables = jx::CodeTables::build(key, jx::CodeTables::Use::Encode);
  for (std::size_t n = 0; n < files.size(); ++n) {
    SCOPED_TRACE(files[n]);
    jx::Rng::Seed seed;
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i + 1);
    seed[0] = static_cast<std::uint8_t>(n);
    jx::Context context(key, jx::Rng(seed), tables);
    jx::File input = jx::File::open_read(dir.at(files[n])).value();
    jx::File output = jxtest::memory_file();
    ASSERT_TRUE(context.encode_stream(input, output));
    EXPECT_EQ(jxtest::contents_of(output), dir.read_bytes(files[n] + ".jxd"));
  }
}

// A signal while several outputs wait for their flush under temporary names leaves none of
// them, and no output but whole ones.
TEST(ManyFilesTest, ASignalWithSeveralOutputsPendingLeavesNothing) {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    Scratch dir;
    dir.write("k.jxk", key_file());
    std::vector<std::string> arguments = {"-k", "k.jxk"};
    for (int i = 0; i < 40; ++i) {
      arguments.push_back(numbered(static_cast<std::size_t>(i)));
      dir.write(arguments.back(), random_bytes(1000, static_cast<unsigned>(i)));
    }
    Launch slow = jxtest::without_files_unnamed();
    slow.environment.push_back("JX_SLOW_FLUSH=300");
    jxtest::Started started(dir.path(), jxtest::program("jxenc"), arguments, slow);
    // Wait until several temporary outputs stand at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::size_t pending = 0;
    while (pending < 3 && std::chrono::steady_clock::now() < deadline) {
      pending = 0;
      for (const auto& entry : dir.entries()) pending += entry.ends_with(".tmp") ? 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(pending, 3u);
    started.send_signal(signal_number);
    const Outcome outcome = started.finish();
    EXPECT_EQ(outcome.signal, signal_number);
    for (const auto& entry : dir.entries()) {
      EXPECT_FALSE(entry.ends_with(".tmp")) << entry;
      if (entry.ends_with(".jxd")) {
        EXPECT_EQ(dir.read(entry).size(), 1069u) << entry;
      }
    }
  }
}

// Outputs are named on several threads at once: a signal at any moment, even while another
// thread makes a temporary name, leaves none behind. The moments are spread over the run, and
// a run that replaces its earlier outputs names every one of them in two steps.
TEST(ManyFilesTest, ASignalAtAnyMomentLeavesNoTemporaryName) {
  Scratch dir;
  dir.write("k.jxk", key_file());
  std::vector<std::string> arguments = {"-F", "-k", "k.jxk"};
  for (int i = 0; i < 400; ++i) {
    arguments.push_back(numbered(static_cast<std::size_t>(i)));
    dir.write(arguments.back(), random_bytes(300, static_cast<unsigned>(i)));
  }
  ASSERT_EQ(run(dir, "jxenc", arguments).status, 0);
  for (const bool unnamed_files : {true, false}) {
    const Launch launch = unnamed_files ? Launch{} : jxtest::without_files_unnamed();
    for (int moment = 1; moment <= 12; ++moment) {
      SCOPED_TRACE(std::to_string(moment) + (unnamed_files ? " unnamed" : " named"));
      jxtest::Started started(dir.path(), jxtest::program("jxenc"), arguments, launch);
      std::this_thread::sleep_for(std::chrono::milliseconds(3 * moment));
      started.send_signal(SIGTERM);
      started.finish();
      for (const auto& entry : dir.entries()) EXPECT_FALSE(entry.ends_with(".tmp")) << entry;
    }
  }
}

}  // namespace
