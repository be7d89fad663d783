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
  return character < 0x20 || (character >= 0x7F && character < 0xA0);
}

}  // namespace

bool is_text(std::string_view bytes, bool whole) {
  if (auto problem = jx::find_utf8_problem(bytes)) {
    // Only a character cut short by the end of what was looked at may still become whole.
    if (whole || problem->length != 0) return false;
    bytes = bytes.substr(0, problem->index);
  }
  bool text = true;
  jx::for_each_scalar(bytes,
                      [&text](char32_t character) { text = text && !is_control(character); });
  return text;
}

TextOnTerminal::~TextOnTerminal() {
  jx::wipe(held_);
}

jx::Status TextOnTerminal::write(std::span<const std::uint8_t> bytes) {
  if (passing_) return jx::write_all(terminal_, bytes);
  if (refused_) return jx::Error::custom(jx::ErrorKind::InvalidData, "not text");
  held_.insert(held_.end(), bytes.begin(), bytes.end());
  if (held_.size() < kHeld) return jx::Success{};
  return decide(false);
}

jx::Status TextOnTerminal::finish() {
  if (passing_ || refused_) return jx::Success{};
  return decide(true);
}

jx::Status TextOnTerminal::decide(bool whole) {
  const std::string_view start(reinterpret_cast<const char*>(held_.data()),
                               std::min(held_.size(), kHeld));
  if (!is_text(start, whole)) {
    refused_ = true;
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
