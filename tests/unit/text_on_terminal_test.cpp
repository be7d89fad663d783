#include "jxcli/text_on_terminal.h"

#include <gtest/gtest.h>

#include <string>

namespace jxcli {
namespace {

TEST(TextOnTerminalTest, TextIsUtf8WithoutControlsButLineEndsAndTabs) {
  struct Row {
    std::string bytes;
    bool whole;
    bool text;
  };
  const Row rows[] = {
      {"", true, true},
      {"line\n\ttab\r\nform\f", true, true},
      {"\u00e9t\u00e9 \u2014 \U0001F600", true, true},
      {"cut \xc3", false, true},    // a letter whose second byte is still to come
      {"cut \xc3", true, false},    // but the data end there
      {"bad \xc3x", false, false},  // a letter that can never be whole
      {"\xff", false, false},
      {std::string("nul\0", 4), true, false},
      {"escape \x1b[2J", true, false},
      {"bell \a", true, false},
      {"delete \x7f", true, false},
      {"C1 \xc2\x9b", true, false},  // U+009B, the other way to start an escape sequence
      {"nbsp \xc2\xa0", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.bytes));
    EXPECT_EQ(is_text(row.bytes, row.whole), row.text);
  }
}

// Only the characters that begin in the judged bytes count, each judged whole, what follows
// them included.
TEST(TextOnTerminalTest, TheJudgedBytesCountWithTheCharactersTheyBegin) {
  struct Row {
    const char* name;
    std::string bytes;
    bool whole;
    bool text;
  };
  const Row rows[] = {
      {"an escape just past them", "abcd\x1b[2J", false, true},
      {"an escape in their last byte", "abc\x1b[2J", false, false},
      {"C1 begun in their last byte", "abc\xc2\x9b" "2J", false, false},
      {"a sequence begun in their last byte that breaks after", "abc\xe2\xff\x00x", false, false},
      {"a sequence begun in their last byte, the data ending in it", "abc\xe2", true, false},
      {"a sequence begun in their last byte, more to come", "abc\xe2\x82", false, true},
      {"bytes past them that are not UTF-8", "abcd\xff\x00", false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(is_text(row.bytes, row.whole, 4), row.text);
  }
}

}  // namespace
}  // namespace jxcli
