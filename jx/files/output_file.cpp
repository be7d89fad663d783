#include "files/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

namespace jx {
namespace {

std::string temporary_name(std::string base, unsigned attempt) {
  if (base.size() > 200) base.resize(200);
  return "." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
}

// The directory, readable so that it can be flushed, or only for lookups when it cannot be
// read.
Result<File> open_directory(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error::os(errno);
  return File(fd);
}

std::string proc_path(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

bool same_file(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Only a file that can be named through /proc later is worth creating without a name.
bool can_be_named_later(int fd) {
  struct stat opened, through_proc;
  return ::fstat(fd, &opened) == 0 && ::stat(proc_path(fd).c_str(), &through_proc) == 0 &&
         same_file(opened, through_proc);
}

// A file without a name in the directory; nullopt where the file system cannot make one.
Result<std::optional<File>> create_unnamed(int directory, mode_t mode) {
  int fd = ::openat(directory, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      return std::optional<File>();
    }
    return Error::os(errno);
  }
  File file(fd);
  if (!can_be_named_later(fd)) return std::optional<File>();
  return std::optional<File>(std::move(file));
}

}  // namespace

Result<OutputFile> OutputFile::create(const std::string& target, mode_t mode, bool exact_mode,
                                      TemporaryNames* names) {
  PathParts parts = split_path(target);
  auto directory = open_directory(parts.directory);
  if (!directory) return directory.error();
  auto unnamed = create_unnamed(directory->fd(), mode);
  if (!unnamed) return unnamed.error();
  OutputFile output(std::move(*directory), std::move(parts.name), names, File());
  if (*unnamed) {
    output.file_ = std::move(**unnamed);
  } else {
    JX_TRY(output.create_named(mode));
  }
  if (exact_mode && ::fchmod(output.file_.fd(), mode) != 0) return Error::os(errno);
  return output;
}

OutputFile::OutputFile(File directory, std::string name, TemporaryNames* names, File file)
    : directory_(std::move(directory)),
      name_(std::move(name)),
      names_(names),
      file_(std::move(file)) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : directory_(std::move(other.directory_)),
      name_(std::move(other.name_)),
      temporary_(std::move(other.temporary_)),
      names_(other.names_),
      ticket_(other.ticket_),
      file_(std::move(other.file_)),
      committed_(std::exchange(other.committed_, true)) {
  other.temporary_.clear();
}

OutputFile::~OutputFile() {
  discard();
}

// Between begin() and end() only the name is made, so that a signal's clean-up waiting on
// them never waits on this thread for long, nor for a lock it holds.
template <class Make>
Status OutputFile::make_temporary_name(Make make) {
  for (unsigned attempt = 0;; ++attempt) {
    std::string temporary = temporary_name(name_, attempt);
    const std::size_t ticket = names_ != nullptr ? names_->begin(directory_.fd(), temporary) : 0;
    const int result = make(temporary);
    const int code = result < 0 ? errno : 0;
    if (names_ != nullptr) names_->end(ticket, result >= 0);
    if (result >= 0) {
      temporary_ = std::move(temporary);
      ticket_ = ticket;
      return Success{};
    }
    if (code != EEXIST || attempt >= 1000) return Error::os(code);
  }
}

Status OutputFile::create_named(mode_t mode) {
  int fd = -1;
  JX_TRY(make_temporary_name([&](const std::string& temporary) {
    fd = ::openat(directory_.fd(), temporary.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    return fd;
  }));
  file_ = File(fd);
  return Success{};
}

void OutputFile::forget_temporary() {
  if (names_ != nullptr && !temporary_.empty()) names_->forget(ticket_);
  temporary_.clear();
}

// The temporary name goes before it is forgotten, and both before the directory closes.
void OutputFile::discard() {
  if (committed_) return;
  committed_ = true;
  file_.close();
  if (!temporary_.empty()) ::unlinkat(directory_.fd(), temporary_.c_str(), 0);
  forget_temporary();
}

Status OutputFile::commit(IfExists if_exists, DirectorySync* directories) {
  if (::fdatasync(file_.fd()) != 0) {
    int code = errno;
    discard();
    return Error::os(code);
  }
  Status named = temporary_.empty() ? link_unnamed(if_exists) : rename_temporary(if_exists);
  if (!named) {
    discard();
    return named;
  }
  committed_ = true;
  forget_temporary();
  file_.close();
  if (directories == nullptr) return flush_directory(directory_);
  directories->add(directory_);
  return Success{};
}

Status OutputFile::link_unnamed(IfExists if_exists) {
  const std::string source = proc_path(file_.fd());
  const int directory = directory_.fd();
  if (if_exists == IfExists::Refuse) {
    if (::linkat(AT_FDCWD, source.c_str(), directory, name_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return Error::os(errno);
    }
    return Success{};
  }
  // A replacement takes a temporary name first, so that the old file goes in one step.
  JX_TRY(make_temporary_name([&](const std::string& temporary) {
    return ::linkat(AT_FDCWD, source.c_str(), directory, temporary.c_str(), AT_SYMLINK_FOLLOW);
  }));
  return rename_temporary(IfExists::Replace);
}

Status OutputFile::rename_temporary(IfExists if_exists) {
  const int directory = directory_.fd();
  const char* from = temporary_.c_str();
  const char* to = name_.c_str();
  if (if_exists == IfExists::Replace) {
    if (::renameat(directory, from, directory, to) != 0) return Error::os(errno);
    return Success{};
  }
  if (::renameat2(directory, from, directory, to, RENAME_NOREPLACE) == 0) return Success{};
  if (errno != EINVAL && errno != ENOSYS) return Error::os(errno);
  // File systems without renameat2: a hard link also refuses an existing name.
  if (::linkat(directory, from, directory, to, 0) != 0) return Error::os(errno);
  // The data now stand under their real name; a temporary name that cannot be removed is
  // only a second name for them, so it does not fail the write.
  ::unlinkat(directory, from, 0);
  return Success{};
}

}  // namespace jx
