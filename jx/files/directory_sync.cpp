/*
 * Keeps duplicated descriptors of directories whose flush is put off, matched by device and inode
 * so that each directory is held once. One mutex guards the held list and the first failure. add()
 * duplicates the caller's descriptor, flushing the oldest held directory when the list is full.
 * give_way() and flush() both drain the list, and flush() also hands back the stored failure and
 * clears it.
 */
#include "jx/directory_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace jx {

// A directory kept open for its flush, known by its identity.
struct DirectorySync::Held {
  File directory;
  dev_t device;
  ino_t inode;
};

Status flush_directory(const File& directory) {
  if (::fsync(directory.fd()) == 0) return Success{};
  // A descriptor opened with O_PATH gives EBADF, and a file system that cannot flush directories
  // gives EINVAL; both count as done.
  if (errno == EBADF || errno == EINVAL) return Success{};
  return Error::os(errno);
}

DirectorySync::DirectorySync() = default;

DirectorySync::~DirectorySync() {
  // The status is dropped here, so only an earlier flush() reports a failure.
  static_cast<void>(flush());
}

void DirectorySync::add(const File& directory) {
  struct stat info;
  std::lock_guard lock(mutex_);
  // Without its identity the directory cannot be matched, so it is flushed at once.
  if (::fstat(directory.fd(), &info) != 0) return flush_one(directory);
  const auto same = [&](const Held& held) {
    return held.device == info.st_dev && held.inode == info.st_ino;
  };
  if (std::any_of(held_.begin(), held_.end(), same)) return;
  // A copy of the descriptor is held because the caller's File may close once add() returns.
  const int copy = ::fcntl(directory.fd(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return flush_one(directory);
  // With four held, a fifth directory makes the first one added be flushed and dropped.
  if (held_.size() == kMostHeld) {
    flush_one(held_.front().directory);
    held_.erase(held_.begin());
  }
  held_.push_back({File(copy), info.st_dev, info.st_ino});
}

bool DirectorySync::give_way() {
  std::lock_guard lock(mutex_);
  if (held_.empty()) return false;
  flush_held();
  return true;
}

Status DirectorySync::flush() {
  std::lock_guard lock(mutex_);
  flush_held();
  // The failure is cleared, so the next flush() reports only failures met after this one.
  std::optional<Error> failure = std::exchange(failure_, std::nullopt);
  if (failure) return *failure;
  return Success{};
}

void DirectorySync::flush_one(const File& directory) {
  if (auto flushed = flush_directory(directory); !flushed && !failure_) {
    failure_ = flushed.error();
  }
}

void DirectorySync::flush_held() {
  for (const Held& held : held_) flush_one(held.directory);
  held_.clear();
}

}  // namespace jx
