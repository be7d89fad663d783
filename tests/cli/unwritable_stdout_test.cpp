#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault_material.h"
#include "harness.h"

namespace {

using jxtest::Launch;
using jxtest::Material;
using jxtest::material;
using jxtest::Outcome;
using jxtest::Scratch;
using jxtest::sorted;
using jxtest::by_name::run;

// A report or progress line that cannot be written turns success into status 1.
TEST(UnwritableStdoutTest, StandardOutputThatCannotBeWritten) {
  const Material& m = material();
  struct Row {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    std::vector<std::string> made;
    std::string err;
    int status = 1;
  };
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
    launch.stdout_path = "/dev/full";
    const Outcome outcome = run(dir, row.program, row.arguments, launch);
    EXPECT_EQ(outcome.err, row.err);
    EXPECT_EQ(outcome.status, row.status);
    expected.insert(expected.end(), row.made.begin(), row.made.end());
    EXPECT_EQ(dir.entries(), sorted(expected));
  }
}

// A program started without a standard descriptor opens no file under its number: what would
// have been written to it is not written into a file, and a stream for it fails as it does on
// any descriptor that cannot be used.
TEST(UnwritableStdoutTest, ClosedStandardDescriptorsAreNoFilesOfTheRun) {
  const Material& m = material();
  const std::string bad_descriptor =
      "Os { code: 9, kind: Uncategorized, message: \"Bad file descriptor\" }\n";
  struct Row {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    int closed;
    std::vector<std::string> made;
    std::string err;
  };
  const Row rows[] = {
      {"jxenc --stdout FILE", "jxenc", {"-k", "k.jxk", "--stdout", "g"}, 1, {}, bad_descriptor},
      {"jxdec --stdout FILE", "jxdec", {"-k", "k.jxk", "--stdout", "s.jxd"}, 1, {},
       bad_descriptor},
      {"jxenc --stdout from standard input", "jxenc", {"-k", "k.jxk", "--stdout"}, 0, {},
       bad_descriptor},
      {"jxenc progress lines", "jxenc", {"-V", "-k", "k.jxk", "g"}, 1, {"g.jxd"},
       "jxenc: cannot write standard output\n"},
      {"jxdec progress lines", "jxdec", {"-V", "-k", "k.jxk", "s.jxd"}, 1, {"s"},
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
    launch.closed = {row.closed};
    const Outcome outcome = run(dir, row.program, row.arguments, launch);
    EXPECT_EQ(outcome.err, row.err);
    EXPECT_EQ(outcome.status, 1);
    expected.insert(expected.end(), row.made.begin(), row.made.end());
    EXPECT_EQ(dir.entries(), sorted(expected));
    EXPECT_EQ(dir.read("g"), m.small);
    EXPECT_EQ(dir.read("s.jxd"), m.small_stream);
    // An output made beside holds its own bytes only.
    if (row.made == std::vector<std::string>{"s"}) {
      EXPECT_EQ(dir.read("s"), m.small);
    } else if (row.made == std::vector<std::string>{"g.jxd"}) {
      EXPECT_EQ(dir.read("g.jxd").size(), m.small_stream.size());
    }
  }
}

}  // namespace
