#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "jx/error.h"

namespace jx {

// Where a stream handed in piece by piece puts its output: called with each run of bytes as
// it is ready, in order, on the thread that hands the input in. An error it returns ends the
// stream with that error; an exception it throws ends the stream and goes on to the caller,
// but std::bad_alloc, which ends it as an OutOfMemory error.
using Sink = std::function<Status(std::span<const std::uint8_t> bytes)>;

}  // namespace jx
