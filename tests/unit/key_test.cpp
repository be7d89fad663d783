/*
 * These tests cover Key. They build keys from a seed or a password, test is_permutation, and write
 * and read key files in a scratch directory. An exported file is a 4-byte header followed by 288
 * bytes, 292 bytes in all. Export replaces whatever is at the path, including a symbolic link, and
 * leaves mode 0600 and no extra files. Import skips the header, fills the fields in order for as
 * far as the file reaches, and reports UnexpectedEof if the file is short.
 */
#include "jx/key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <numeric>

#include "keys.h"
#include "scratch_fixture.h"

namespace jx {
namespace {
namespace fs = std::filesystem;

using jxtest::vector_key;

// Key files written and read in a scratch directory.
using KeyFileTest = jxtest::ScratchTest;

// Only the first 256 seed bytes come from byte(i); the rest of the kSeedSize bytes stay zero.
std::array<std::uint8_t, Key::kSeedSize> seed_with_table(std::uint8_t (*byte)(std::size_t)) {
  std::array<std::uint8_t, Key::kSeedSize> seed{};
  for (std::size_t i = 0; i < 256; ++i) seed[i] = byte(i);
  return seed;
}

TEST(KeyTest, TableFromSeed) {
  std::array<std::uint8_t, 256> identity;
  std::iota(identity.begin(), identity.end(), 0);
  std::array<std::uint8_t, 256> rotated;  // 255, 0, 1, ..., 254
  // The sum wraps modulo 256, so i = 0 gives 255 and i = 1 gives 0.
  for (std::size_t i = 0; i < 256; ++i) rotated[i] = static_cast<std::uint8_t>(i + 255);

  struct Row {
    const char* name;
    std::uint8_t (*byte)(std::size_t);
    std::array<std::uint8_t, 256> expected;
  };
  // The seeds "byte i is i" and "byte i is 255 - i" are expected to give the same identity table.
  const Row rows[] = {
      {"all zero", [](std::size_t) -> std::uint8_t { return 0; }, rotated},
      {"byte i is i", [](std::size_t i) { return static_cast<std::uint8_t>(i); }, identity},
      {"byte i is 255 - i", [](std::size_t i) { return static_cast<std::uint8_t>(255 - i); },
       identity},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Key::new_from_seed(seed_with_table(row.byte)).k, row.expected);
  }
}

TEST(KeyTest, WordsFromSeedAreBigEndian) {
  std::array<std::uint8_t, Key::kSeedSize> seed{};
  // Bytes 256 to 287 hold 0 to 31; a takes bytes 256 to 263 read big-endian, and b, c and s take
  // the following groups of eight.
  for (std::size_t i = 256; i < 288; ++i) seed[i] = static_cast<std::uint8_t>(i - 256);
  Key key = Key::new_from_seed(seed);
  EXPECT_EQ(key.a, 0x0001020304050607u);
  EXPECT_EQ(key.b, 0x08090A0B0C0D0E0Fu);
  EXPECT_EQ(key.c, 0x1011121314151617u);
  EXPECT_EQ(key.s, 0x18191A1B1C1D1E1Fu);
  // The first 256 seed bytes are zero here, which gives the rotated table from the test above.
  EXPECT_TRUE(key.is_permutation());
}

// A password that is not UTF-8 still gives one key every time: its bad bytes count as
// U+FFFD, whether they stand inside the text or cut a sequence short at its end.
TEST(KeyTest, PasswordThatIsNotUtf8GivesTheKeyOfItsReplacements) {
  // A lone invalid byte inside the text hashes as U+FFFD.
  EXPECT_EQ(Key::new_from_string("pass\xFFword"), Key::new_from_string("pass\uFFFDword"));
  // F0 9F begins a four-byte sequence that the string ends before completing; it still counts as
  // one replacement rather than being dropped, as the next line checks.
  EXPECT_EQ(Key::new_from_string("word\xF0\x9F"), Key::new_from_string("word\uFFFD"));
  EXPECT_NE(Key::new_from_string("word\xF0\x9F"), Key::new_from_string("word"));
}

TEST(KeyTest, AllZeroKeyIsNoPermutation) {
  EXPECT_FALSE(Key{}.is_permutation());
  EXPECT_TRUE(vector_key().is_permutation());
}

TEST_F(KeyFileTest, ExportOfZeroKey) {
  ASSERT_TRUE(Key{}.export_to(path("z.jxk")).has_value());
  // The header is "JXK" followed by byte 1, then 288 body bytes.
  EXPECT_EQ(read("z.jxk"), std::string("JXK\x01", 4) + std::string(288, '\0'));
}

TEST_F(KeyFileTest, ExportThenImportGivesTheKeyBack) {
  const Key key = vector_key();
  ASSERT_TRUE(key.export_to(path("k.jxk")).has_value());
  Key back;
  ASSERT_TRUE(back.import_from(path("k.jxk")).has_value());
  EXPECT_EQ(back, key);
  // Only the key file is listed, so export leaves nothing else behind in the directory.
  EXPECT_EQ(entries(), std::vector<std::string>{"k.jxk"});
}

TEST_F(KeyFileTest, ExportReplacesWithMode0600AndExactLength) {
  // The old file is longer and has mode 0644, so the checks below show that export neither keeps
  // the old mode nor leaves trailing bytes.
  write("k.jxk", std::string(1000, 'x'));
  ::chmod(path("k.jxk").c_str(), 0644);
  ASSERT_TRUE(vector_key().export_to(path("k.jxk")).has_value());
  struct stat info;
  ASSERT_EQ(::stat(path("k.jxk").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 292);
}

TEST_F(KeyFileTest, ExportReplacesASymbolicLinkInsteadOfWritingThroughIt) {
  write("victim", "keep me");
  // The target path is a link to another file; export must replace the link itself and leave the
  // linked file untouched.
  fs::create_symlink(path("victim"), path("k.jxk"));
  ASSERT_TRUE(vector_key().export_to(path("k.jxk")).has_value());
  EXPECT_EQ(read("victim"), "keep me");
  EXPECT_FALSE(fs::is_symlink(path("k.jxk")));
  EXPECT_EQ(read("k.jxk").size(), 292u);
}

TEST_F(KeyFileTest, ExportIntoMissingDirectoryFails) {
  auto written = vector_key().export_to(path("missing/k.jxk"));
  ASSERT_FALSE(written.has_value());
  // The failure carries the system text for the missing directory as an OS error.
  EXPECT_EQ(written.error().message_form(), "No such file or directory (os error 2)");
  EXPECT_TRUE(entries().empty());
}

TEST_F(KeyFileTest, FailedRenameLeavesNoTemporaryFile) {
  // The target is a non-empty directory, so replacing it fails with IsADirectory; entries marks
  // directories with a trailing slash and shows that no other file was left.
  fs::create_directories(path("taken.jxk/inside"));
  auto written = vector_key().export_to(path("taken.jxk"));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), ErrorKind::IsADirectory);
  EXPECT_EQ(entries(), (std::vector<std::string>{"taken.jxk/", "taken.jxk/inside/"}));
}

