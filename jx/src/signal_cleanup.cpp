#include "jx/signal_cleanup.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "ending_signals.h"
#include "pending_name.h"

namespace jx {
namespace {

// A slot goes Free -> Noting (its owner writes it) -> Noted -> Free again when its owner is
// done, or Noted -> Removing when a handler takes it; a handler reads only what it has taken,
// so that no owner rewrites a name while it is being removed.
enum SlotState : int { kFree, kNoting, kNoted, kRemoving };

struct Slot {
  std::atomic<int> state{kFree};
  int directory = -1;
  char name[256] = {};
};

static_assert(std::atomic<int>::is_always_lock_free, "the handler may only use lock-free atomics");

constexpr std::size_t kSlots = 128;
std::array<Slot, kSlots> slots;
std::atomic<bool> installed{false};
// Whether a cleanup has begun, and how many naming sections are open on any thread.
std::atomic<bool> cleaning{false};
std::atomic<int> sections{0};

// Waits until no naming section is open; none opens once `cleaning` is set. The wait is
// bounded, should a section never end (its thread ended by a fault within it, say): the
// process ends then, at worst with a temporary name left.
void wait_for_sections() {
  const timespec pause{0, 100000};
  for (int waited = 0; sections.load() > 0 && waited < 20000; ++waited) {
    ::nanosleep(&pause, nullptr);
  }
}

void remove_pending_names() {
  for (Slot& slot : slots) {
    int noted = kNoted;
    if (slot.state.compare_exchange_strong(noted, kRemoving)) {
      ::unlinkat(slot.directory, slot.name, 0);
    }
  }
}

}  // namespace

void end_with_cleanup(int signal_number) {
  cleaning.store(true);
  wait_for_sections();
  remove_pending_names();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal_number, &fallback, nullptr);
  ::raise(signal_number);
}

void install_signal_cleanup() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal_number : ending_signals()) {
      struct sigaction current {};
      ::sigaction(signal_number, nullptr, &current);
      if (current.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = end_with_cleanup;
      sigemptyset(&action.sa_mask);
      ::sigaction(signal_number, &action, nullptr);
    }
    installed.store(true);
  });
}

int note_pending_name(int directory, const std::string& name) {
  if (!installed.load() || name.size() >= sizeof(Slot::name)) return -1;
  for (std::size_t i = 0; i < kSlots; ++i) {
    int free = kFree;
    if (!slots[i].state.compare_exchange_strong(free, kNoting)) continue;
    slots[i].directory = directory;
    std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
    slots[i].state.store(kNoted);
    return static_cast<int>(i);
  }
  return -1;
}

// A slot a handler has taken stays taken: the process is ending.
void forget_pending_name(int& slot) {
  if (slot < 0) return;
  int noted = kNoted;
  slots[static_cast<std::size_t>(slot)].state.compare_exchange_strong(noted, kFree);
  slot = -1;
}

NamingSection::NamingSection() {
  if (!installed.load()) return;
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal_number : ending_signals()) sigaddset(&blocked, signal_number);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
  sections.fetch_add(1);
  if (cleaning.load()) {
    // The process is ending: no name may be made any more. The cleanup must not wait for
    // this section, and the ending signals stay held back here until the process ends.
    sections.fetch_sub(1);
    for (;;) ::pause();
  }
  open_ = true;
}

NamingSection::~NamingSection() {
  if (!open_) return;
  sections.fetch_sub(1);
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace jx
