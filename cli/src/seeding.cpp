#include "jxcli/seeding.h"

#include <cstdio>

namespace jxcli {

std::optional<jx::Rng> generator_from_os() {
  auto seeded = jx::Rng::from_os();
  if (!seeded) {
    std::fflush(stdout);
    std::fprintf(stderr, "jx::Rng::new() Cannot seed the RNG in a secure manner.\n%s\n",
                 seeded.error().detailed_form().c_str());
    return std::nullopt;
  }
  return *seeded;
}

}  // namespace jxcli
