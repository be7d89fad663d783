#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "jx/context.h"
#include "jx/error.h"
#include "jx/format.h"

namespace jx {

// What a stream's header says besides its magic and version.
struct StreamHeader {
  Options options;
  std::array<std::uint64_t, 4> modifiers{};  // a, b, c, s
};

std::array<std::uint8_t, format::kHeaderSize> header_bytes(const StreamHeader& header);
// The header of a stream that begins with `bytes`, fewer than a header's when the stream is
// shorter; a header that does not hold is a malformed stream.
Result<StreamHeader> parse_header(std::span<const std::uint8_t> bytes);

// The error of a stream that breaks its layout; `why` is "stream is truncated or corrupted"
// unless the header says more.
Error malformed_stream(std::string why = "stream is truncated or corrupted");

// Whether the footer's count of input bytes fits a stream of `blocks` blocks that hold, when
// full, `before_last` input bytes before the last block and `through_last` through it: the
// last block holds at least one input byte and no more than it asks for.
bool footer_fits(std::uint64_t footer, std::uint64_t blocks, std::uint64_t before_last,
                 std::uint64_t through_last);

}  // namespace jx
