/*
 * Rotation and carrying for Big, the fixed-width number whose limbs sit in the low halves of
 * 64-bit slots; the destructor wipes the limbs before the vector frees them.
 */
#include "big.h"

#include <algorithm>

#include "jx/wipe.h"

namespace jx {

namespace {

constexpr std::uint64_t kLimbMask = 0xFFFFFFFFu;

}  // namespace

Big::~Big() {
  if (!limbs.empty()) wipe(limbs.data(), limbs.size() * sizeof(limbs[0]));
}

void Big::carry() {
  const std::size_t n = limbs.size();
  if (n == 0) return;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    limbs[i + 1] += limbs[i] >> 32;
    limbs[i] &= kLimbMask;
  }
  limbs[n - 1] &= kLimbMask;
}

// Rotates by whole limbs first, moving limb i to i+b, then by the remaining s bits. The bits each
// slot pushes into its high half go into the next limb, and the top limb's go into limb 0. With
// n=2 and r=40: b=1, s=8.
void Big::shift(std::size_t r) {
  const std::size_t n = limbs.size();
  if (n == 0) return;
  const std::size_t b = (r / 32) % n;
  if (b != 0) {
    std::vector<std::uint64_t> moved(n, 0);
    for (std::size_t i = 0; i < n; ++i) moved[(i + b) % n] = limbs[i];
    std::copy(moved.begin(), moved.end(), limbs.begin());
    wipe(moved.data(), moved.size() * sizeof(moved[0]));
  }
  const std::size_t s = r % 32;
  for (auto& slot : limbs) slot <<= s;
  limbs[0] |= limbs[n - 1] >> 32;
  for (std::size_t i = 1; i < n; ++i) limbs[i] |= limbs[i - 1] >> 32;
  for (auto& slot : limbs) slot &= kLimbMask;
}

}  // namespace jx
