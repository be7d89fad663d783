#include "jxcli/signal_cleanup.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "jx/jx.h"

namespace jxcli {
namespace {

// A slot goes Free -> Noting (reserved; its owner writes it) -> Noted -> Free again when its
// owner is done, or Noted -> Removing when a handler takes it; a handler reads only what it has
// taken, so that no owner rewrites a name while it is being removed.
enum SlotState : int { kFree, kNoting, kNoted, kRemoving };

static_assert(std::atomic<int>::is_always_lock_free, "the handler may only use lock-free atomics");

struct Slot {
  std::atomic<int> state{kFree};
  int directory = -1;
  char name[256] = {};  // every name a file system takes, NAME_MAX bytes and its end
};

// The table of names: blocks of slots, each linked to the next once made; none is released.
struct SlotBlock {
  std::array<Slot, 64> slots;
  std::atomic<SlotBlock*> next{nullptr};
};

SlotBlock first_block;
// Whether a cleanup has begun, and how many naming sections are open on any thread.
std::atomic<bool> cleaning{false};
std::atomic<int> sections{0};
// The signal mask of this thread outside its naming section.
thread_local sigset_t mask_outside_section;

// A free slot, marked Noting; a new block when every slot is taken.
Slot& reserve_slot() {
  SlotBlock* block = &first_block;
  for (;;) {
    for (Slot& slot : block->slots) {
      int free = kFree;
      if (slot.state.compare_exchange_strong(free, kNoting)) return slot;
    }
    SlotBlock* next = block->next.load();
    if (next == nullptr) {
      auto* fresh = new SlotBlock;
      if (block->next.compare_exchange_strong(next, fresh)) {
        next = fresh;
      } else {
        delete fresh;  // another thread linked one first: use it
      }
    }
    block = next;
  }
}

// Holds the ending signals back from this thread and counts the section, unless a cleanup has
// begun: the process is then ending, no name may be made any more, and the cleanup must not
// wait for this section, so the thread waits for the end with the signals held back.
void open_section() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal_number : jx::ending_signals()) sigaddset(&blocked, signal_number);
  pthread_sigmask(SIG_BLOCK, &blocked, &mask_outside_section);
  sections.fetch_add(1);
  if (cleaning.load()) {
    sections.fetch_sub(1);
    for (;;) ::pause();
  }
}

void close_section() {
  sections.fetch_sub(1);
  pthread_sigmask(SIG_SETMASK, &mask_outside_section, nullptr);
}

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
  for (SlotBlock* block = &first_block; block != nullptr; block = block->next.load()) {
    for (Slot& slot : block->slots) {
      int noted = kNoted;
      if (slot.state.compare_exchange_strong(noted, kRemoving)) {
        ::unlinkat(slot.directory, slot.name, 0);
      }
    }
  }
}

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

Slot& slot_of(std::size_t ticket) {
  return *reinterpret_cast<Slot*>(ticket);
}

// The names of the program's outputs, in the table above. A name too long for a slot cannot
// be made by any file system, so it goes unnoted.
class PendingNames final : public jx::TemporaryNames {
 public:
  std::size_t begin(int directory, std::string_view name) override {
    Slot* slot = name.size() < sizeof(Slot::name) ? &reserve_slot() : nullptr;
    open_section();
    if (slot == nullptr) return 0;
    slot->directory = directory;
    std::memcpy(slot->name, name.data(), name.size());
    slot->name[name.size()] = '\0';
    slot->state.store(kNoted);
    return reinterpret_cast<std::size_t>(slot);
  }

  void end(std::size_t ticket, bool made) override {
    if (!made) forget(ticket);
    close_section();
  }

  // A slot a handler has taken stays taken: the process is ending.
  void forget(std::size_t ticket) override {
    if (ticket == 0) return;
    int noted = kNoted;
    slot_of(ticket).state.compare_exchange_strong(noted, kFree);
  }
};

}  // namespace

jx::TemporaryNames& install_signal_cleanup() {
  static PendingNames names;
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal_number : jx::ending_signals()) {
      struct sigaction current {};
      ::sigaction(signal_number, nullptr, &current);
      if (current.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = end_with_cleanup;
      sigemptyset(&action.sa_mask);
      ::sigaction(signal_number, &action, nullptr);
    }
  });
  return names;
}

}  // namespace jxcli
