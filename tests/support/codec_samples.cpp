#include "codec_samples.h"

#include <iterator>

namespace jxtest {

const jx::Rng kSeeded(jx::Rng::Seed{0x31, 0x41, 0x59, 0x26, 0x53, 0x58, 0x97, 0x93,
                                    0x23, 0x84, 0x62, 0x64, 0x33, 0x83, 0x27, 0x95,
                                    0x02, 0x88, 0x41, 0x97, 0x16, 0x93, 0x99, 0x37,
                                    0x51, 0x05, 0x82, 0x09, 0x74, 0x94, 0x45, 0x92});

Bytes sample_input(std::size_t size, std::uint8_t salt) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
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

std::vector<std::size_t> edge_sizes_and(std::initializer_list<std::size_t> own) {
  std::vector<std::size_t> sizes(std::begin(kEdgeSizes), std::end(kEdgeSizes));
  sizes.insert(sizes.end(), own.begin(), own.end());
  return sizes;
}

}  // namespace jxtest
