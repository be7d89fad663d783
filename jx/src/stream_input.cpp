/*
 * Reads a stream's input in whole runs through readv over a list of memory parts, and tracks how
 * many bytes are left when the input is a regular file. The constructor takes that count from
 * fstat and the current position. enable_waking opens an eventfd only when no count is known, and
 * wake writes to it from another thread. read_full waits in wait_for_input before each readv once
 * waking is on, moves past filled bytes with skip, and stops at the end of input, recording
 * whether a regular file ended early.
 */
#include "stream_input.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <climits>

#include <algorithm>
#include <cerrno>

namespace jx {
namespace {

// The parts after the first `done` bytes, the first of them cut short where they fall.
std::span<iovec> skip(std::span<iovec> parts, std::size_t done) {
  // Whole parts already filled are dropped; for parts of 10 and 20 bytes with done 15, the second
  // part is left starting 5 bytes in, with 15 bytes to go.
  while (!parts.empty() && done >= parts.front().iov_len) {
    done -= parts.front().iov_len;
    parts = parts.subspan(1);
  }
  if (!parts.empty()) {
    parts.front().iov_base = static_cast<std::uint8_t*>(parts.front().iov_base) + done;
    parts.front().iov_len -= done;
  }
  return parts;
}

}  // namespace

StreamInput::StreamInput(File& file) : file_(file) {
  struct stat info;
  // A failed fstat or anything but a regular file leaves bytes_left_ empty, so reads are treated
  // as those of a pipe.
  if (::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  auto at = file.position();
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // An unknown position, or one already past the size, leaves the count unknown rather than
  // letting it wrap.
  if (at && *at <= size) bytes_left_ = size - *at;
}

Status StreamInput::enable_waking() {
  // A regular file never makes a read wait for input.
  if (bytes_left_ || wake_.is_open()) return Done{};
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return IoError::os(errno);
  wake_ = File(fd);
  return Done{};
}

void StreamInput::wake() {
  if (!wake_.is_open()) return;
  const std::uint64_t one = 1;
  // A full counter already wakes every wait.
  static_cast<void>(::write(wake_.fd(), &one, sizeof one));
}

Status StreamInput::wait_for_input() {
  pollfd waits[2] = {{file_.fd(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
  const nfds_t count = wake_.is_open() ? 2 : 1;
  for (;;) {
    if (::poll(waits, count, -1) < 0) {
      if (errno == EINTR) continue;
      return IoError::os(errno);
    }
    // The wake-up is checked before the input, so a stop wins even when input is ready at the same
    // time.
    if (count == 2 && waits[1].revents != 0) {
      return IoError::simple(ErrorKind::Interrupted, "the stream was stopped");
    }
    if (waits[0].revents != 0) return Done{};
  }
}

Result<std::size_t> StreamInput::read_full(std::span<std::uint8_t> buffer) {
  iovec whole{buffer.data(), buffer.size()};
  return read_full(std::span(&whole, 1));
}

Result<std::size_t> StreamInput::read_full(std::span<iovec> parts) {
  std::size_t filled = 0;
  while (!parts.empty()) {
    if (wake_.is_open()) JX_TRY(wait_for_input());
    // readv takes at most IOV_MAX parts; the loop reads the rest in later calls.
    const auto count = static_cast<int>(std::min<std::size_t>(parts.size(), IOV_MAX));
    const ssize_t n = ::readv(file_.fd(), parts.data(), count);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
      parts = skip(parts, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) {
      // Only a known count can show a short end: the file ended before the bytes it had when the
      // stream began.
      ended_short_ = bytes_left_ && *bytes_left_ > filled;
      break;
    }
    if (errno == EINTR) continue;
    // An input left non-blocking by whoever opened it: wait for it as for any other.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      JX_TRY(wait_for_input());
      continue;
    }
    return IoError::os(errno);
  }
  // The min keeps the count from wrapping when a file grew and gave more bytes than counted.
  if (bytes_left_) *bytes_left_ -= std::min<std::uint64_t>(*bytes_left_, filled);
  return filled;
}

}  // namespace jx
