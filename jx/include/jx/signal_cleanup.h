#pragma once

namespace jx {

// Removal of unfinished outputs when a signal ends the process.
//
// The library installs no signal handler of its own accord. A program that wants nothing
// left behind when it is interrupted calls install_signal_cleanup() once, early. From then on,
// each signal whose action is still the default one of ending the process (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
// SIGIO, SIGPWR, SIGSTKFLT, the real-time signals, and the signals of a fault: SIGABRT,
// SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGSYS, SIGTRAP) first removes the temporary names of the
// outputs still being written, then ends the process as the signal would have. Signals the
// program ignores or handles itself are left to it.
//
// Only outputs on file systems that cannot make a file without a name have a temporary name
// at all; elsewhere an unfinished output has no name, and the system drops it whatever ends
// the process.
//
// Threads: the signal may be taken on any thread, and outputs may be created and finished on
// any thread meanwhile; the names are kept in a table that needs no lock. The threads the
// library starts for a stream block these signals, so that they reach the program's threads.
//
// The password prompt: while get_password reads from a terminal with echo off, it stands in
// front of these handlers; on a signal it puts the terminal back, then passes the signal on to
// whatever handled it before, this cleanup included, and gives the handlers back when the
// entry is read.
void install_signal_cleanup();

}  // namespace jx
