#pragma once

#include <array>
#include <cstdint>

#include "jx/error.h"

namespace jx {

// The pseudo-random generator: 256 bits of state stepped by one fixed rule.
struct Rng {
  using Seed = std::array<std::uint8_t, 32>;

  std::uint64_t counter = 0;  // incremented before every output; wraps
  std::uint64_t x = 0;        // rotated on every step
  std::uint64_t y = 0;        // rotated on every 64th step
  std::uint64_t z = 0;        // rotated and fed with the output on every step

  // The words from 32 seed bytes, read as four big-endian numbers w0..w3:
  // counter = w3, x = w0, y = w1, z = w2.
  explicit Rng(const Seed& seed);
  Rng(const Rng&) = default;
  Rng& operator=(const Rng&) = default;
  ~Rng();  // the state is wiped, as the seed it came from is

  // Seeded from the operating system's secure random source, or the error of the last source
  // tried when none can supply a seed.
  static Result<Rng> from_os();

  // Takes one step and gives its output.
  std::uint64_t get();
};

}  // namespace jx
