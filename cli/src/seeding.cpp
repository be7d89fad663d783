/*
 * Seeds a generator from the operating system; on failure it flushes standard output, reports the
 * error on standard error and returns nothing.
 */
#include "jxcli/seeding.h"

#include <cstdio>

namespace jxcli {

void report_no_randomness(const jx::Error& error) {
  std::fflush(stdout);
  std::fprintf(stderr, "jx::Rng::new() Cannot seed the RNG in a secure manner.\n%s\n",
               error.detailed_form().c_str());
}

std::optional<jx::Rng> generator_from_os() {
  auto seeded = jx::Rng::from_os();
  if (!seeded) {
    report_no_randomness(seeded.error());
    return std::nullopt;
  }
  return *seeded;
}

}  // namespace jxcli
