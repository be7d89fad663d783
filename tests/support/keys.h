#pragma once

#include <cstdint>

#include "jx/key.h"
#include "jx/rng.h"

namespace jxtest {

// A key whose table maps every byte value to itself, with zero words.
jx::Key identity_key();

// A key made the way key files get theirs, from the bytes a generator of this seed draws.
jx::Key key_from_generator(const jx::Rng::Seed& seed);

// One of many such keys, told apart by a byte of the seed.
jx::Key shuffled_key(std::uint8_t seed_byte);

// The key most codec tests use.
jx::Key test_key();

// The key of the stream vectors: byte i of its seed is (i * 7 + 3) mod 256, as in
// tests/tools/stream_vectors.py.
jx::Key vector_key();

}  // namespace jxtest
