#pragma once

#include <cstddef>

namespace jx {

// The default thread count of a thread that may run on `processors` processors: one for each,
// at least one, at most kMostUsefulThreads.
std::size_t default_thread_count_for(std::size_t processors);

}  // namespace jx
