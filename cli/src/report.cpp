#include "jxcli/report.h"

namespace jxcli {
namespace {

// Standard output is flushed before standard error is written, so that where both reach one
// terminal or file the lines stand in the order they were made.
void write(std::FILE* stream, const std::string& text) {
  if (stream == stderr) std::fflush(stdout);
  std::fputs(text.c_str(), stream);
}

}  // namespace

void Report::add(std::FILE* stream, std::string text) {
  if (timing_ == Timing::AtOnce) return write(stream, text);
  kept_.emplace_back(stream, std::move(text));
}

void Report::print() {
  for (const auto& [stream, text] : kept_) write(stream, text);
  kept_.clear();
}

}  // namespace jxcli
