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

// A report or progress line that cannot be written, on a full device or on a descriptor the
// program was started without, turns success into status 1. A program started without a
// standard descriptor opens no file under its number: no message lands in an output, and a
// stream for that descriptor fails as on any descriptor that cannot be used.
TEST(UnwritableStdoutTest, StandardDescriptorsThatCannotBeUsed) {
  const Material& m = material();
  const std::string cannot_write = "cannot write standard output\n";
  const std::string bad_descriptor =
      "Os { code: 9, kind: Uncategorized, message: \"Bad file descriptor\" }\n";
  constexpr int kFull = -1;  // standard output is /dev/full
  struct Row {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    int unusable;
    std::vector<std::string> made;
    std::string err;
    std::string out = "";
  };
  const Row rows[] = {
      {"jxview report", "jxview", {"k.jxk"}, kFull, {}, "jxview: " + cannot_write},
      {"jxview stopped report", "jxview", {"g"}, kFull, {}, "jxview: " + cannot_write},
      {"jxenc progress lines", "jxenc", {"-V", "-k", "k.jxk", "g"}, kFull, {"g.jxd"},
       "jxenc: " + cannot_write},
      {"jxenc error line", "jxenc", {"-k", "k.jxk", "absent", "g"}, kFull, {"g.jxd"},
       "jxenc: " + cannot_write},
      {"jxdec progress lines", "jxdec", {"-V", "-k", "k.jxk", "s.jxd"}, kFull, {"s"},
       "jxdec: " + cannot_write},
      {"jxenc progress lines, closed", "jxenc", {"-V", "-k", "k.jxk", "g"}, 1, {"g.jxd"},
       "jxenc: " + cannot_write},
      {"jxdec progress lines, closed", "jxdec", {"-V", "-k", "k.jxk", "s.jxd"}, 1, {"s"},
       "jxdec: " + cannot_write},
      {"jxenc --stdout FILE, closed", "jxenc", {"-k", "k.jxk", "--stdout", "g"}, 1, {},
       bad_descriptor},
      {"jxdec --stdout FILE, closed", "jxdec", {"-k", "k.jxk", "--stdout", "s.jxd"}, 1, {},
       bad_descriptor},
      {"jxenc --stdout from closed standard input", "jxenc", {"-k", "k.jxk", "--stdout"}, 0, {},
       bad_descriptor},
      // Opened again by a name, the closed input is no empty file.
      {"jxkey -f /dev/stdin, closed", "jxkey", {"-f", "/dev/stdin", "e"}, 0, {}, "",
       "Error: Is a directory (os error 21)\n"},
      {"jxenc --stdout /dev/stdin, closed", "jxenc", {"-k", "k.jxk", "--stdout", "/dev/stdin"}, 0,
       {}, "Os { code: 21, kind: IsADirectory, message: \"Is a directory\" }\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scratch dir;
    dir.write("k.jxk", m.key);
    dir.write("g", m.small);
    dir.write("s.jxd", m.small_stream);
    std::vector<std::string> expected = dir.entries();
    Launch launch;
    if (row.unusable == kFull) {
      launch.stdout_path = "/dev/full";
    } else {
      launch.closed = {row.unusable};
    }
    const Outcome outcome = run(dir, row.program, row.arguments, launch);
    EXPECT_EQ(outcome.err, row.err);
    EXPECT_EQ(outcome.out, row.out);
    EXPECT_EQ(outcome.status, 1);
    expected.insert(expected.end(), row.made.begin(), row.made.end());
    EXPECT_EQ(dir.entries(), sorted(expected));
    EXPECT_EQ(dir.read("g"), m.small);
    EXPECT_EQ(dir.read("s.jxd"), m.small_stream);
    // An output made holds its own bytes only.
    if (row.made == std::vector<std::string>{"s"}) {
      EXPECT_EQ(dir.read("s"), m.small);
    } else if (row.made == std::vector<std::string>{"g.jxd"}) {
      EXPECT_EQ(dir.read("g.jxd").size(), m.small_stream.size());
    }
  }
}

}  // namespace
