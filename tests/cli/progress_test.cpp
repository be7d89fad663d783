/*
 * Checks the progress meter that jxenc, jxdec and jxkey draw on a terminal: on a 64 MiB input it
 * shows a percentage, a rate and the time left and is erased at the end, its frames count up when
 * writes are slowed, and it is absent on pipes and for an input one byte smaller. Each test builds
 * an Input, a scratch directory holding a key made by jxkey and a file of 'x' bytes, and then runs
 * the programs in it, under a pseudo-terminal where a meter is expected. The whole suite is
 * skipped in the AddressSanitizer build.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"
#include "sanitizers.h"

#ifndef JX_RECORD_CALLS_SHIM
#error "JX_RECORD_CALLS_SHIM names the preloaded library that can slow the writes down"
#endif

namespace {

using jxtest::Scratch;

// A scratch directory with a key file and an input file of the given size.
struct Input {
  // After construction this holds k.jxk, made by jxkey -r k, and big.
  Scratch dir;
  explicit Input(std::size_t size) {
    EXPECT_EQ(jxtest::run(dir.path(), jxtest::program("jxkey"), {"-r", "k"}).status, 0);
    dir.write("big", std::string(size, 'x'));
  }
};

// 64 MiB is 67108864 bytes; the tests expect a meter at this size and none at one byte less.
constexpr std::size_t kMeterSize = 64u << 20;

// The meter needs inputs of 64 MiB, which a Debug build under AddressSanitizer takes minutes
// to get through; its threads are watched by ThreadSanitizer, its memory by the other tests.
class ProgressTest : public testing::Test {
 protected:
  void SetUp() override {
    if (jxtest::kAddressSanitized) {
      GTEST_SKIP() << "64 MiB inputs are too slow for the AddressSanitizer build";
    }
  }
};

TEST_F(ProgressTest, MeterShowsOnATerminalAndIsCleared) {
  struct Row {
    const char* program;
    std::vector<std::string> arguments;
  };
  const Row rows[] = {
      {"jxenc", {"-k", "k.jxk", "big"}},
      {"jxdec", {"-F", "-k", "k.jxk", "big.jxd"}},
      {"jxkey", {"-f", "big", "from-big"}},
  };
  // The rows share one directory and run in order: jxdec reads the big.jxd that the jxenc row
  // made, and takes -F because big already exists.
  Input input(kMeterSize);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program);
    jxtest::Terminal terminal(input.dir.path(), jxtest::program(row.program), row.arguments);
    jxtest::Outcome outcome = terminal.finish(std::chrono::seconds(120));
    EXPECT_EQ(outcome.status, 0);
    const std::string& shown = outcome.out;
    EXPECT_NE(shown.find("%"), std::string::npos) << shown;
    EXPECT_NE(shown.find(" MB/s "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
    // A carriage return followed by the ANSI erase-to-end-of-line sequence, which must be the last
    // thing the terminal received.
    const std::string cleared = "\r\033[K";
    ASSERT_GE(shown.size(), cleared.size());
    EXPECT_EQ(shown.substr(shown.size() - cleared.size()), cleared) << "the line is cleared last";
  }
}

// The percentages a meter showed, frame by frame.
std::vector<int> percentages_shown(const std::string& shown) {
  std::vector<int> percentages;
  // A frame is a carriage return, at least one space and then digits followed by %; for example,
  // "\r  42%" yields 42.
  static const std::regex frame("\r +([0-9]+)%");
  for (auto at = std::sregex_iterator(shown.begin(), shown.end(), frame);
       at != std::sregex_iterator(); ++at) {
    percentages.push_back(std::stoi((*at)[1]));
  }
  return percentages;
}

// A meter follows the work: with each 4 MiB written slowed down, a run lasts long enough for
// several frames, and they count up.
TEST_F(ProgressTest, MeterCountsUp) {
  Input input(kMeterSize);
  // This makes big.jxd, which the jxdec run reads.
  ASSERT_EQ(jxtest::run(input.dir.path(), jxtest::program("jxenc"), {"-k", "k.jxk", "big"}).status,
            0);
  // The shim's preload environment together with JX_SLOW_WRITEBACK makes the run last long enough
  // for several frames to be drawn.
  std::vector<std::string> slow = jxtest::preloading(JX_RECORD_CALLS_SHIM).environment;
  slow.push_back("JX_SLOW_WRITEBACK=60");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"jxenc", "-F", "-k", "k.jxk", "big"},
        std::vector<std::string>{"jxdec", "-F", "-k", "k.jxk", "big.jxd"}}) {
    SCOPED_TRACE(arguments[0]);
    jxtest::Terminal terminal(input.dir.path(), jxtest::program(arguments[0]),
                              {arguments.begin() + 1, arguments.end()}, slow);
    jxtest::Outcome outcome = terminal.finish(std::chrono::seconds(120));
    EXPECT_EQ(outcome.status, 0);
    const std::vector<int> percentages = percentages_shown(outcome.out);
    ASSERT_GE(percentages.size(), 3u) << outcome.out;
    // The frames must never go down, and the last one must lie above 25 and no higher than 100.
    EXPECT_TRUE(std::is_sorted(percentages.begin(), percentages.end())) << outcome.out;
    EXPECT_GT(percentages.back(), 25) << outcome.out;
    EXPECT_LE(percentages.back(), 100) << outcome.out;
  }
}

TEST_F(ProgressTest, NoMeterOnPipesOrForSmallFiles) {
  Input large(kMeterSize);
  // Without a terminal, -V prints only its PROCESSING line and no meter.
  jxtest::Outcome piped =
      jxtest::run(large.dir.path(), jxtest::program("jxenc"), {"-V", "-k", "k.jxk", "big"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, "  PROCESSING: big\n");
  EXPECT_EQ(piped.err, "");

  jxtest::Outcome keyed =
      jxtest::run(large.dir.path(), jxtest::program("jxkey"), {"-f", "big", "from-big"});
  EXPECT_EQ(keyed.status, 0);
  EXPECT_EQ(keyed.out, "");
  EXPECT_EQ(keyed.err, "");

  // One byte under kMeterSize, a terminal receives nothing at all.
  Input small(kMeterSize - 1);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"jxenc", "-k", "k.jxk", "big"},
        std::vector<std::string>{"jxkey", "-f", "big", "from-big"}}) {
    SCOPED_TRACE(arguments[0]);
    jxtest::Terminal terminal(small.dir.path(), jxtest::program(arguments[0]),
                              {arguments.begin() + 1, arguments.end()});
    jxtest::Outcome outcome = terminal.finish(std::chrono::seconds(120));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
  }
}

}  // namespace
