#include "files/descriptor_sink.h"

#include <fcntl.h>

namespace jx {
namespace {

constexpr std::uint64_t kWritebackStep = 4 * 1024 * 1024;

}  // namespace

Status DescriptorSink::write(std::span<const std::uint8_t> bytes) {
  Status written = write_all(file_.fd(), bytes, written_);
  write_back();
  return written;
}

void DescriptorSink::write_back() {
  if (!writeback_ || written_ - written_back_ < kWritebackStep) return;
  written_back_ = written_;
  // Offset 0 and length 0: every dirty page of the file; pages already on their way are skipped.
  if (::sync_file_range(file_.fd(), 0, 0, SYNC_FILE_RANGE_WRITE) != 0) writeback_ = false;
}

}  // namespace jx
