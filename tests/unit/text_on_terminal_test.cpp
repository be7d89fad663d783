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

}  // namespace
}  // namespace jxcli
