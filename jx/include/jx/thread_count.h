#pragma once

#include <cstddef>
#include <cstdint>

namespace jx {

// The threads a stream uses unless told otherwise: one for every processor the calling
// thread may run on, as its affinity mask tells, up to kMostUsefulThreads.
std::size_t default_thread_count();

// Past this many, threads stop helping: the reading (with the generator, when inflating) and
// the writing each keep to one thread, and bound a stream's speed once the block work is
// spread thin.
constexpr std::size_t kMostUsefulThreads = 8;

// A stream asked for more threads runs on this many: more cannot help, and each costs its
// batches' memory.
constexpr std::size_t kMostThreads = 64;

// Inputs known to hold fewer bytes run on the calling thread whatever the thread count:
// starting threads and touching their buffers costs what they save. On two processors a
// second thread was slower or no faster for files of 1 to 4 MiB, and faster from 8 MiB on.
constexpr std::uint64_t kSmallestThreadedInput = 8 * 1024 * 1024;

}  // namespace jx