TEST_F(KeyFileTest, ImportIgnoresMagicVersionAndTrailingBytes) {
  const Key key = vector_key();
  ASSERT_TRUE(key.export_to(path("k.jxk")).has_value());
  std::string bytes = read("k.jxk");
  // Both the header and the trailing bytes are changed, yet import still returns the same key: it
  // does not check the first 4 bytes and stops reading after 292.
  bytes.replace(0, 4, "ABC\x07");
  write("other", bytes + "trailing");
  Key back;
  ASSERT_TRUE(back.import_from(path("other")).has_value());
  EXPECT_EQ(back, key);
}

TEST_F(KeyFileTest, ShortFileFillsTheFieldsItReaches) {
  const Key key = vector_key();
  ASSERT_TRUE(key.export_to(path("k.jxk")).has_value());
  const std::string bytes = read("k.jxk");
  Key earlier;
  // These sentinel values show which fields an import overwrote.
  earlier.a = earlier.b = earlier.c = earlier.s = 0x5555;

  // 291 bytes stop one byte short of filling s, so k, a, b and c are filled and s keeps its
  // sentinel.
  write("291", bytes.substr(0, 291));
  Key partly = earlier;
  auto imported = partly.import_from(path("291"));
  ASSERT_FALSE(imported.has_value());
  EXPECT_EQ(imported.error().message_form(), "failed to fill whole buffer");
  EXPECT_EQ(imported.error().kind(), ErrorKind::UnexpectedEof);
  EXPECT_EQ(partly.k, key.k);
  EXPECT_EQ(partly.a, key.a);
  EXPECT_EQ(partly.b, key.b);
  EXPECT_EQ(partly.c, key.c);
  EXPECT_EQ(partly.s, 0x5555u);

  // Three bytes do not cover even the header, so import fails and no field changes.
  write("3", bytes.substr(0, 3));
  Key unchanged = earlier;
  EXPECT_FALSE(unchanged.import_from(path("3")).has_value());
  EXPECT_EQ(unchanged, earlier);
}

TEST_F(KeyFileTest, ImportOfMissingFileIsNotFound) {
  Key key;
  auto imported = key.import_from(path("absent"));
  ASSERT_FALSE(imported.has_value());
  EXPECT_EQ(imported.error().kind(), ErrorKind::NotFound);
}

}  // namespace
}  // namespace jx
