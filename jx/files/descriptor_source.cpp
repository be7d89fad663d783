/*
 * Reads a stream's input from an open descriptor into scattered buffers. For a regular file, the
 * constructor records the bytes left after the current position. That count lets read tell a file
 * that ended short, and lets read_tail fetch the last bytes without moving the position. For other
 * inputs, enable_waking makes an eventfd; wake() then ends a wait in wait_for_input with an
 * Interrupted error. Before enable_waking, wake does nothing.
 */
#include "files/descriptor_source.h"

#include <limits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "files/giving_way.h"

namespace jx {
namespace {

// The parts as the system takes them, at most as many as one call takes.
std::vector<iovec> system_parts(Parts parts) {
  std::vector<iovec> system;
  // IOV_MAX caps the buffers one readv takes; the rest go to the next loop in read.
  system.reserve(std::min<std::size_t>(parts.size(), IOV_MAX));
  for (std::span<std::uint8_t> part : parts.first(std::min<std::size_t>(parts.size(), IOV_MAX))) {
    system.push_back({part.data(), part.size()});
  }
  return system;
}

}  // namespace

DescriptorSource::DescriptorSource(File& file, DirectorySync* directories)
    : file_(file), directories_(directories) {
  struct stat info;
  if (::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  auto at = file.position();
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // A failed position or one past the size (the file shrank) leaves bytes_left_ empty, as for a
  // pipe.
  if (at && *at <= size) bytes_left_ = size - *at;
}

Status DescriptorSource::enable_waking() {
  // A regular file never makes a read wait for input.
  if (bytes_left_ || wake_.is_open()) return Success{};
  auto made = giving_way(directories_, []() -> Result<File> {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return Error::os(errno);
    return File(fd);
  });
  if (!made) return made.error();
  wake_ = std::move(*made);
  return Success{};
}

void DescriptorSource::wake() {
  if (!wake_.is_open()) return;
  const std::uint64_t one = 1;
  // A full counter already wakes every wait.
  static_cast<void>(::write(wake_.fd(), &one, sizeof one));
}

Status DescriptorSource::wait_for_input() {
  pollfd waits[2] = {{file_.fd(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
  const nfds_t count = wake_.is_open() ? 2 : 1;
  for (;;) {
    if (::poll(waits, count, -1) < 0) {
      if (errno == EINTR) continue;
      return Error::os(errno);
    }
    // The wake is checked before the input, so a stop wins even when data is ready.
    if (count == 2 && waits[1].revents != 0) {
      return Error::simple(ErrorKind::Interrupted, "the stream was stopped");
    }
    // POLLHUP and POLLERR also set revents, so the following readv reports the end or the error.
    if (waits[0].revents != 0) return Success{};
  }
}

Result<std::size_t> DescriptorSource::read(Parts parts) {
  std::vector<std::span<std::uint8_t>> left(parts.begin(), parts.end());
  Parts rest = left;
  std::size_t filled = 0;
  while (!rest.empty()) {
    // Waiting before each readv lets a wake stop even a read from a pipe that never delivers.
    if (wake_.is_open()) JX_TRY(wait_for_input());
    const std::vector<iovec> system = system_parts(rest);
    const ssize_t n = ::readv(file_.fd(), system.data(), static_cast<int>(system.size()));
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
      // For example, parts of 4 and 8 bytes with n = 6 leave the last 6 bytes of the second part.
      rest = unfilled(rest, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) {
      // For example, a file of 100 bytes that gives 60 and then end-of-file has shrunk, so
      // ended_short_ is true.
      ended_short_ = bytes_left_ && *bytes_left_ > filled;
      break;
    }
    if (errno == EINTR) continue;
    // An input left non-blocking by whoever opened it: wait for it as for any other.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      JX_TRY(wait_for_input());
      continue;
    }
    return Error::os(errno);
  }
  // The minimum keeps the count from wrapping when the file gave more than its recorded size.
  if (bytes_left_) *bytes_left_ -= std::min<std::uint64_t>(*bytes_left_, filled);
  return filled;
}

bool DescriptorSource::read_tail(std::span<std::uint8_t> tail) {
  if (!bytes_left_ || *bytes_left_ < tail.size()) return false;
  auto at = file_.position();
  if (!at) return false;
  // With position 1000, 500 bytes left and a 16-byte tail, pread reads offsets 1484–1499 and
  // leaves the position unchanged.
  const auto tail_at = static_cast<off_t>(*at + *bytes_left_ - tail.size());
  return ::pread(file_.fd(), tail.data(), tail.size(), tail_at) ==
         static_cast<ssize_t>(tail.size());
}

}  // namespace jx
