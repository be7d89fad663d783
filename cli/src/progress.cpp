/*
 * Shows a one-line progress meter on standard error while a regular file at least kThreshold bytes
 * long is processed, and only when standard error is a terminal. The constructor settles the total
 * and start time. update limits drawing to one redraw per interval after the first. draw turns a
 * byte count into a percentage, a rate and a time left. clear erases the line, and the destructor
 * calls it so no meter is left behind.
 */
#include "jxcli/progress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "jx/file.h"

namespace jxcli {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

std::string duration_text(double seconds) {
  // Rounds to the nearest second: 125.6 seconds becomes 126 and prints as "2:06".
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

// A meter that cannot be shown is not worth failing for.
void write_stderr(const std::string& text) {
  static_cast<void>(jx::write_all(
      STDERR_FILENO, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
}

}  // namespace

bool ProgressMeter::stderr_is_terminal() {
  return ::isatty(STDERR_FILENO) != 0;
}

ProgressMeter::ProgressMeter(const std::string& path, bool on_terminal) {
  struct stat info;
  if (!on_terminal || ::stat(path.c_str(), &info) != 0) return;
  // A pipe, a special file or a small file returns before total_ and start_ are set.
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) < kThreshold) return;
  total_ = static_cast<std::uint64_t>(info.st_size);
  start_ = Clock::now();
}

ProgressMeter::~ProgressMeter() {
  clear();
}

void ProgressMeter::update(std::uint64_t done) {
  if (!active()) return;
  const auto now = Clock::now();
  // The first update always draws; after that, at most once every 200 ms.
  if (drawn_ && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  draw(done);
}

void ProgressMeter::draw(std::uint64_t done) {
  // Clamping keeps the percentage at most 100 and keeps total_ - done from wrapping below zero.
  if (done > total_) done = total_;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
  // For example, 50 MB done of 150 MB in 10 s gives 5 MB/s and 20 s left, shown as "0:20".
  const double left = rate > 0 ? static_cast<double>(total_ - done) / rate : 0;
  char line[128];
  std::snprintf(line, sizeof line, "\r  %3d%%  %8.1f MB/s  %s left\033[K",
                static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total_)),
                rate / 1e6, duration_text(left).c_str());
  write_stderr(line);
  drawn_ = true;
}

void ProgressMeter::clear() {
  if (!drawn_) return;
  // The carriage return goes back to the line's start and ESC [K erases it to its end.
  write_stderr("\r\033[K");
  drawn_ = false;
}

}  // namespace jxcli
