/*
 * Checks the tables that CodeTables::build derives from a key: forward row and column codes
 * indexed by byte value and choice, and inverse tables indexed by 16-bit code. The identity key
 * pins down the exact layout. A shuffled key shows that each forward table hits every code once
 * and that the inverses undo it. Repeated table entries show which byte value an inverse keeps.
 * Further tests check that Encode and Decode builds each hold only their own half yet match a Both
 * build, and that only the table k affects the result.
 */
#include "jx/code_tables.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "jx/rng.h"
#include "keys.h"

namespace jx {
namespace {

using jxtest::identity_key;
using jxtest::shuffled_key;

// Builds both directions, so a test can read codes and inverses from one object.
std::shared_ptr<const CodeTables> all_tables_of(const Key& key) {
  return CodeTables::build(key, CodeTables::Use::Both);
}

TEST(CodeTablesTest, IdentityTableCodes) {
  auto tables = all_tables_of(identity_key());
  // Worked by hand: v = 0x3A, choice 0x5C (j = 5, m = 12).
  EXPECT_EQ(tables->row_codes()[0x3A][0x5C], 0x35AC);
  EXPECT_EQ(tables->col_codes()[0x3A][0x5C], 0x53CA);
  EXPECT_EQ(tables->row_inverse()[0x35AC], 0x3A);
  EXPECT_EQ(tables->col_inverse()[0x53CA], 0x3A);
  for (unsigned v = 0; v < 256; ++v) {
    for (unsigned col = 0; col < 256; ++col) {
      SCOPED_TRACE(testing::Message() << "v " << v << " col " << col);
      // With the identity key the nibbles interleave. The row code's high byte is v's high nibble
      // followed by the choice's high nibble, and its low byte is the two low nibbles; the column
      // code puts the choice's nibble first. So v = 0x3A with choice 0x5C gives (3*16+5)*256 +
      // 10*16+12 = 0x35AC.
      const unsigned row = ((v >> 4) * 16 + (col >> 4)) * 256 + (v & 15) * 16 + (col & 15);
      const unsigned column = ((col >> 4) * 16 + (v >> 4)) * 256 + (col & 15) * 16 + (v & 15);
      ASSERT_EQ(tables->row_codes()[v][col], row);
      ASSERT_EQ(tables->col_codes()[v][col], column);
    }
  }
}

TEST(CodeTablesTest, InverseTablesUndoEveryCodeOfAPermutation) {
  auto tables = all_tables_of(shuffled_key(11));
  // Counts how often each code appears. The 256 byte values times 256 choices fill exactly 65536
  // codes, so every count being 1 means each table is a bijection.
  std::vector<int> row_seen(65536), col_seen(65536);
  for (unsigned v = 0; v < 256; ++v) {
    for (unsigned col = 0; col < 256; ++col) {
      const std::uint16_t row = tables->row_codes()[v][col];
      const std::uint16_t column = tables->col_codes()[v][col];
      ++row_seen[row];
      ++col_seen[column];
      ASSERT_EQ(tables->row_inverse()[row], v);
      ASSERT_EQ(tables->col_inverse()[column], v);
    }
  }
  for (unsigned code = 0; code < 65536; ++code) {
    SCOPED_TRACE(code);
    ASSERT_EQ(row_seen[code], 1);
    ASSERT_EQ(col_seen[code], 1);
  }
}

TEST(CodeTablesTest, AllZeroKeyGivesZeroCodesAndTheLastByteValue) {
  // Here every byte value and choice lands on code 0. The test expects 255, the last byte value,
  // in the inverse of code 0, and 0 for every other code.
  auto tables = all_tables_of(Key{});
  for (unsigned v = 0; v < 256; ++v) {
    for (unsigned col = 0; col < 256; ++col) {
      ASSERT_EQ(tables->row_codes()[v][col], 0);
      ASSERT_EQ(tables->col_codes()[v][col], 0);
    }
  }
  EXPECT_EQ(tables->row_inverse()[0], 255);
  EXPECT_EQ(tables->col_inverse()[0], 255);
  for (unsigned code = 1; code < 65536; ++code) {
    ASSERT_EQ(tables->row_inverse()[code], 0) << code;
    ASSERT_EQ(tables->col_inverse()[code], 0) << code;
  }
}

TEST(CodeTablesTest, RepeatedKeyValuesLeaveTheHighestByteValueInTheInverse) {
  // Entries 0x10 and 0x20 both 0x10: rows 1 and 2 of the matrix start alike, so byte values
  // 0x15 and 0x25 share the row code of choice 0x05, and 0x25 writes it last.
  Key key = identity_key();
  key.k[0x20] = 0x10;
  auto tables = all_tables_of(key);
  EXPECT_EQ(tables->row_codes()[0x15][0x05], 0x1055);
  EXPECT_EQ(tables->row_codes()[0x25][0x05], 0x1055);
  EXPECT_EQ(tables->row_inverse()[0x1055], 0x25);
}

TEST(CodeTablesTest, EachDirectionBuildsTheTablesOfBothDirectionsThatItUses) {
  // The all-zero key is no permutation: its inverses come from the codes by another road.
  for (const Key& key : {shuffled_key(13), Key{}}) {
    SCOPED_TRACE(key.is_permutation() ? "permutation" : "all-zero key");
    const auto both = all_tables_of(key);
    // Encode builds only forward codes, and Decode builds only inverses. Each must equal the
    // matching part of the Both build, both for a permutation and for a key that is not one.
    const auto encoding = CodeTables::build(key, CodeTables::Use::Encode);
    const auto decoding = CodeTables::build(key, CodeTables::Use::Decode);
    ASSERT_TRUE(both->has_codes() && both->has_inverses());
    ASSERT_TRUE(encoding->has_codes());
    EXPECT_FALSE(encoding->has_inverses());
    EXPECT_FALSE(decoding->has_codes());
    ASSERT_TRUE(decoding->has_inverses());
    EXPECT_EQ(encoding->row_codes(), both->row_codes());
    EXPECT_EQ(encoding->col_codes(), both->col_codes());
    EXPECT_EQ(decoding->row_inverse(), both->row_inverse());
    EXPECT_EQ(decoding->col_inverse(), both->col_inverse());
  }
}

TEST(CodeTablesTest, TablesDependOnTheKeyTableAlone) {
  Key key = shuffled_key(3);
  const auto first = all_tables_of(key);
  // Changes every field except k, and all four tables must still come out identical.
  key.a = ~key.a;
  key.b ^= 0x1234;
  key.c = 0;
  key.s = 42;
  const auto second = all_tables_of(key);
  EXPECT_EQ(first->row_codes(), second->row_codes());
  EXPECT_EQ(first->col_codes(), second->col_codes());
  EXPECT_EQ(first->row_inverse(), second->row_inverse());
  EXPECT_EQ(first->col_inverse(), second->col_inverse());
}

}  // namespace
}  // namespace jx
