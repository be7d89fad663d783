// Without the operating system's randomness the generators stop the run; the programs that
// draw nothing from one still work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault_material.h"
#include "harness.h"

#ifndef JX_NO_ENTROPY_SHIM
#error "JX_NO_ENTROPY_SHIM names the preloaded library that hides the system's randomness"
#endif

namespace {

using jxtest::kPrompts;
using jxtest::Launch;
using jxtest::Material;
using jxtest::material;
using jxtest::Outcome;
using jxtest::Scratch;
using jxtest::sorted;
using jxtest::by_name::run;

// Each run given this Launch has the library named by JX_NO_ENTROPY_SHIM preloaded, so the program
// finds the operating system's randomness hidden.
Launch without_entropy() { return jxtest::preloading(JX_NO_ENTROPY_SHIM); }

TEST(RandomnessTest, NoOperatingSystemRandomnessStopsTheGenerators) {
  // The exact standard error of a generator that cannot seed; every row must end with it and with
  // status 101.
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
  // The out field is what reaches standard output before the stop: with -V and two files only the
  // first PROCESSING line appears, so the run stops on the first file, and the password row prints
  // its prompts first.
  const Row rows[] = {
      {"jxkey -r", "jxkey", {"-r", "k"}},
      {"jxkey -i", "jxkey", {"-i", "password", "k"}},
      {"jxkey without arguments", "jxkey", {}},
      {"jxenc with a key file", "jxenc", {"-k", "k.jxk", "f"}},
      {"jxenc -V, two files", "jxenc", {"-V", "-k", "k.jxk", "f", "f"}, {}, "  PROCESSING: f\n"},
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
    // Only the two inputs remain, so a stopped run leaves neither an output nor a temporary file.
    EXPECT_EQ(dir.entries(), sorted({"f", "k.jxk"}));
  }
}

TEST(RandomnessTest, DecodingAndInspectingNeedNoRandomness) {
  const Material& m = material();
  Scratch dir;
  dir.write("k.jxk", m.key);
  dir.write("g.jxd", m.small_stream);
  // Decryption with the randomness hidden must succeed and write g.
  const Outcome decoded = run(dir, "jxdec", {"-k", "k.jxk", "g.jxd"}, without_entropy());
  EXPECT_EQ(decoded.err, "");
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(dir.read("g"), m.small);
  const Outcome viewed = run(dir, "jxview", {"k.jxk"}, without_entropy());
  EXPECT_EQ(viewed.err, "");
  EXPECT_EQ(viewed.status, 0);
  // jxview must print the same as a run with the system's randomness available.
  EXPECT_EQ(viewed.out, run(dir, "jxview", {"k.jxk"}).out);
}

}  // namespace
