/*
 * Starts the suite's built programs as child processes for tests and collects what they leave
 * behind. Started forks a child that redirects standard input, output and error to pipes or files,
 * applies limits and an optional change of user, and then execs the program. Its finish() feeds
 * input through a nonblocking pipe while polling both output pipes, then reaps the child into an
 * Outcome. Terminal instead runs the program on a pseudo-terminal under an intermediate session
 * leader, which sends the program's pid back over a pipe and ends the way the program ended.
 * Packet mode on the terminal lets drain() tell output bytes apart from flow-control reports. Both
 * destructors kill and reap a child that was never finished.
 */
#include "harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

#ifndef JX_BIN_DIR
#error "JX_BIN_DIR names the directory of the built programs"
#endif

#ifndef JX_FIXED_SEED_SHIM
#error "JX_FIXED_SEED_SHIM names the preloaded library that fixes the generator's seed"
#endif

namespace jxtest {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string program(const std::string& name) {
  // No check is made here; a missing program only shows up as exit status 127 from the child, when
  // execve returns.
  return std::string(JX_BIN_DIR) + "/" + name;
}

Launch with_fixed_seed(const std::string& input) {
  Launch launch = preloading(JX_FIXED_SEED_SHIM);
  launch.input = input;
  return launch;
}

Launch preloading(const std::string& library) {
  // An inherited ASAN_OPTIONS value is kept, with the new option appended after a colon:
  // "detect_leaks=0" becomes "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0". Both entries
  // later replace same-named inherited ones in environment_with.
  const char* asan = std::getenv("ASAN_OPTIONS");
  Launch launch;
  launch.environment = {
      "LD_PRELOAD=" + library,
      "ASAN_OPTIONS=" + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"};
  return launch;
}

namespace {

// Builds the null-terminated array that execve needs. The pointers point into `texts`, which must
// not be destroyed or resized while they are in use.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The inherited environment with each of `extra` replacing an entry of the same name.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> envp;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    // The name keeps its '=', so PATH= does not match an extra PATHX= entry. An entry without '='
    // gives an empty name, which every extra entry matches, so such an entry is dropped whenever
    // `extra` is non-empty.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& x) {
      return x.compare(0, name.size(), name) == 0;
    });
    if (!replaced) envp.push_back(entry);
  }
  envp.insert(envp.end(), extra.begin(), extra.end());
  return envp;
}

[[noreturn]] void exec_program(const std::string& directory, const std::string& program_path,
                               const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment) {
  // This runs in the forked child, so a failure leaves through _exit with its own code: 126 when
  // the directory cannot be entered, 127 when execve returns.
  if (::chdir(directory.c_str()) != 0) ::_exit(126);
  std::vector<std::string> argv{program_path};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // argv and envp must stay alive until execve, because the pointer arrays point into them.
  std::vector<std::string> envp = environment_with(environment);
  auto argv_pointers = c_strings(argv);
  auto envp_pointers = c_strings(envp);
  ::execve(program_path.c_str(), argv_pointers.data(), envp_pointers.data());
  ::_exit(127);
}

// A forked child inherits the signal mask, and SIG_IGN dispositions survive execve. The parent
// ignores SIGPIPE in finish(), so without this reset a later program would start with SIGPIPE
// ignored.
void reset_signals() {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTSTP, SIGCONT}) {
    ::signal(s, SIG_DFL);
  }
}

void set_status(Outcome& outcome, int wait_status) {
  // A signaled end leaves status at -1, and a normal exit leaves signal at 0.
  if (WIFEXITED(wait_status)) outcome.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) outcome.signal = WTERMSIG(wait_status);
}

}  // namespace

namespace {

// Copies of the programs in a directory that every user may enter, for runs as another user:
// the build tree may sit below a directory that only its owner can enter.
class SharedPrograms {
 public:
  ~SharedPrograms() {
    std::error_code ignored;
    if (!directory_.empty()) fs::remove_all(directory_, ignored);
  }

