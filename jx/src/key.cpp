/*
 * Builds keys from a seed or a password and wipes every field on destruction. The seed's first 256
 * bytes drive swaps that turn the identity into the table k, and the next 32 bytes give the words
 * big-endian. A password is first hashed, one scalar at a time, into a seed-sized digest.
 */
#include "jx/key.h"

#include <bitset>
#include <vector>

#include "common/wipe_traces.h"
#include "jx/byte_order.h"
#include "jx/hash.h"
#include "jx/utf8.h"
#include "key_words.h"

namespace jx {

std::array<std::uint64_t*, 4> words_of(Key& key) {
  return {&key.a, &key.b, &key.c, &key.s};
}

void store_words(const Key& key, std::uint8_t* bytes) {
  for (std::uint64_t word : {key.a, key.b, key.c, key.s}) {
    store_big_endian_64(word, bytes);
    bytes += 8;
  }
}

Key::~Key() {
  wipe(k.data(), k.size());
  wipe(&a, sizeof a);
  wipe(&b, sizeof b);
  wipe(&c, sizeof c);
  wipe(&s, sizeof s);
}

Key Key::new_from_seed(std::span<const std::uint8_t, kSeedSize> seed) {
  Key key;
  for (std::size_t i = 0; i < 256; ++i) key.k[i] = static_cast<std::uint8_t>(i);
  // Each step swaps entry i with the position its seed byte names, so k stays a permutation
  // whatever the seed holds.
  for (std::size_t i = 0; i < 256; ++i) std::swap(key.k[i], key.k[seed[i]]);
  const std::uint8_t* word_bytes = &seed[key.k.size()];
  for (std::uint64_t* word : words_of(key)) {
    *word = load_big_endian_64(word_bytes);
    word_bytes += 8;
  }
  return key;
}

Key Key::new_from_string(std::string password) {
  Hash hash(kSeedSize);
  for_each_scalar(password, [&](char32_t scalar) { hash.digest(scalar); });
  wipe(password);
  wipe_vector_registers();
  // The digest is kSeedSize bytes, matching the span built from it below.
  std::vector<std::uint8_t> seed = hash.get();
  Key key = new_from_seed(std::span<const std::uint8_t, kSeedSize>(seed.data(), kSeedSize));
  wipe(seed);
  return key;
}

bool Key::is_permutation() const {
  std::bitset<256> seen;
  for (std::uint8_t value : k) seen.set(value);
  return seen.all();
}

}  // namespace jx
