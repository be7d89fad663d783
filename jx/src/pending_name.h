#pragma once

#include <string>

namespace jx {

// The temporary names that the signal cleanup removes if a signal ends the process, in a
// fixed table of slots. A name is noted only while the cleanup is installed and a slot is
// free; one that finds none is simply not cleaned up.

// Notes `name` in the directory open as `directory`, which must stay open until the name is
// forgotten; returns the slot, or -1 when the name is not noted.
int note_pending_name(int directory, const std::string& name);
// Forgets the name in `slot` (-1: none) and sets it to -1.
void forget_pending_name(int& slot);

}  // namespace jx
