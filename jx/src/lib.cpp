#include <signal.h>
#include <termios.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/utypes.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/wipe_traces.h"
#include "jx/file.h"
#include "jx/jx.h"
#include "jx/utf8.h"

namespace jx {
namespace {

constexpr int kSentSignals[] = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,
                                SIGXFSZ,   SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM,
                                SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
constexpr int kFaultSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGSYS, SIGTRAP};

std::vector<int> list_ending_signals() {
  std::vector<int> signals(std::begin(kSentSignals), std::end(kSentSignals));
  signals.insert(signals.end(), std::begin(kFaultSignals), std::end(kFaultSignals));
  for (int real_time = SIGRTMIN; real_time <= SIGRTMAX; ++real_time) signals.push_back(real_time);
  return signals;
}

bool is_fault_signal(int signal_number) {
  return std::find(std::begin(kFaultSignals), std::end(kFaultSignals), signal_number) !=
         std::end(kFaultSignals);
}

// Whether the prompt may stand in front of a signal whose disposition is `current` and pass it
// on by raising it anew: never where it is ignored; for the signals of a fault, only where the
// handler, if any, takes no details of the signal, which a signal raised anew would lose (a
// sanitizer's runtime reads the faulting address).
bool may_take_over(int signal_number, const struct sigaction& current) {
  if (current.sa_handler == SIG_IGN) return false;
  if (!is_fault_signal(signal_number) || current.sa_handler == SIG_DFL) return true;
  return (current.sa_flags & SA_SIGINFO) == 0;
}

constexpr std::string_view kPrompt = "Enter your password:";
constexpr std::string_view kMismatch = "Passwords do not match\n";
// Large enough that the buffers never live inside the string object, where a move would
// leave a copy of the bytes behind.
constexpr std::size_t kFirstCapacity = 64;
// Far beyond any password, and a bound on what endless input without a line feed can cost.
constexpr std::size_t kLongestEntry = 65536;

// The signal handlers' view of the terminal while a password is typed: the attributes to
// put back, the echo-free ones, and whether echo is meant to be off right now; and the actions
// that stood before the handlers, to pass each signal on to.
termios g_kept_attributes;
termios g_quiet_attributes;
volatile sig_atomic_t g_echo_is_off = 0;
volatile sig_atomic_t g_terminal = STDIN_FILENO;
struct sigaction g_previous_actions[NSIG];

// Wipes every byte the string's buffer can hold, not only those in use, then empties it.
void wipe_all(std::string& text) {
  text.resize(text.capacity());
  wipe(text);
  text.clear();
}

void unblock(int signal_number) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void pass_on_with_terminal_restored(int signal_number);

void stand_in_front(int signal_number) {
  struct sigaction action {};
  action.sa_handler = pass_on_with_terminal_restored;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
}

// Shows the terminal as it was, lets the signal do what it did before (end the process, stop
// it, or run the program's own handler), and hides typing again if the process goes on.
void pass_on_with_terminal_restored(int signal_number) {
  const int saved_errno = errno;
  ::tcsetattr(g_terminal, TCSANOW, &g_kept_attributes);
  ::sigaction(signal_number, &g_previous_actions[signal_number], nullptr);
  ::raise(signal_number);
  unblock(signal_number);
  stand_in_front(signal_number);
  if (g_echo_is_off) ::tcsetattr(g_terminal, TCSANOW, &g_quiet_attributes);
  errno = saved_errno;
}

// Handlers only while echo is off: every signal that would end the process, and job
// control's stop and continue, put the terminal back before they take their course. Signals
// the caller ignores stay ignored; the caller's handlers are given back afterwards.
class SignalGuard {
 public:
  SignalGuard() {
    for (int number : ending_signals()) take_over(number);
    take_over(SIGTSTP);
    take_over(SIGCONT);
  }
  ~SignalGuard() {
    for (int number : taken_) ::sigaction(number, &g_previous_actions[number], nullptr);
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  void take_over(int number) {
    struct sigaction current {};
    ::sigaction(number, nullptr, &current);
    if (number != SIGCONT && !may_take_over(number, current)) return;
    g_previous_actions[number] = current;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    taken_.push_back(number);
    stand_in_front(number);
  }

  std::vector<int> taken_;
};

// On standard output the prompt goes through its buffer, after whatever is waiting there; any
// other descriptor takes it straight.
Status write_prompt(int descriptor) {
  if (descriptor != STDOUT_FILENO) {
    return write_all(descriptor,
                     {reinterpret_cast<const std::uint8_t*>(kPrompt.data()), kPrompt.size()});
  }
  if (std::fwrite(kPrompt.data(), 1, kPrompt.size(), stdout) != kPrompt.size()) {
    return Error::os(errno);
  }
  if (std::fflush(stdout) != 0) return Error::os(errno);
  return Success{};
}

// Adds one byte, moving to a larger buffer by hand so no released buffer keeps the bytes.
void append_byte(std::string& line, char byte) {
  if (line.size() == line.capacity()) {
    std::string larger;
    larger.reserve(2 * line.capacity());
    larger.append(line);
    wipe_all(line);
    line.swap(larger);
  }
  line.push_back(byte);
}

// Reads the input one byte at a time up to and including the first line feed, so the next
// line stays unread for whoever reads next.
Result<std::string> read_line(int input) {
  std::string line;
  line.reserve(kFirstCapacity);
  for (;;) {
    char byte = 0;
    const ssize_t n = ::read(input, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;
      wipe_all(line);
      return Error::os(code);
    }
    if (n == 0) break;
    if (byte != '\n' && line.size() == kLongestEntry) {
      wipe_all(line);
      return Error::simple(ErrorKind::InvalidData,
                           "entry longer than " + std::to_string(kLongestEntry) + " bytes");
    }
    try {
      append_byte(line, byte);
    } catch (const std::bad_alloc&) {
      wipe_all(line);
      return Error::os(ENOMEM);
    }
    if (byte == '\n') break;
  }
  return line;
}

Result<std::string> read_line_quietly(int terminal) {
  termios kept{};
  if (::tcgetattr(terminal, &kept) != 0) return Error::os(errno);
  termios quiet = kept;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  g_kept_attributes = kept;
  g_quiet_attributes = quiet;
  g_terminal = terminal;
  std::atomic_signal_fence(std::memory_order_seq_cst);

  SignalGuard guard;
  g_echo_is_off = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (::tcsetattr(terminal, TCSANOW, &quiet) != 0) {
    const int code = errno;
    g_echo_is_off = 0;
    ::tcsetattr(terminal, TCSANOW, &kept);
    return Error::os(code);
  }
  Result<std::string> line = read_line(terminal);
  g_echo_is_off = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (::tcsetattr(terminal, TCSANOW, &kept) != 0) {
    const int code = errno;
    if (line) wipe_all(line.value());
    return Error::os(code);
  }
  return line;
}

// Removes a final line feed and, only then, a carriage return before it.
void strip_line_end(std::string& line) {
  if (line.empty() || line.back() != '\n') return;
  line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

// `required` refuses an input that ends before the entry's first byte: an absent entry is
// not an empty password.
Result<std::string> read_entry(const PasswordChannel& channel, bool required) {
  JX_TRY(write_prompt(channel.prompt));
  Result<std::string> line =
      ::isatty(channel.input) ? read_line_quietly(channel.input) : read_line(channel.input);
  if (!line) return line;
  if (required && line.value().empty()) {
    return Error::simple(ErrorKind::UnexpectedEof, "input ended before a password was entered");
  }
  if (!is_utf8(line.value())) {
    wipe_all(line.value());
    return Error::simple(ErrorKind::InvalidData, "stream did not contain valid UTF-8");
  }
  strip_line_end(line.value());
  return line;
}

// NFKC of `source` into `result`, which grows as the normalizer asks and is wiped as it grows.
Result<std::string> normalize_into(const icu::Normalizer2& normalizer,
                                   const icu::StringPiece& source, std::string& result) {
  UErrorCode status = U_ZERO_ERROR;
  result.assign(static_cast<std::size_t>(source.size()) + kFirstCapacity, '\0');
  for (;;) {
    icu::CheckedArrayByteSink sink(result.data(), static_cast<std::int32_t>(result.size()));
    normalizer.normalizeUTF8(0, source, sink, nullptr, status);
    if (U_FAILURE(status)) {
      wipe_all(result);
      return Error::custom(u_errorName(status));
    }
    if (!sink.Overflowed()) {
      result.resize(static_cast<std::size_t>(sink.NumberOfBytesWritten()));
      return std::move(result);
    }
    std::string larger(static_cast<std::size_t>(sink.NumberOfBytesAppended()), '\0');
    wipe_all(result);
    result.swap(larger);
  }
}

// NFKC of a valid UTF-8 text, written straight into a buffer of ours so that no copy of
// the password is left where it cannot be wiped.
Result<std::string> nfkc(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) return Error::custom(u_errorName(status));
  const icu::StringPiece source(text.data(), static_cast<std::int32_t>(text.size()));
  std::string result;
  try {
    return normalize_into(*normalizer, source, result);
  } catch (const std::bad_alloc&) {
    wipe_all(result);
    return Error::os(ENOMEM);
  }
}

// The outcome of a single entry, which is wiped whatever happens.
Result<PasswordOutcome> outcome_of_entry(const PasswordChannel& channel) {
  Result<std::string> entry = read_entry(channel, true);
  if (!entry) return entry.error();
  Result<std::string> normal = nfkc(entry.value());
  wipe_all(entry.value());
  if (!normal) return normal.error();
  PasswordOutcome outcome;
  outcome.password = std::move(normal.value());
  return outcome;
}

// Reads the entries and makes the outcome of them; they are wiped whatever happens. Kept
// out of line so that its frames lie below get_password's, where the stack is wiped.
[[gnu::noinline]] Result<PasswordOutcome> outcome_of_entries(const PasswordChannel& channel,
                                                             Confirmation confirmation) {
  if (confirmation == Confirmation::Once) return outcome_of_entry(channel);
  Result<std::string> first = read_entry(channel, true);
  if (!first) return first.error();
  Result<std::string> second = read_entry(channel, false);
  if (!second) {
    wipe_all(first.value());
    return second.error();
  }
  PasswordOutcome outcome;
  Result<std::string> normal = std::string();
  if (first.value() == second.value()) {
    normal = nfkc(second.value());
  } else {
    outcome.failure = kMismatch;
  }
  wipe_all(first.value());
  wipe_all(second.value());
  if (!normal) return normal.error();
  if (outcome.failure.empty()) outcome.password = std::move(normal.value());
  return outcome;
}

}  // namespace

const std::vector<int>& ending_signals() {
  static const std::vector<int> signals = list_ending_signals();
  return signals;
}

PasswordOutcome::~PasswordOutcome() {
  if (password) wipe_all(*password);
}

Result<PasswordOutcome> get_password() {
  return get_password(PasswordChannel{}, Confirmation::Twice);
}

Result<PasswordOutcome> get_password(const PasswordChannel& channel, Confirmation confirmation) {
  Result<PasswordOutcome> outcome = outcome_of_entries(channel, confirmation);
  wipe_stack_below();
  wipe_vector_registers();
  return outcome;
}

}  // namespace jx
