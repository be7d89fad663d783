#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jx {

// The ascending list of primes 2, 3, 5, 7, ... by the prime-product hash's own rule, extended
// on demand: each odd candidate is divided by 3, 5, 7, ... below its half, and candidates
// below 8 pass untested. Slow; the reference that first_primes is checked against.
class ReferencePrimes {
 public:
  // The prime at position `index` (0 gives 2), extending the list as far as needed.
  std::uint32_t at(std::size_t index);
  std::size_t size() const { return list_.size(); }

 private:
  void extend();

  std::vector<std::uint32_t> list_{2, 3};
};

}  // namespace jx
