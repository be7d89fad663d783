#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jx {

// The first `count` primes, 2, 3, 5, 7, ...: the list the prime-product hash draws from.
// Each candidate is divided only by the primes up to its square root, which gives the list
// of the hash's rule (every odd divisor below half the candidate) thousands of times faster.
std::vector<std::uint32_t> first_primes(std::size_t count);

}  // namespace jx
