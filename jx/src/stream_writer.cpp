/*
 * Writes a stream's output with repeated write calls, counting the bytes accepted and, every 4
 * MiB, asking the kernel to start writeback of the file's dirty pages without waiting.
 */
#include "stream_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace jx {
namespace {

constexpr std::uint64_t kWritebackStep = 4 * 1024 * 1024;

}  // namespace

Status StreamWriter::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(file_.fd(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return IoError::os(errno);
    // A write of zero bytes would repeat forever, so it ends the call and marks the writer
    // stalled.
    if (n == 0) {
      stalled_ = true;
      return IoError::simple(ErrorKind::WriteZero, "failed to write whole buffer");
    }
    count_written(static_cast<std::size_t>(n));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return Done{};
}

void StreamWriter::count_written(std::size_t size) {
  written_ += size;
  since_writeback_ += size;
  // Once sync_file_range fails, writeback_ stays false and it is not tried again.
  if (!writeback_ || since_writeback_ < kWritebackStep) return;
  since_writeback_ = 0;
  // Offset 0 and length 0: every dirty page of the file; pages already on their way are skipped.
  if (::sync_file_range(file_.fd(), 0, 0, SYNC_FILE_RANGE_WRITE) != 0) writeback_ = false;
}

}  // namespace jx
