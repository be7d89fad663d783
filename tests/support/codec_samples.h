#pragma once

#include <cstddef>
#include <string>

#include "bytes.h"
#include "jx/context.h"

namespace jxtest {

// A generator with a fixed seed, for streams that can be compared byte for byte.
extern const jx::Rng kSeeded;

// Input bytes with a pattern that varies across blocks; `salt` shifts it.
Bytes sample_input(std::size_t size, std::uint8_t salt = 0);

// Input bytes without a pattern, so that no block looks like another.
Bytes random_input(std::size_t size, unsigned seed);

// Options from the bits of a stream's options byte.
jx::Options options_of(int bits);

// "ok", or the detailed form of the error.
std::string describe(const jx::Status& status);

}  // namespace jxtest
