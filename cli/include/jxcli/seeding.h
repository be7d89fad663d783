#pragma once

#include <optional>

#include "jx/rng.h"

namespace jxcli {

// Prints the stop of a run that cannot seed a generator: "jx::Rng::new() Cannot seed the RNG in
// a secure manner." and the error, on standard error; the run then ends with kStop.
void report_no_randomness(const jx::Error& error);

// A generator seeded from the operating system; without a secure source there is none, and
// the stop is printed.
std::optional<jx::Rng> generator_from_os();

}  // namespace jxcli
