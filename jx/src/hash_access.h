#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "jx/hash.h"

namespace jx {

// Ways to make a hash that its tests need and its callers do not.
class HashAccess {
 public:
  // A hash whose words go in step by step, never by the processor's vectors.
  static Hash by_steps(std::size_t size) { return Hash(size, false); }
  // A hash that goes on from a state and word count as value() and count() report them;
  // limbs beyond the state's width are ignored and missing ones are zero.
  static Hash from_state(std::size_t size, std::span<const std::uint32_t> state,
                         std::uint64_t count, bool vectors = true);
};

}  // namespace jx
