/*
 * Builds the shared inputs of the codec tests: a generator with a fixed seed, patterned and random
 * input bytes, options from their bits, a status as text, and a set of broken streams.
 * malformed_streams encodes 600 bytes of sample input with reference_encode twice from the same
 * seed, once with default options and once with options byte 1. It then cuts, extends or
 * overwrites copies of those streams so that each breaks one rule of the layout. edge_sizes_and
 * joins kEdgeSizes with the sizes a test adds.
 */
#include "codec_samples.h"

#include <iterator>

#include "reference_encoder.h"

namespace jxtest {

const jx::Rng kSeeded(jx::Rng::Seed{0x31, 0x41, 0x59, 0x26, 0x53, 0x58, 0x97, 0x93,
                                    0x23, 0x84, 0x62, 0x64, 0x33, 0x83, 0x27, 0x95,
                                    0x02, 0x88, 0x41, 0x97, 0x16, 0x93, 0x99, 0x37,
                                    0x51, 0x05, 0x82, 0x09, 0x74, 0x94, 0x45, 0x92});

Bytes sample_input(std::size_t size, std::uint8_t salt) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    // Byte i is (i * 131 + i / 256 + salt) mod 256. Since 256 * 131 is 0 mod 256, the i / 256 term
    // moves the whole pattern up by one every 256 bytes: byte 0 is salt and byte 256 is salt + 1,
    // so no two neighbouring blocks are alike.
    bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 256 + salt);
  }
  return bytes;
}

Bytes random_input(std::size_t size, unsigned seed) {
  const std::string bytes = random_bytes(size, seed);
  return {bytes.begin(), bytes.end()};
}

jx::Options options_of(int bits) {
  jx::Options options;
  options.set_bits(static_cast<std::uint8_t>(bits));
  return options;
}

std::string describe(const jx::Status& status) {
  return status ? std::string("ok") : status.error().detailed_form();
}

std::vector<MalformedStream> malformed_streams(const jx::Key& key) {
  // The generator starts from kSeeded before each encode, so both streams draw the same values;
  // without the reset the second would go on from where the first stopped.
  jx::Rng rng = kSeeded;
  const Bytes plain = jx::reference_encode(key, rng, jx::Options{}, sample_input(600));  // 3 blocks
  rng = kSeeded;
  std::vector<std::size_t> lengths;
  const Bytes partial = jx::reference_encode(key, rng, options_of(1), sample_input(600), &lengths);
  std::size_t partial_before_last = 0;
  // partial_before_last is the sum of every block length but the last, and partial_through_last
  // adds the last one. The partial cases below put their footers just short of or just past these
  // sums.
  for (std::size_t i = 0; i + 1 < lengths.size(); ++i) partial_before_last += lengths[i];
  const std::size_t partial_through_last = partial_before_last + lengths.back();

  // Each helper takes or makes its own copy, so every case changes a separate stream. with_footer
  // overwrites the last 8 bytes with a big-endian size.
  auto with_footer = [](Bytes stream, std::uint64_t size) {
    put_big_endian_at(stream, stream.size() - 8, size);
    return stream;
  };
  auto with_byte = [](Bytes stream, std::size_t at, std::uint8_t value) {
    stream[at] = value;
    return stream;
  };
  auto cut = [](const Bytes& stream, std::size_t size) {
    return Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(size));
  };
  // The "header only" case shows the header is 37 bytes. Keeping just those and appending a footer
  // of 0 gives a well-formed stream with no blocks, which "footer without blocks" then breaks.
  Bytes empty_stream = cut(plain, 37);
  append_big_endian(empty_stream, 0);
  Bytes appended = plain;
  appended.push_back(0);

  // Every case from "cut in the header" on shares this message, so the decoder is expected to
  // report all of those faults alike.
  const std::string corrupted = "stream is truncated or corrupted";
  // With stored blocks of at most 256 bytes, 600 bytes take 3 blocks. A footer of 769 is one more
  // than 3 blocks can hold, and 512 leaves the last block nothing. For the partial stream, 256 *
  // count + 1 is more than any blocks can carry, and 129 * (count - 1) fills only the earlier
  // blocks at their shortest.
  return {
      {"empty file", {}, "not a stream file"},
      {"two bytes", cut(plain, 2), "not a stream file"},
      {"another magic", with_byte(plain, 2, 'K'), "not a stream file"},
      {"version 2", with_byte(plain, 3, 2), "unsupported stream version 2"},
      {"options 4", with_byte(plain, 4, 4), "unknown stream options 4"},
      {"options 7", with_byte(plain, 4, 7), "unknown stream options 7"},
      {"cut in the header", cut(plain, 20), corrupted},
      {"header only", cut(plain, 37), corrupted},
      {"cut inside a block", cut(plain, 37 + 300), corrupted},
      {"cut after a block", cut(plain, 37 + 512), corrupted},
      {"cut inside the footer", cut(plain, plain.size() - 3), corrupted},
      {"a byte after the footer", appended, corrupted},
      {"footer beyond the blocks", with_footer(plain, 769), corrupted},
      {"footer short of the last block", with_footer(plain, 512), corrupted},
      {"footer zero with blocks", with_footer(plain, 0), corrupted},
      {"footer without blocks", with_footer(empty_stream, 1), corrupted},
      {"partial footer beyond the blocks", with_footer(partial, partial_through_last + 1),
       corrupted},
      {"partial footer short of the last block", with_footer(partial, partial_before_last),
       corrupted},
      {"partial footer beyond blocks all full", with_footer(partial, 256 * lengths.size() + 1),
       corrupted},
      {"partial footer short of blocks all shortest",
       with_footer(partial, 129 * (lengths.size() - 1)), corrupted},
  };
}

std::vector<std::size_t> edge_sizes_and(std::initializer_list<std::size_t> own) {
  // The edge sizes come first and the test's own follow in the order given; a size in both lists
  // is kept twice.
  std::vector<std::size_t> sizes(std::begin(kEdgeSizes), std::end(kEdgeSizes));
  sizes.insert(sizes.end(), own.begin(), own.end());
  return sizes;
}

}  // namespace jxtest
