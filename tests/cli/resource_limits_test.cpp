// Limits on what a run may take: a file size limit that cuts an output short, and too little
// memory. Either way the program reports the failure and leaves no file behind.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fault_material.h"
#include "harness.h"
#include "sanitizers.h"

namespace {

using jxtest::kSanitized;
using jxtest::kTooLarge;
using jxtest::Launch;
using jxtest::Material;
using jxtest::material;
using jxtest::Outcome;
using jxtest::Scratch;
using jxtest::sorted;
using jxtest::by_name::run;

// Outputs that cannot be written: the file size limit cuts a write short and the next one
// fails, whether the program was started ignoring SIGXFSZ or not: the limit fails the one
// file, and a run of many goes on with the others.
TEST(ResourceLimitsTest, OutputsBeyondTheFileSizeLimitLeaveNothing) {
  const Material& m = material();
  const std::vector<std::string> encode{"-F", "-k", "k.jxk", "big", "g"};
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
    int status = 1;
    int signal = 0;
    bool ignore_sigxfsz = true;
  };
  const Row rows[] = {
      {"jxenc, in the header, so the later file fails too",
       "jxenc",
       encode,
       20,
       kTooLarge + kTooLarge,
       {}},
      {"jxenc, at the last header byte", "jxenc", encode, 36, kTooLarge + kTooLarge, {}},
      {"jxenc, in the first block", "jxenc", encode, 100, kTooLarge + kTooLarge, {}},
      {"jxenc, in a block of the second chunk", "jxenc", encode, 280000, kTooLarge, {"g.jxd"}},
      {"jxenc, in the footer", "jxenc", encode, 300077 - 3, kTooLarge, {"g.jxd"}},
      {"jxenc -i, in the footer (1200173 bytes)",
       "jxenc",
       encode_inflated,
       1200173 - 3,
       kTooLarge,
       {"g.jxd"}},
      {"jxenc, SIGXFSZ not ignored", "jxenc", encode, 280000, kTooLarge, {"g.jxd"}, 1, 0, false},
      {"jxdec, at the first byte", "jxdec", decode, 0, kTooLarge + kTooLarge, {}},
      {"jxdec, in the first chunk", "jxdec", decode, 1000, kTooLarge, {"g"}},
      {"jxdec, in the second chunk", "jxdec", decode, 280000, kTooLarge, {"g"}},
      {"jxdec, in the last bytes", "jxdec", decode, 300000 - 3, kTooLarge, {"g"}},
      {"jxdec, SIGXFSZ not ignored", "jxdec", decode, 1000, kTooLarge, {"g"}, 1, 0, false},
      {"jxkey, no byte", "jxkey", {"-r", "k"}, 0, key_line, {}},
      {"jxkey, in the table", "jxkey", {"-r", "k"}, 100, key_line, {}},
      {"jxkey, at the last byte", "jxkey", {"-r", "k"}, 291, key_line, {}},
      {"jxkey, SIGXFSZ not ignored", "jxkey", {"-r", "k"}, 100, key_line, {}, 1, 0, false},
      {"jxkey, a limit the key file just fits", "jxkey", {"-r", "k"}, 292, "", {"k.jxk"}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string program = row.program;
    // The earlier output that a failed write must leave as it was.
    const std::string earlier_name = program == "jxenc"   ? "big.jxd"
                                     : program == "jxdec" ? "big"
                                                          : "k.jxk";
    const std::string earlier = "earlier " + earlier_name;
    Scratch dir;
    dir.write("big", m.big);
    dir.write("g", m.small);
    dir.write("big.jxd", m.big_stream);
    dir.write("g.jxd", m.small_stream);
    dir.write("k.jxk", m.key);
    dir.write(earlier_name, earlier);
    for (const auto& made : row.made) ::unlink(dir.at(made).c_str());

    Launch launch;
    launch.file_size_limit = row.limit;
    launch.ignore_sigxfsz = row.ignore_sigxfsz;
    const Outcome outcome = run(dir, program, row.arguments, launch);
    EXPECT_EQ(outcome.out, row.out);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, row.status);
    EXPECT_EQ(outcome.signal, row.signal);
    EXPECT_EQ(dir.entries(), sorted({"big", "big.jxd", "g", "g.jxd", "k.jxk"}))
        << "every output made, and no temporary file left";
    if (row.status != 0) {
      EXPECT_EQ(dir.read(earlier_name), earlier);
    }
    for (const auto& made : row.made) {
      if (made == "g") {
        EXPECT_EQ(dir.read(made), m.small);
      }
      if (made == "g.jxd") {
        EXPECT_EQ(dir.read(made).size() % 256, 45u);
      }
      if (made == "k.jxk") {
        EXPECT_EQ(dir.read(made).size(), 292u);
      }
    }
  }
}

