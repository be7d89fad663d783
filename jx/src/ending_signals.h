#pragma once

#include <signal.h>

#include <vector>

namespace jx {

// Every signal whose default action ends the process: those that others send (real-time
// signals included) and those of a fault of the program itself.
const std::vector<int>& ending_signals();

// The handler that install_signal_cleanup() puts in front of the ending signals: it removes
// the pending temporary names, then lets the signal end the process.
void end_with_cleanup(int signal_number);

// Whether a handler may stand in front of a signal whose disposition is `current` and pass it
// on: never where the signal is ignored, and for the signals of a fault only where nobody
// but the library's cleanup (a sanitizer's runtime, say) already handles them.
bool may_take_over(int signal_number, const struct sigaction& current);

}  // namespace jx
