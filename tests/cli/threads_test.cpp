#include <gtest/gtest.h>

#include "harness.h"
#include "jx/thread_count.h"

namespace {

using jxtest::Outcome;
using jxtest::Scratch;
using jxtest::by_name::run;

// A thread count that is not a positive whole number is a usage error of either program:
// one line on standard error, status 2, nothing written.
TEST(ThreadsTest, CountsThatAreNotPositiveNumbersAreRefused) {
  struct Row {
    std::vector<std::string> arguments;
    std::string why;
  };
  const Row rows[] = {
      {{"--threads"}, "--threads needs a number of threads"},
      {{"--threads", "0"}, "--threads takes a positive whole number, not \"0\""},
      {{"--threads", "-2"}, "--threads takes a positive whole number, not \"-2\""},
      {{"--threads", "+2"}, "--threads takes a positive whole number, not \"+2\""},
      {{"--threads", "2x"}, "--threads takes a positive whole number, not \"2x\""},
      {{"--threads", " 2"}, "--threads takes a positive whole number, not \" 2\""},
      {{"--threads", "x", "--threads", "0"}, "--threads takes a positive whole number, not \"x\""},
      {{"--threads", "4", "--threads", "0"}, "--threads takes a positive whole number, not \"0\""},
      {{"--threads=0"}, "--threads takes a positive whole number, not \"0\""},
      {{"--threads="}, "--threads takes a positive whole number, not \"\""},
      {{"--threads=2k"}, "--threads takes a positive whole number, not \"2k\""},
      {{"--threads=4", "--threads", "x"}, "--threads takes a positive whole number, not \"x\""},
  };
  for (const std::string program : {"jxenc", "jxdec"}) {
    Scratch dir;
    ASSERT_EQ(run(dir, "jxkey", {"-r", "k"}).status, 0);
    dir.write("f.jxd", "not looked at");
    for (const Row& row : rows) {
      SCOPED_TRACE(program + " " + row.why);
      std::vector<std::string> arguments = {"-k", "k.jxk", "f.jxd"};
      arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
      const Outcome outcome = run(dir, program, arguments);
      EXPECT_EQ(outcome.status, 2);
      EXPECT_EQ(outcome.err, program + ": " + row.why + "\n");
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(dir.entries(), (std::vector<std::string>{"f.jxd", "k.jxk"}));
    }
  }
}

// The value after --threads, or after --threads=, is the count, never a file; the option may
// come anywhere and the last one counts, and a count past all use, even past 64 bits, is
// served. Streams made with any count decode with any other.
TEST(ThreadsTest, StreamsOfAnyCountDecodeWithAnyOther) {
  Scratch dir;
  ASSERT_EQ(run(dir, "jxkey", {"-r", "k"}).status, 0);
  // Large enough for a regular file to go to the threads.
  const std::string plain = jxtest::random_bytes(jx::kSmallestThreadedInput + 4321, 16);
  for (const std::string flags : {"-F", "-Fp", "-Fi", "-Fpi"}) {
    for (const std::string encoding : {"1", "2", "8"}) {
      SCOPED_TRACE(flags + " with " + encoding + " threads");
      dir.write("1", plain);
      const Outcome encoded = run(dir, "jxenc", {flags, "--threads", encoding, "-k", "k.jxk", "1"});
      ASSERT_EQ(encoded.status, 0) << encoded.out << encoded.err;
      for (const std::string decoding : {"8", "1", "3", "99999999999999999999999"}) {
        const Outcome decoded = run(dir, "jxdec", {"--threads=5", "-F", "-k", "k.jxk", "--threads",
                                                   decoding, "1.jxd"});
        ASSERT_EQ(decoded.status, 0) << decoded.out << decoded.err;
        ASSERT_EQ(dir.read("1"), plain) << decoding;
      }
    }
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"1", "1.jxd", "k.jxk"}));
}

}  // namespace