  std::string copy_of(const std::string& program_path) {
    // The directory is created on first use only. mkdtemp creates it with mode 0700, so the chmod
    // lets other users enter it.
    if (directory_.empty()) {
      std::string pattern = (fs::temp_directory_path() / "jx-programs-XXXXXX").string();
      if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
      directory_ = pattern;
      ::chmod(directory_.c_str(), 0755);
    }
    // Copies are keyed by file name alone, so a second request for the same name reuses the first
    // copy.
    const fs::path copy = fs::path(directory_) / fs::path(program_path).filename();
    if (!fs::exists(copy)) {
      fs::copy_file(program_path, copy);
      fs::permissions(copy, fs::perms(0755));
    }
    return copy.string();
  }

 private:
  std::string directory_;
};

gid_t primary_group_of(uid_t user) {
  const passwd* entry = ::getpwuid(user);
  if (!entry) throw std::runtime_error("no user " + std::to_string(user));
  return entry->pw_gid;
}

std::string runnable_by(const Launch& launch, const std::string& program_path) {
  static SharedPrograms shared;
  return launch.user ? shared.copy_of(program_path) : program_path;
}

}  // namespace

Started::Started(const std::string& directory, const std::string& given_program_path,
                 const std::vector<std::string>& arguments, const Launch& launch)
    : launch_(launch) {
  // The copy and the group lookup happen before the fork, so any failure throws in the test
  // process rather than in the child.
  const std::string program_path = runnable_by(launch, given_program_path);
  const gid_t group = launch.user ? primary_group_of(*launch.user) : 0;
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps the pipe ends out of the program. The dup2 copies onto 0, 1 and 2 do not carry
  // the flag, so only those copies survive execve.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  child_ = ::fork();
  if (child_ < 0) throw std::runtime_error("fork failed");
  if (child_ == 0) {
    // The child leaves through _exit with distinct codes: 124 when a redirection file cannot be
    // opened, 125 when the change of user fails.
    reset_signals();
    ::umask(022);
    if (launch.input_is_null || !launch.stdin_path.empty()) {
      const char* path = launch.input_is_null ? "/dev/null" : launch.stdin_path.c_str();
      const int file = ::open(path, O_RDONLY);
      if (file < 0) ::_exit(124);
      ::dup2(file, 0);
    } else {
      ::dup2(in[0], 0);
    }
    // When stdout_path is set, the out pipe's write end is never duplicated and closes at exec, so
    // finish() reads end-of-file on it at once.
    if (launch.stdout_path.empty()) {
      ::dup2(out[1], 1);
    } else {
      const int flags = O_WRONLY | O_CREAT | (launch.stdout_appends ? O_APPEND : O_TRUNC);
      int file = ::open(launch.stdout_path.c_str(), flags, 0644);
      if (file < 0) ::_exit(124);
      ::dup2(file, 1);
    }
    ::dup2(err[1], 2);
    if (launch.file_size_limit) {
      // The soft and hard limits are the same value, so the program cannot raise them again.
      rlimit limit{*launch.file_size_limit, *launch.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (launch.address_space_limit) {
      rlimit limit{*launch.address_space_limit, *launch.address_space_limit};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    // These descriptors are closed after the dup2 calls, so a standard descriptor listed here
    // stays closed when the program starts.
    for (const int fd : launch.closed) ::close(fd);
    if (launch.open_files_limit) {
      rlimit limit{*launch.open_files_limit, *launch.open_files_limit};
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    // Under RLIMIT_FSIZE, a write past the limit raises SIGXFSZ, whose default action ends the
    // process. With the signal ignored, the write fails with EFBIG instead.
    if (launch.ignore_sigxfsz) ::signal(SIGXFSZ, SIG_IGN);
    // setgroups must come first and setgid before setuid, because once the user id is dropped the
    // process can no longer change its groups.
    if (launch.user) {
      ::setgroups(0, nullptr);
      if (::setgid(group) != 0 || ::setuid(*launch.user) != 0) ::_exit(125);
    }
    exec_program(directory, program_path, arguments, launch.environment);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // Closing the child's ends here lets the output pipes report end-of-file once every holder of
  // their write ends has closed them.
  stdin_ = in[1];
  // The parent feeds the input only as far as the pipe takes it, so that it goes on reading
  // the outputs while the program cannot take more input until its output is read.
  ::fcntl(stdin_, F_SETFL, ::fcntl(stdin_, F_GETFL) | O_NONBLOCK);
  stdout_ = out[0];
  stderr_ = err[0];
}

Started::~Started() {
  // finish() sets child_ to -1, so this kill and reap happen only for a program that was never
  // finished.
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  for (int fd : {stdin_, stdout_, stderr_}) {
    if (fd >= 0) ::close(fd);
  }
}

void Started::send_signal(int signal_number) {
  if (child_ > 0) ::kill(child_, signal_number);
}

Outcome Started::finish() {
  Outcome outcome;
  std::size_t written = 0;
  // When there is no piped input to give, the write end closes now so the program sees end-of-file
  // at once.
  if (launch_.input_is_null || !launch_.stdin_path.empty() || launch_.input.empty()) {
    ::close(stdin_);
    stdin_ = -1;
  }
  int open_outputs = 2;
  const auto deadline = Clock::now() + launch_.timeout;
  ::signal(SIGPIPE, SIG_IGN);
  while (open_outputs > 0 || stdin_ >= 0) {
    // Closed descriptors are stored as -1, which poll skips, so the array keeps three entries
    // throughout.
    pollfd fds[3] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}, {stdin_, POLLOUT, 0}};
    // The deadline is checked once per pass, and the 100 ms poll timeout bounds how late a timeout
    // is noticed.
    if (Clock::now() > deadline) {
      ::kill(child_, SIGKILL);
      break;
    }
    if (::poll(fds, 3, 100) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      // Each ready pipe gets one read of at most 65536 bytes per pass. A pipe with more data
      // waiting is ready again on the next poll.
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? outcome.out : outcome.err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        (i == 0 ? stdout_ : stderr_) = -1;
        // End-of-file, or any read error other than EINTR, retires that pipe.
        --open_outputs;
      }
    }
    if (stdin_ >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      // Each write resumes where the last one stopped. A partial write on the nonblocking pipe
      // only advances `written`.
      ssize_t n = ::write(stdin_, launch_.input.data() + written, launch_.input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // EAGAIN and EINTR are retried on the next pass. Any other error, such as EPIPE after the
      // program has gone, or the last byte written, closes the pipe so the program sees
      // end-of-file.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == launch_.input.size()) {
        ::close(stdin_);
        stdin_ = -1;
      }
    }
  }
  // After a timeout break, descriptors still open are closed here. std::exchange leaves each one
  // at -1, so the destructor does not close it again.
  for (int* fd : {&stdout_, &stderr_, &stdin_}) {
    if (*fd >= 0) ::close(std::exchange(*fd, -1));
  }
  int wait_status = 0;
  ::waitpid(child_, &wait_status, 0);
  child_ = -1;
  set_status(outcome, wait_status);
  return outcome;
}

Outcome run(const std::string& directory, const std::string& program_path,
            const std::vector<std::string>& arguments, const Launch& launch) {
  return Started(directory, program_path, arguments, launch).finish();
}

Outcome by_name::run(const Scratch& directory, const std::string& program_name,
                     const std::vector<std::string>& arguments, const Launch& launch) {
  return jxtest::run(directory.path(), program(program_name), arguments, launch);
}

std::string process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name sits in parentheses and may itself contain ')' or spaces, so the last ')'
  // marks its end. For "42 (a) b) S 1", the letter after ") " is "S".
  const std::size_t end_of_name = line.rfind(')');
  // A vanished process leaves the line empty, so "" is returned.
  if (end_of_name == std::string::npos || end_of_name + 2 >= line.size()) return "";
  return line.substr(end_of_name + 2, 1);
}

int open_fifo_writer(const std::string& path, std::chrono::milliseconds timeout) {
  int fd = -1;
  poll_until(
      [&] {
        // A nonblocking write-only open of a fifo fails with ENXIO while no process has the fifo
        // open for reading. Only that error keeps the attempts going.
        fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return fd >= 0 || errno != ENXIO;
      },
      timeout);
  return fd;
}

namespace {

// Waits for the program and ends the same way: the same exit status, or the same signal.
[[noreturn]] void pass_on_end_of(pid_t program) {
  int wait_status = 0;
  while (::waitpid(program, &wait_status, 0) < 0) {
    if (errno != EINTR) ::_exit(125);
  }
  // Re-raising the signal with its default action makes this process end the way the program did.
  // RLIMIT_CORE is 0 here, so no core file is written. If raise returns, WIFEXITED is false and
  // the exit code is 125.
  if (WIFSIGNALED(wait_status)) {
    ::signal(WTERMSIG(wait_status), SIG_DFL);
    ::raise(WTERMSIG(wait_status));
  }
  ::_exit(WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 125);
}

// Makes the program's own process group the terminal's foreground group, then runs it.
[[noreturn]] void exec_in_foreground(int slave, const std::string& directory,
                                     const std::string& program_path,
                                     const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& environment) {
  ::setpgid(0, 0);
  ::signal(SIGTTOU, SIG_IGN);
  ::tcsetpgrp(slave, ::getpid());
  ::signal(SIGTTOU, SIG_DFL);
  ::dup2(slave, 0);
  ::dup2(slave, 1);
  ::dup2(slave, 2);
  if (slave > 2) ::close(slave);
  exec_program(directory, program_path, arguments, environment);
}

}  // namespace

Terminal::Terminal(const std::string& directory, const std::string& program_path,
                   const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment) {
  int slave = -1;
  if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  // The program is a grandchild, so the session leader writes its pid through this pipe.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  child_ = ::fork();
  if (child_ < 0) throw std::runtime_error("fork failed");
  if (child_ == 0) {
    // A session leader's own process group is orphaned, and the kernel discards job-control
    // stops there, so the program runs one level below.
    reset_signals();
    ::close(master_);
    ::close(report[0]);
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    // Core files are turned off because pass_on_end_of re-raises the program's fatal signal in
    // this process.
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    pid_t program = ::fork();
    // The grandchild becomes its own process group and then the terminal's foreground group.
    // SIGTTOU is ignored around tcsetpgrp because a background process calling it would otherwise
    // be stopped.
    if (program == 0) exec_in_foreground(slave, directory, program_path, arguments, environment);
    ::close(slave);
    // The value written is the grandchild's pid, or -1 if fork failed, which the parent rejects.
    ssize_t ignored = ::write(report[1], &program, sizeof program);
    (void)ignored;
    ::close(report[1]);
    pass_on_end_of(program);
  }
  ::close(slave);
  ::close(report[1]);
  // A leader that dies before reporting makes the read return 0, and the check below then throws.
  ssize_t n = -1;
  do {
    n = ::read(report[0], &program_, sizeof program_);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  // Packet mode prefixes every read from the master with a status byte. The FD_CLOEXEC set just
  // above keeps the master out of programs started later.
  int packet_mode = 1;
  ::ioctl(master_, TIOCPKT, &packet_mode);
  // A constructor that throws runs no destructor, so the leader is reaped and the master closed
  // here.
  if (n != static_cast<ssize_t>(sizeof program_) || program_ <= 0) {
    ::waitpid(child_, nullptr, 0);
    ::close(master_);
    throw std::runtime_error("the program could not be started");
  }
}

Terminal::~Terminal() {
  if (child_ > 0) {
    // The program is killed as well, because killing the leader alone would leave the grandchild
    // running. Only the leader is this process's child to reap.
    if (program_ > 0) ::kill(program_, SIGKILL);
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
}

void Terminal::drain(std::chrono::milliseconds wait) {
  pollfd fd{master_, POLLIN, 0};
  if (::poll(&fd, 1, static_cast<int>(wait.count())) <= 0) return;
  char buffer[4096];
  ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n <= 0) return;
  // A leading TIOCPKT_DATA byte means the rest of the read is output. Any other leading byte is a
  // set of flag bits with no data, such as TIOCPKT_STOP after a typed Ctrl-S.
  if (buffer[0] == TIOCPKT_DATA) {
    // n - 1 skips the status byte: a read of 6 bytes appends 5.
    output_.append(buffer + 1, static_cast<std::size_t>(n - 1));
  } else {
    flow_reports_ |= buffer[0];
  }
}

bool Terminal::wait_for_flow_report(int report, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // A report that arrived during an earlier drain already satisfies this wait.
  while ((flow_reports_ & report) == 0) {
    if (Clock::now() > deadline) return false;
    drain(std::chrono::milliseconds(10));
  }
  // Clearing the bit means a second wait for the same report needs a new report.
  flow_reports_ &= ~report;
  return true;
}

bool Terminal::type_and_wait_until_taken(const std::string& text,
                                         std::chrono::milliseconds timeout) {
  // Old reports are dropped so that a stop or start from before this text cannot satisfy the
  // waits.
  flow_reports_ = 0;
  type(text + "\x13");  // Ctrl-S: stop output
  if (!wait_for_flow_report(TIOCPKT_STOP, timeout)) return false;
  type("\x11");  // Ctrl-Q: start it again
  return wait_for_flow_report(TIOCPKT_START, timeout);
}

bool Terminal::wait_for(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // The search covers all output gathered so far, so text that appeared before this call matches
  // at once.
  while (output_.find(text) == std::string::npos) {
    if (Clock::now() > deadline) return false;
    drain(std::chrono::milliseconds(20));
  }
  return true;
}

bool Terminal::echo_is_on() const {
  termios attributes{};
  ::tcgetattr(master_, &attributes);
  return (attributes.c_lflag & ECHO) != 0;
}

bool Terminal::wait_for_echo(bool on, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (echo_is_on() != on) {
    if (Clock::now() > deadline) return false;
    drain(std::chrono::milliseconds(10));
  }
  return true;
}

void Terminal::type(const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(master_, text.data() + written, text.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
}

void Terminal::send_signal(int signal_number) {
  // The signal goes to the program, not the leader. The check on child_ stops signals once
  // finish() has reaped the leader.
  if (child_ > 0) ::kill(program_, signal_number);
}

bool Terminal::is_stopped() const {
  // A process that no longer exists reads as not stopped.
  return process_state(program_) == "T";
}

bool Terminal::wait_for_stopped(bool stopped, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (is_stopped() != stopped) {
    if (Clock::now() > deadline) return false;
    drain(std::chrono::milliseconds(10));
  }
  return true;
}

Outcome Terminal::finish(std::chrono::milliseconds timeout) {
  Outcome outcome;
  const auto deadline = Clock::now() + timeout;
  int wait_status = 0;
  for (;;) {
    // Draining on every round keeps the program from blocking on a full terminal while this waits.
    drain(std::chrono::milliseconds(20));
    // The leader's status mirrors the program's exit status or fatal signal through
    // pass_on_end_of.
    pid_t done = ::waitpid(child_, &wait_status, WNOHANG);
    if (done == child_) break;
    // On timeout only the program is killed. The leader then ends by the same SIGKILL and the
    // blocking waitpid reaps it.
    if (Clock::now() > deadline) {
      ::kill(program_, SIGKILL);
      ::waitpid(child_, &wait_status, 0);
      break;
    }
  }
  child_ = -1;
  program_ = -1;
  // Up to 50 further short reads, about 250 ms when nothing is left, collect output still queued
  // after the leader ended.
  for (int i = 0; i < 50; ++i) drain(std::chrono::milliseconds(5));
  set_status(outcome, wait_status);
  // The terminal carries standard output and error together, so everything lands in out and err
  // stays empty.
  outcome.out = output_;
  return outcome;
}

}  // namespace jxtest
