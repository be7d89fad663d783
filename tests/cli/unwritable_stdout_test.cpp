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

}  // namespace
