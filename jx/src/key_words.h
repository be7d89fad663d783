#pragma once

#include <array>
#include <cstdint>

#include "jx/key.h"

namespace jx {

// The words a, b, c and s of a key, in the order a seed and a key file hold them.
std::array<std::uint64_t*, 4> words_of(Key& key);
// Stores the four words big-endian, one after another, 32 bytes in all.
void store_words(const Key& key, std::uint8_t* bytes);

}  // namespace jx
