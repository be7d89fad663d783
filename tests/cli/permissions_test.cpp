// Permission errors, for a user that the permission bits do stop: root runs the programs as
// "nobody".
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "fault_material.h"
#include "harness.h"

namespace {

using jxtest::kCannotImport;
using jxtest::kDenied;
using jxtest::Launch;
using jxtest::Material;
using jxtest::material;
using jxtest::Outcome;
using jxtest::Scratch;
using jxtest::sorted;
using jxtest::by_name::run;

// Each row gets a fresh directory in which k.jxk and every file whose name starts with "secret"
// have mode 0 and "ro" is 0555. The run must print the row's message on standard output, nothing
// on standard error, exit with the row's status, and leave the directory's entries as before plus
// those named in made.
TEST(PermissionsTest, PermissionErrorsOfAnUnprivilegedUser) {
  const Material& m = material();
  const std::string key_denied = "Cannot write key file: Permission denied (os error 13)\n";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  struct Row {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    std::string out;
    // Outputs a row expects despite its error; for example, f.jxd, because the readable f after
    // the unreadable secret is still encrypted.
    std::vector<std::string> made = {};
    int status = 1;
  };
  const Row rows[] = {
      {"jxenc, an unreadable input, the next still done", "jxenc",
       {"-k", "open.jxk", "secret", "f"}, kDenied, {"f.jxd"}},
      {"jxenc, an unwritable directory", "jxenc", {"-k", "open.jxk", "ro/f"}, kDenied},
      {"jxenc, an unreadable key file", "jxenc", {"-k", "k.jxk", "f"}, kCannotImport},
      {"jxdec, an unreadable stream, the next still done", "jxdec",
       {"-k", "open.jxk", "secret.jxd", "h.jxd"}, kDenied, {"h"}},
      {"jxdec, an unwritable directory", "jxdec", {"-k", "open.jxk", "ro/g.jxd"}, kDenied},
      {"jxdec, an unreadable key file", "jxdec", {"-k", "k.jxk", "h.jxd"}, kCannotImport},
      {"jxkey -f, an unreadable source", "jxkey", {"-f", "secret", "key"}, "Error: " + kDenied},
      {"jxkey, an unwritable directory", "jxkey", {"-r", "ro/key"}, key_denied},
      {"jxview, an unreadable file", "jxview", {"k.jxk"},
       "libJX file inspection utility (1.0.0)\n\nCannot open file " + kDenied},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scratch dir;
    ASSERT_EQ(::mkdir(dir.at("ro").c_str(), 0755), 0);
    // open.jxk is a readable copy of the key, so that a row can fail on its input or output rather
    // than on the key.
    const std::pair<const char*, std::string> files[] = {
        {"k.jxk", m.key},   {"open.jxk", m.key},       {"f", "plain"},
        {"h.jxd", m.small_stream}, {"secret", "plain"}, {"secret.jxd", m.small_stream},
        {"ro/f", "plain"}, {"ro/g.jxd", m.small_stream}};
    for (const auto& [name, bytes] : files) {
      dir.write(name, bytes);
      const std::string file = name;
      // This prefix test matches both secret and secret.jxd, which get mode 0 together with k.jxk.
      const bool unreadable = file == "k.jxk" || file.rfind("secret", 0) == 0;
      ::chmod(dir.at(file).c_str(), unreadable ? 0 : 0644);
    }
    ::chmod(dir.at("ro").c_str(), 0555);
    // Only now is the layout complete, since ro becomes 0555 only after ro/f and ro/g.jxd have
    // been written into it.
    std::vector<std::string> expected = dir.entries();
    Launch launch;
    // Root passes the permission bits, so it runs the program as nobody; any other user is already
    // stopped by them.
    if (::geteuid() == 0) launch.user = nobody->pw_uid;
    const Outcome outcome = run(dir, row.program, row.arguments, launch);
    EXPECT_EQ(outcome.out, row.out);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, row.status);
    expected.insert(expected.end(), row.made.begin(), row.made.end());
    // The made files are appended at the end of the list, so the list is sorted before the
    // comparison.
    EXPECT_EQ(dir.entries(), sorted(expected));
  }
}

}  // namespace
