#pragma once

#include <optional>

#include "jx/rng.h"

namespace jxcli {

// The exit status of a run that cannot seed a generator.
constexpr int kNoRandomness = 101;

// A generator seeded from the operating system. Without a secure source there is none, and
// the stop is printed: "jx::Rng::new() Cannot seed the RNG in a secure manner." and the error,
// on standard error; the run then ends with kNoRandomness.
std::optional<jx::Rng> generator_from_os();

}  // namespace jxcli
