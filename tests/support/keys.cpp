/*
 * Makes the keys that tests use. Every one but identity_key comes from Key::new_from_seed, with a
 * seed drawn from a seeded Rng or built from a fixed arithmetic pattern.
 */
#include "keys.h"

#include <array>

namespace jxtest {

jx::Key identity_key() {
  jx::Key key;
  for (std::size_t i = 0; i < 256; ++i) key.k[i] = static_cast<std::uint8_t>(i);
  return key;
}

jx::Key key_from_generator(const jx::Rng::Seed& seed) {
  jx::Rng rng(seed);
  std::array<std::uint8_t, jx::Key::kSeedSize> key_seed;
  // Each value rng.get() returns is cast to a byte, so only its low 8 bits reach the key seed.
  for (auto& byte : key_seed) byte = static_cast<std::uint8_t>(rng.get());
  return jx::Key::new_from_seed(key_seed);
}

jx::Key shuffled_key(std::uint8_t seed_byte) {
  return key_from_generator({seed_byte, 0x5A, 0xC3});
}

jx::Key test_key() {
  return key_from_generator({0x4B, 0x45, 0x59});
}

jx::Key vector_key() {
  std::array<std::uint8_t, jx::Key::kSeedSize> seed;
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return jx::Key::new_from_seed(seed);
}

}  // namespace jxtest
