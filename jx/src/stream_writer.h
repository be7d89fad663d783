#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "jx/file.h"
#include "jx/io_error.h"

namespace jx {

// Writes a stream's output straight from the buffers that hold it, each write completely.
//
// Every few megabytes it asks the system to start writing what the file has accepted to disk,
// without waiting: the disk then works while the next blocks are made, and the flush before
// an output takes its name has only the tail left to wait for.
class StreamWriter {
 public:
  explicit StreamWriter(File& file) : file_(file) {}
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  // Writes every byte, continuing short writes. A write that accepts nothing is "failed to
  // write whole buffer" and leaves stalled() true.
  Status write(std::span<const std::uint8_t> bytes);

  std::uint64_t written() const { return written_; }  // bytes the file has accepted
  bool stalled() const { return stalled_; }

 private:
  // Counts bytes the file accepted, and starts their way to disk every kWritebackStep.
  void count_written(std::size_t size);

  File& file_;
  std::uint64_t written_ = 0;
  std::uint64_t since_writeback_ = 0;
  bool writeback_ = true;  // false once the file has refused (a pipe, a terminal)
  bool stalled_ = false;
};

}  // namespace jx
