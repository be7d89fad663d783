#pragma once

#include <signal.h>

#include <string>

namespace jx {

// The temporary names that the signal cleanup removes if a signal ends the process, in a
// fixed table of slots. A name is noted only while the cleanup is installed and a slot is
// free; one that finds none is simply not cleaned up.

// Notes `name` in the directory open as `directory`, which must stay open until the name is
// forgotten; returns the slot, or -1 when the name is not noted. Called inside a
// NamingSection, before the name is made.
int note_pending_name(int directory, const std::string& name);
// Forgets the name in `slot` (-1: none) and sets it to -1.
void forget_pending_name(int& slot);

// The making of a temporary name, kept whole against the signal cleanup: while the section
// lives, the ending signals are held back from this thread, and a cleanup under way on another
// thread waits for the section to end before it looks at the names, so that a name is either
// made and noted when the cleanup looks, or never made. A section opened once a cleanup has
// begun waits for the process to end. Without the cleanup installed it does nothing. Nothing
// in a section may allocate or take a lock that the interrupted thread may hold.
class NamingSection {
 public:
  NamingSection();
  ~NamingSection();
  NamingSection(const NamingSection&) = delete;
  NamingSection& operator=(const NamingSection&) = delete;

 private:
  bool open_ = false;
  sigset_t previous_;
};

}  // namespace jx
