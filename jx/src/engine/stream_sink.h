#pragma once

#include <cstdint>
#include <span>

#include "jx/error.h"

namespace jx {

// Where the output of a stream goes, in order, on the thread that runs the stream.
class StreamSink {
 public:
  virtual ~StreamSink() = default;

  // Takes every byte, or fails.
  virtual Status write(std::span<const std::uint8_t> bytes) = 0;
  // How many bytes it has taken in all, a write that failed part way included.
  virtual std::uint64_t taken() const = 0;
};

}  // namespace jx
