#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/stream_sink.h"
#include "jx/error.h"
#include "jx/file.h"

namespace jx {

// The output of a stream written to an open file or pipe straight from the buffers that hold
// it, each write completely.
//
// Every few megabytes it asks the system to start writing what the file has accepted to disk,
// without waiting: the disk then works while the next blocks are made, and the flush before
// an output takes its name has only the tail left to wait for.
class DescriptorSink final : public StreamSink {
 public:
  explicit DescriptorSink(File& file) : file_(file) {}
  DescriptorSink(const DescriptorSink&) = delete;
  DescriptorSink& operator=(const DescriptorSink&) = delete;

  Status write(std::span<const std::uint8_t> bytes) override;
  std::uint64_t taken() const override { return written_; }

 private:
  // Starts the way to disk of what the file accepted, every kWritebackStep.
  void write_back();

  File& file_;
  std::uint64_t written_ = 0;
  std::uint64_t written_back_ = 0;
  bool writeback_ = true;  // false once the file has refused (a pipe, a terminal)
};

}  // namespace jx
