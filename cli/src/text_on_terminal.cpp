/*
 * Guards a terminal from decrypted binary data. Bytes are held until kJudged + 3 are held or the
 * stream finishes. The first kJudged of them must be UTF-8 without control characters other than
 * tab, newline, form feed and carriage return. If so, the held bytes and every later write pass
 * straight through; if not, they are wiped and every write fails.
 */
#include "jxcli/text_on_terminal.h"

#include <algorithm>

#include "jx/file.h"
#include "jx/utf8.h"
#include "jx/wipe.h"

namespace jxcli {
namespace {

bool is_control(char32_t character) {
  if (character == U'\t' || character == U'\n' || character == U'\f' || character == U'\r') {
    return false;
  }
  // C0 controls, DEL and the C1 range 0x80–0x9F count as control.
  return character < 0x20 || (character >= 0x7F && character < 0xA0);
}

}  // namespace

bool is_text(std::string_view bytes, bool whole, std::size_t judged) {
  judged = std::min(judged, bytes.size());
  if (auto problem = jx::find_utf8_problem(bytes); problem && problem->index < judged) {
    // Only a character cut short by the end of what is held may still become whole.
    if (whole || problem->length != 0) return false;
    bytes = bytes.substr(0, problem->index);
  }
  for (std::size_t at = 0; at < std::min(judged, bytes.size());) {
    if (is_control(jx::next_scalar(bytes, at))) return false;
  }
  return true;
}

TextOnTerminal::~TextOnTerminal() {
  jx::wipe(held_);
}

jx::Status TextOnTerminal::write(std::span<const std::uint8_t> bytes) {
  if (passing_) return jx::write_all(terminal_, bytes);
  if (refused_) return jx::Error::custom(jx::ErrorKind::InvalidData, "not text");
  held_.insert(held_.end(), bytes.begin(), bytes.end());
  // A character that begins in the judged bytes ends within 3 bytes after them.
  if (held_.size() < kJudged + 3) return jx::Success{};
  return decide(false);
}

jx::Status TextOnTerminal::finish() {
  if (passing_ || refused_) return jx::Success{};
  return decide(true);
}

jx::Status TextOnTerminal::decide(bool whole) {
  const std::string_view held(reinterpret_cast<const char*>(held_.data()), held_.size());
  if (!is_text(held, whole, kJudged)) {
    refused_ = true;
    // Once refused_ is set, later writes fail at once without holding anything.
    jx::wipe(held_);
    return jx::Error::custom(jx::ErrorKind::InvalidData, "not text");
  }
  passing_ = true;
  jx::Status written = jx::write_all(terminal_, held_);
  jx::wipe(held_);
  held_.clear();
  return written;
}

}  // namespace jxcli
