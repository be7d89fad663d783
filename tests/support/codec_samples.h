#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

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

// The input sizes that round trips and streams are tested at. A batch holds 1024 stored
// blocks of 256 bytes, or 256 of 1024 when inflated; a partial block takes 129 to 256 bytes.
inline constexpr std::size_t kEdgeSizes[] = {
    0,      1,      128,    129, 130, 255, 256, 257, 511, 512, 513,  // one and two blocks
    700,    1500,   4000,   4097,                                    // several blocks
    70000,  70001,                                                   // past an inflated batch
    262444, 300000, 300001,                                          // past a batch
};

// A stream that breaks its layout, and the message of the error that decoding it gives.
struct MalformedStream {
  std::string name;
  Bytes stream;
  std::string message;
};

// Streams of `key` that break their layout each in its own way (its header, its length, its
// footer against its blocks), made from the stream of 600 bytes of sample input, with and
// without the partial option.
std::vector<MalformedStream> malformed_streams(const jx::Key& key);

// The edge sizes, then those a test needs for its own reason.
std::vector<std::size_t> edge_sizes_and(std::initializer_list<std::size_t> own);

}  // namespace jxtest
