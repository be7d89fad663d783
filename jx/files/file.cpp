/*
 * Owns one POSIX descriptor, with -1 meaning none. A move passes the descriptor on and leaves -1
 * behind, so that only one File closes it. Opens, reads and writes retry when a signal interrupts
 * them. read_some makes one read, read_full repeats it until the buffer is full or the input ends,
 * and read_exact turns a short fill into UnexpectedEof. Seeks and path helpers sit alongside.
 */
#include "jx/file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace jx {

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The self-move guard keeps the descriptor from being closed and then taken back as -1.
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File::~File() {
  close();
}

void File::close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

namespace {
Result<File> open_with(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Error::os(errno);
  return File(fd);
}
}  // namespace

Result<File> File::open_read(const std::string& path) {
  return open_with(path, O_RDONLY | O_CLOEXEC);
}

Result<File> File::open_read_without_waiting(const std::string& path) {
  return open_with(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

Status File::wait_for_input() {
  struct stat info;
  if (::fstat(fd_, &info) != 0) return Error::os(errno);
  // A fifo opened before its writer reads as ended: wait until a writer has come, which
  // shows as bytes to read or as the writer gone again.
  if (S_ISFIFO(info.st_mode)) {
    // The timeout of -1 waits without limit.
    pollfd ready{fd_, POLLIN, 0};
    while (::poll(&ready, 1, -1) < 0) {
      if (errno != EINTR) return Error::os(errno);
    }
  }
  // O_NONBLOCK, as open_read_without_waiting sets it, is cleared so that later reads wait for
  // input.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return Error::os(errno);
  return Success{};
}

Result<std::size_t> File::read_some(std::span<std::uint8_t> buffer) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return Error::os(errno);
  }
}

Result<std::size_t> File::read_full(std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    auto n = read_some(buffer.subspan(filled));
    if (!n) return n.error();
    // A read of 0 means the input ended, so the count returned can be less than the buffer's size.
    if (n.value() == 0) break;
    filled += n.value();
  }
  return filled;
}

Status File::read_exact(std::span<std::uint8_t> buffer) {
  auto n = read_full(buffer);
  if (!n) return n.error();
  if (n.value() < buffer.size()) {
    return Error::simple(ErrorKind::UnexpectedEof, "failed to fill whole buffer");
  }
  return Success{};
}

Status File::write_all(std::span<const std::uint8_t> bytes) {
  return jx::write_all(fd_, bytes);
}

// An output left non-blocking by whoever opened it is waited for until it takes more.
Status write_all(int fd, std::span<const std::uint8_t> bytes, std::uint64_t& written) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // An output that is not ready is polled for room and the write is retried, also when the
      // poll itself is interrupted.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd ready{fd, POLLOUT, 0};
        if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return Error::os(errno);
    }
    // Without this check, a write that takes nothing would loop for ever.
    if (n == 0) return Error::simple(ErrorKind::WriteZero, "failed to write whole buffer");
    // The count is added to the caller's total and is kept across partial writes, so after a
    // failure it tells how much went out.
    written += static_cast<std::size_t>(n);
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return Success{};
}

Status write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::uint64_t written = 0;
  return write_all(fd, bytes, written);
}

namespace {
Result<std::uint64_t> seek(int fd, off_t offset, int whence) {
  off_t at = ::lseek(fd, offset, whence);
  if (at < 0) return Error::os(errno);
  return static_cast<std::uint64_t>(at);
}
}  // namespace

Result<std::uint64_t> File::seek_set(std::uint64_t offset) {
  return seek(fd_, static_cast<off_t>(offset), SEEK_SET);
}
Result<std::uint64_t> File::seek_end() {
  return seek(fd_, 0, SEEK_END);
}
Result<std::uint64_t> File::position() {
  return seek(fd_, 0, SEEK_CUR);
}

bool path_exists(const std::string& path) {
  struct stat info;
  // lstat does not follow the link, so a dangling symlink counts as existing.
  return ::lstat(path.c_str(), &info) == 0;
}

PathParts split_path(const std::string& path) {
  // For example, "a/b" gives {"a","b"}, "/x" gives {"/","x"}, "x" gives {".","x"} and "d/" gives
  // {"d",""}.
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace jx
