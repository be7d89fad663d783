#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "jx/error.h"

namespace jx {

// Runs of memory that one read fills, one after another.
using Parts = std::span<std::span<std::uint8_t>>;

// What is left of `parts` once their first `filled` bytes are in: the part they end in is cut
// short where they end. Gives a view into the same parts, whose first element it changes.
Parts unfilled(Parts parts, std::size_t filled);

// Where the input of a stream comes from. A stream reads it on one thread at a time, in
// stream order, in whole runs of bytes.
class StreamSource {
 public:
  virtual ~StreamSource() = default;

  // Fills the parts in turn unless the input ends first, or has nothing more for now; gives
  // the count filled. The parts keep their bounds.
  virtual Result<std::size_t> read(Parts parts) = 0;
  // After a read that came short: whether more input is still to come, as it is for input
  // handed in piece by piece that has not been told its end.
  virtual bool more_to_come() const { return false; }
  // The bytes left of an input whose end is known; nothing for one that is still arriving.
  virtual std::optional<std::uint64_t> bytes_left() const { return std::nullopt; }
  // Reads the input's last `tail.size()` bytes without moving on; false where they cannot be
  // read ahead.
  virtual bool read_tail(std::span<std::uint8_t> tail) {
    static_cast<void>(tail);
    return false;
  }
  // Makes a read that waits for input wakeable by wake(); called before a stream starts the
  // threads that could call wake().
  virtual Status enable_waking() { return Success{}; }
  // Ends the wait of a read on another thread, which then fails with Interrupted.
  virtual void wake() {}
};

}  // namespace jx
