#include "jx/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "pending_name.h"

namespace jx {
namespace {

std::string directory_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string temporary_name(std::string base, unsigned attempt) {
  if (base.size() > 200) base.resize(200);
  return "." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
}

// The directory, readable so that it can be flushed, or only for lookups when it cannot be
// read.
Result<File> open_directory(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return IoError::os(errno);
  return File(fd);
}

std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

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
    return IoError::os(errno);
  }
  File file(fd);
  if (!can_be_named_later(fd)) return std::optional<File>();
  return std::optional<File>(std::move(file));
}

// Notes `name` in the directory for the signal cleanup and makes it with `make`, a system
// call that returns -1 when it fails, all in one naming section; a name not made is
// forgotten. Gives the call's result, and sets `code` to its errno (0 when it succeeded).
// Nothing here allocates: a cleanup may be waiting for the section to end.
template <class Make>
int make_noted_name(int directory, const std::string& name, int& pending, int& code, Make make) {
  const NamingSection section;
  pending = note_pending_name(directory, name);
  const int result = make();
  code = result < 0 ? errno : 0;
  if (result < 0) forget_pending_name(pending);
  return result;
}

// A file under a fresh temporary name in the directory, noted for the signal cleanup before
// it exists so that no moment leaves it unnoted.
Result<File> create_named(int directory, const std::string& base, mode_t mode,
                          std::string& temporary, int& pending) {
  for (unsigned attempt = 0;; ++attempt) {
    temporary = temporary_name(base, attempt);
    int code = 0;
    const int fd = make_noted_name(directory, temporary, pending, code, [&] {
      return ::openat(directory, temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    });
    if (fd >= 0) return File(fd);
    if (code != EEXIST || attempt >= 1000) return IoError::os(code);
  }
}

}  // namespace

Result<OutputFile> OutputFile::create(const std::string& target, mode_t mode, bool exact_mode) {
  auto directory = open_directory(directory_of(target));
  if (!directory) return directory.error();
  const int directory_fd = directory->fd();
  std::string base = base_of(target);
  std::string temporary;
  int pending = -1;
  auto unnamed = create_unnamed(directory_fd, mode);
  if (!unnamed) return unnamed.error();
  File file;
  if (*unnamed) {
    file = std::move(**unnamed);
  } else {
    auto named = create_named(directory_fd, base, mode, temporary, pending);
    if (!named) return named.error();
    file = std::move(*named);
  }
  OutputFile output(std::move(*directory), std::move(base), std::move(temporary), pending,
                    std::move(file));
  if (exact_mode && ::fchmod(output.file_.fd(), mode) != 0) return IoError::os(errno);
  return output;
}

OutputFile::OutputFile(File directory, std::string name, std::string temporary, int pending,
                       File file)
    : directory_(std::move(directory)),
      name_(std::move(name)),
      temporary_(std::move(temporary)),
      pending_(pending),
      file_(std::move(file)) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : directory_(std::move(other.directory_)),
      name_(std::move(other.name_)),
      temporary_(std::move(other.temporary_)),
      pending_(std::exchange(other.pending_, -1)),
      file_(std::move(other.file_)),
      committed_(std::exchange(other.committed_, true)) {}

OutputFile::~OutputFile() { discard(); }

// The temporary name goes before the cleanup forgets it, and both before the directory closes.
void OutputFile::discard() {
  if (committed_) return;
  committed_ = true;
  file_.close();
  if (!temporary_.empty()) ::unlinkat(directory_.fd(), temporary_.c_str(), 0);
  forget_pending_name(pending_);
}

Status OutputFile::commit(bool replace, DirectorySync* directories) {
  if (::fdatasync(file_.fd()) != 0) {
    int code = errno;
    discard();
    return IoError::os(code);
  }
  Status named = temporary_.empty() ? link_unnamed(replace) : rename_temporary(replace);
  if (!named) {
    discard();
    return named;
  }
  committed_ = true;
  forget_pending_name(pending_);
  file_.close();
  if (directories == nullptr) return flush_directory(directory_);
  directories->add(directory_);
  return Done{};
}

Status OutputFile::link_unnamed(bool replace) {
  const std::string source = proc_path(file_.fd());
  const int directory = directory_.fd();
  if (!replace) {
    if (::linkat(AT_FDCWD, source.c_str(), directory, name_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return IoError::os(errno);
    }
    return Done{};
  }
  // A replacement takes a temporary name first, so that the old file goes in one step.
  for (unsigned attempt = 0;; ++attempt) {
    std::string temporary = temporary_name(name_, attempt);
    int code = 0;
    make_noted_name(directory, temporary, pending_, code, [&] {
      return ::linkat(AT_FDCWD, source.c_str(), directory, temporary.c_str(), AT_SYMLINK_FOLLOW);
    });
    if (code == 0) {
      temporary_ = std::move(temporary);
      break;
    }
    if (code != EEXIST || attempt >= 1000) return IoError::os(code);
  }
  return rename_temporary(true);
}

Status OutputFile::rename_temporary(bool replace) {
  const int directory = directory_.fd();
  const char* from = temporary_.c_str();
  const char* to = name_.c_str();
  if (replace) {
    if (::renameat(directory, from, directory, to) != 0) return IoError::os(errno);
    return Done{};
  }
  if (::renameat2(directory, from, directory, to, RENAME_NOREPLACE) == 0) return Done{};
  if (errno != EINVAL && errno != ENOSYS) return IoError::os(errno);
  // File systems without renameat2: a hard link also refuses an existing name.
  if (::linkat(directory, from, directory, to, 0) != 0) return IoError::os(errno);
  // The data now stand under their real name; a temporary name that cannot be removed is
  // only a second name for them, so it does not fail the write.
  ::unlinkat(directory, from, 0);
  return Done{};
}

}  // namespace jx
