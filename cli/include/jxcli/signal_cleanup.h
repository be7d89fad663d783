#pragma once

#include "jx/temporary_names.h"

namespace jxcli {

// The programs' clean-up of unfinished outputs when a signal ends them.
//
// The first call installs, in front of each signal whose action is still the default one of
// ending the process (every one of jx::ending_signals()), a handler that removes the temporary
// names of the outputs still being written, then ends the process as the signal would have;
// signals the program ignores or handles itself are left to it. It gives the jx::TemporaryNames
// that the outputs tell of their names: the operations that write files find it in their
// settings. Later calls give the same.
//
// Only outputs on file systems that cannot make a file without a name have a temporary name
// at all; elsewhere an unfinished output has no name, and the system drops it whatever ends
// the process.
//
// Threads: the signal may be taken on any thread, and outputs may be created and finished on
// any thread meanwhile, as many at once as memory holds: the names are kept in a table that
// grows in blocks and needs no lock to be read. A name is made in a section that holds the
// signals back from its thread and that the handler waits for, at most two seconds, so that
// a name is either made and noted when the handler looks, or never made.
jx::TemporaryNames& install_signal_cleanup();

}  // namespace jxcli
