#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/stream_source.h"

namespace jx {

// Input in the caller's memory: held whole, its end known, or handed in piece by piece, each
// piece read before the call that handed it in returns.
class MemorySource final : public StreamSource {
 public:
  // Input still to be handed in.
  MemorySource() = default;
  // The whole input.
  static MemorySource whole(std::span<const std::uint8_t> bytes);

  // Hands in the next piece; the last one must have been read.
  void hand(std::span<const std::uint8_t> piece) { piece_ = piece; }
  // Says that no piece follows.
  void end() { ended_ = true; }
  bool has_unread() const { return !piece_.empty(); }

  Result<std::size_t> read(Parts parts) override;
  bool more_to_come() const override { return !ended_; }
  std::optional<std::uint64_t> bytes_left() const override;
  bool read_tail(std::span<std::uint8_t> tail) override;

 private:
  std::span<const std::uint8_t> piece_;
  bool ended_ = false;
  bool whole_ = false;
};

}  // namespace jx
