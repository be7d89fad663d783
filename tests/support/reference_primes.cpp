/*
 * Extends the prime list by trial division, each new candidate starting two past the last prime
 * found.
 */
#include "reference_primes.h"

namespace jx {

std::uint32_t ReferencePrimes::at(std::size_t index) {
  while (list_.size() <= index) extend();
  return list_[index];
}

void ReferencePrimes::extend() {
  std::uint32_t candidate = list_.back() + 2;
  for (;; candidate += 2) {
    // 5 and 7 leave here untested.
    if (candidate < 8) break;
    bool rejected = false;
    // Divisors stop below half the candidate; for example, 9 is tried only against 3.
    for (std::uint32_t divisor = 3; divisor < candidate / 2; divisor += 2) {
      if (candidate % divisor == 0) {
        rejected = true;
        break;
      }
    }
    if (!rejected) break;
  }
  list_.push_back(candidate);
}

}  // namespace jx
