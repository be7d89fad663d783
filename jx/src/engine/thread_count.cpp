/*
 * Chooses a default thread count from the processors this process may run on, clamped to between
 * one and kMostUsefulThreads.
 */
#include "jx/thread_count.h"

#include <sched.h>

#include <algorithm>

#include "engine/default_threads.h"

namespace jx {

std::size_t default_thread_count_for(std::size_t processors) {
  return std::clamp<std::size_t>(processors, 1, kMostUsefulThreads);
}

std::size_t default_thread_count() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // One thread when the affinity mask cannot be read.
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  return default_thread_count_for(static_cast<std::size_t>(CPU_COUNT(&allowed)));
}

}  // namespace jx
