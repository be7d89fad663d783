/*
 * Builds the list by trial division of odd candidates from 5, starting from 2 and 3 already in
 * place.
 */
#include "primes.h"

namespace jx {

std::vector<std::uint32_t> first_primes(std::size_t count) {
  std::vector<std::uint32_t> list{2, 3};
  list.reserve(count);
  for (std::uint32_t candidate = 5; list.size() < count; candidate += 2) {
    bool prime = true;
    for (std::size_t k = 1; std::uint64_t{list[k]} * list[k] <= candidate; ++k) {
      if (candidate % list[k] == 0) {
        prime = false;
        break;
      }
    }
    if (prime) list.push_back(candidate);
  }
  // Trims the seeded 2 and 3 when fewer than two primes are asked for.
  list.resize(count);
  return list;
}

}  // namespace jx
