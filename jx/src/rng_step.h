#pragma once

#include <bit>
#include <cstdint>

namespace jx {

// One step of the generator on loose words, so that hot loops can keep its state in
// registers: the one home of the rule that Rng::get and the streams' draws both follow.
inline std::uint64_t rng_step(std::uint64_t& counter, std::uint64_t& x, std::uint64_t& y,
                              std::uint64_t& z) {
  const std::uint64_t out = x ^ y ^ z;
  ++counter;
  const bool swap = (counter & 0x3ff) == 0;
  const std::uint64_t old_x = x;
  x = std::rotl(swap ? z : old_x, 11);
  if ((counter & 0x3f) == 0) y = std::rotl(y, 13);
  z = std::rotl(swap ? old_x : z, 17) + out;
  return out;
}

}  // namespace jx
