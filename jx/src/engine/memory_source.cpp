/*
 * Serves input from the caller's memory through a span that reads consume from its front. Only a
 * source made whole knows how many bytes are left and can give its tail.
 */
#include "engine/memory_source.h"

#include <algorithm>

namespace jx {

MemorySource MemorySource::whole(std::span<const std::uint8_t> bytes) {
  MemorySource source;
  source.piece_ = bytes;
  source.ended_ = source.whole_ = true;
  return source;
}

Result<std::size_t> MemorySource::read(Parts parts) {
  std::size_t filled = 0;
  for (std::span<std::uint8_t> part : parts) {
    const std::size_t count = std::min(part.size(), piece_.size());
    std::copy_n(piece_.begin(), count, part.begin());
    piece_ = piece_.subspan(count);
    filled += count;
    // Stops once the piece is spent and leaves the later parts unfilled; an empty piece fills
    // nothing and returns 0.
    if (piece_.empty()) break;
  }
  return filled;
}

std::optional<std::uint64_t> MemorySource::bytes_left() const {
  if (!whole_) return std::nullopt;
  return piece_.size();
}

bool MemorySource::read_tail(std::span<std::uint8_t> tail) {
  if (!whole_ || tail.size() > piece_.size()) return false;
  std::copy(piece_.end() - static_cast<std::ptrdiff_t>(tail.size()), piece_.end(), tail.begin());
  return true;
}

}  // namespace jx
