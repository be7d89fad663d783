/*
 * Builds and parses a stream's fixed-size header, made of the magic, version, option bits and four
 * big-endian 64-bit modifiers at offsets that format gives, and tests a footer's count of input
 * bytes against block lengths.
 */
#include "engine/stream_format.h"

#include <algorithm>
#include <string_view>

#include "jx/byte_order.h"

namespace jx {

std::array<std::uint8_t, format::kHeaderSize> header_bytes(const StreamHeader& header) {
  std::array<std::uint8_t, format::kHeaderSize> bytes;
  std::copy(format::kStreamMagic.begin(), format::kStreamMagic.end(), bytes.begin());
  bytes[format::kStreamVersionAt] = format::kStreamVersion;
  bytes[format::kOptionsAt] = header.options.bits();
  std::uint8_t* modifier = &bytes[format::kModifiersAt];
  for (std::uint64_t word : header.modifiers) {
    store_big_endian_64(word, modifier);
    modifier += 8;
  }
  return bytes;
}

Result<StreamHeader> parse_header(std::span<const std::uint8_t> bytes) {
  const std::string_view magic(reinterpret_cast<const char*>(bytes.data()),
                               std::min(bytes.size(), format::kMagicSize));
  // The magic is compared on at most its own size before the length is checked. Input that does
  // not start with it, or ends inside it, is not a stream file; input short past the magic is
  // truncated.
  if (magic != format::kStreamMagic) return malformed_stream("not a stream file");
  if (bytes.size() < format::kHeaderSize) return malformed_stream();
  const std::uint8_t version = bytes[format::kStreamVersionAt];
  if (version != format::kStreamVersion) {
    return malformed_stream("unsupported stream version " + std::to_string(version));
  }
  const std::uint8_t bits = bytes[format::kOptionsAt];
  // Option bits the format does not know are refused.
  if ((bits & ~format::kKnownOptionBits) != 0) {
    return malformed_stream("unknown stream options " + std::to_string(bits));
  }
  StreamHeader header;
  header.options.set_bits(bits);
  const std::uint8_t* modifier = &bytes[format::kModifiersAt];
  for (std::uint64_t& word : header.modifiers) {
    word = load_big_endian_64(modifier);
    modifier += 8;
  }
  return header;
}

Error malformed_stream(std::string why) {
  return Error::custom(ErrorKind::InvalidData, std::move(why));
}

bool footer_fits(std::uint64_t footer, std::uint64_t blocks, std::uint64_t before_last,
                 std::uint64_t through_last) {
  // A stream with no blocks took no input; otherwise e.g. a before_last of 512 and a through_last
  // of 768 admit footers 513 through 768.
  if (blocks == 0) return footer == 0;
  return before_last < footer && footer <= through_last;
}

}  // namespace jx
