#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include <sys/uio.h>

#include "jx/file.h"
#include "jx/io_error.h"
#include "pipeline.h"

namespace jx {

// The input of a stream, read in whole runs of bytes. Once waking is enabled, a read that
// would wait waits on the input and a wake-up descriptor together, so that a stream stopped
// on another thread does not wait for input that may never come.
class StreamInput final : public Waker {
 public:
  explicit StreamInput(File& file);
  StreamInput(const StreamInput&) = delete;
  StreamInput& operator=(const StreamInput&) = delete;

  // The bytes left from the current position of an input whose end is known (a regular
  // file); nothing for a pipe, a terminal or a socket.
  std::optional<std::uint64_t> bytes_left() const { return bytes_left_; }
  // Whether a regular file ended before the size it had when the stream began: it shrank
  // while it was read.
  bool ended_short() const { return ended_short_; }
  File& file() { return file_; }

  // Makes waits wakeable where the input can make them wait at all.
  Status enable_waking() override;
  void wake() override;

  // Fills the buffer unless the input ends first; returns the count filled. Once woken it
  // fails with Interrupted.
  Result<std::size_t> read_full(std::span<std::uint8_t> buffer);
  // The same for parts of memory filled one after another; the parts are used up.
  Result<std::size_t> read_full(std::span<iovec> parts);

 private:
  // Waits until the input can be read; Interrupted once woken.
  Status wait_for_input();

  File& file_;
  File wake_;
  std::optional<std::uint64_t> bytes_left_;
  bool ended_short_ = false;
};

}  // namespace jx
