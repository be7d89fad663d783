#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "jx/error.h"

namespace jxcli {

// Whether the characters that begin in the first `judged` bytes read as text on a terminal:
// valid UTF-8 without control characters other than tab, line feed, form feed and carriage
// return. Bytes that are only the start of the data (`whole` false) may end inside a
// character.
bool is_text(std::string_view bytes, bool whole, std::size_t judged = std::string_view::npos);

// Decrypted data on their way to a terminal. The characters that begin in their first kJudged
// bytes are held back until they are known to be text; then they and all that follow are
// written. Data that do not begin as text are refused before any byte of them is written, so
// that nothing reaches the terminal that could upset it.
class TextOnTerminal {
 public:
  static constexpr std::size_t kJudged = 1024;

  explicit TextOnTerminal(int terminal) : terminal_(terminal) {}
  ~TextOnTerminal();  // what is held is wiped
  TextOnTerminal(const TextOnTerminal&) = delete;
  TextOnTerminal& operator=(const TextOnTerminal&) = delete;

  // Takes the next bytes of the data, as a jx::Sink; fails with InvalidData once the data are
  // found not to be text.
  jx::Status write(std::span<const std::uint8_t> bytes);
  // The data have ended: writes what is still held, if it is text.
  jx::Status finish();
  // Whether the data were found not to be text.
  bool refused() const { return refused_; }

 private:
  // Looks at what is held, and writes it when it is text.
  jx::Status decide(bool whole);

  int terminal_;
  std::vector<std::uint8_t> held_;
  bool passing_ = false;
  bool refused_ = false;
};

}  // namespace jxcli