// Too little memory: whatever allocation fails, the program ends with status 1 and a
// message, and leaves no file behind. The limits swept rise in small steps from too little
// to start the program to enough for the whole run.
TEST(ResourceLimitsTest, LackOfMemoryIsReportedAndLeavesNothing) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizers need far more address space than any limit here";
  }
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
    SCOPED_TRACE(std::string(row.program) + " " + row.arguments[0]);
    // What a file needs is allocated once per run, before any output exists, so a lack of
    // memory is mostly met before the first file; either way it must be reported cleanly.
    int refused = 0;
    bool enough = false;
    bool started = false;
    for (rlim_t kibibytes = 16 << 10; kibibytes <= 128 << 10 && !enough; kibibytes += 256) {
      SCOPED_TRACE(std::to_string(kibibytes) + " KiB");
      Scratch dir;
      dir.write("k.jxk", m.key);
      if (row.program == std::string("jxenc")) {
        dir.write("big", m.big);
        dir.write("g", m.small);
        dir.write("g.jxd", "earlier");
      } else {
        dir.write("big.jxd", m.big_stream);
        dir.write("g.jxd", m.small_stream);
        dir.write("g", "earlier");
      }
      const std::vector<std::string> before = dir.entries();
      Launch launch;
      launch.address_space_limit = kibibytes << 10;
      const Outcome outcome = run(dir, row.program, row.arguments, launch);
      if (outcome.status == 127) continue;  // too little for the loader to start the program
      // Just above that, the C++ runtime may start without the memory it keeps for
      // exceptions, and then cannot throw one.
      const bool runtime_short = outcome.signal == SIGABRT &&
                                 outcome.err == "terminate called without an active exception\n";
      if (!started && runtime_short) continue;
      started = true;
      EXPECT_EQ(outcome.signal, 0) << outcome.err;
      if (outcome.status == 0) {
        enough = true;
        std::vector<std::string> after = before;
        after.push_back(row.made);
        std::sort(after.begin(), after.end());
        after.erase(std::unique(after.begin(), after.end()), after.end());
        EXPECT_EQ(dir.entries(), after);
        continue;
      }
      EXPECT_EQ(outcome.status, 1) << outcome.err;
      EXPECT_EQ(dir.entries(), before);
      ++refused;
      if (outcome.out == out_of_memory) {
        EXPECT_EQ(outcome.err, "");
      } else {
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, std::string(row.program) + ": out of memory\n");
      }
      if (row.made == "g" || row.made == "g.jxd") {
        EXPECT_EQ(dir.read(row.made), "earlier");
      }
    }
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(enough);
  }
}

// A stream whose threads' batches do not all fit a limit on memory runs on the batches that
// do, and so on fewer threads, where one thread fits: it does not fail for want of them.
TEST(ResourceLimitsTest, StreamsRunOnFewerThreadsWhereMemoryIsShort) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizers need far more address space than any limit here";
  }
  Scratch dir;
  dir.write("k.jxk", material().key);
  const std::string input = jxtest::random_bytes(20'000'000, 9);
  dir.write("in", input);
  Launch short_of_memory;
  short_of_memory.address_space_limit = rlim_t{45000} << 10;
  for (const char* threads : {"1", "2", "8", "64"}) {
    SCOPED_TRACE(std::string(threads) + " threads");
    const Outcome encoded = run(
        dir, "jxenc", {"-F", "-pi", "--threads", threads, "-k", "k.jxk", "in"}, short_of_memory);
    EXPECT_EQ(encoded.status, 0) << encoded.out;
    const Outcome decoded = run(
        dir, "jxdec", {"--stdout", "--threads", threads, "-k", "k.jxk", "in.jxd"}, short_of_memory);
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_TRUE(decoded.out == input) << "the input did not come back";
  }
}

}  // namespace
