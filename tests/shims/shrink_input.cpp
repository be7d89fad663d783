// Preloaded into a program, cuts the file named by JX_SHRINK_FILE down to JX_SHRINK_TO bytes
// right after the program's first read from it, as a file cut short by another program while
// it is being read.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool is_the_file(int fd, const char* path) {
  struct stat opened, named;
  return fstat(fd, &opened) == 0 && stat(path, &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

bool cut = false;

// Cuts the file once, after the first read that took bytes from it.
void cut_after(int fd, ssize_t n) {
  const char* path = getenv("JX_SHRINK_FILE");
  const char* to = getenv("JX_SHRINK_TO");
  if (cut || n <= 0 || path == nullptr || to == nullptr || !is_the_file(fd, path)) return;
  cut = true;
  const int saved = errno;
  if (truncate(path, static_cast<off_t>(strtoll(to, nullptr, 10))) != 0) {
    // the test sees the file whole
  }
  errno = saved;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
  using ReadFunction = ssize_t (*)(int, void*, size_t);
  static const auto next = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
  const ssize_t n = next(fd, buffer, size);
  cut_after(fd, n);
  return n;
}

extern "C" ssize_t readv(int fd, const struct iovec* parts, int count) {
  using ReadvFunction = ssize_t (*)(int, const struct iovec*, int);
  static const auto next = reinterpret_cast<ReadvFunction>(dlsym(RTLD_NEXT, "readv"));
  const ssize_t n = next(fd, parts, count);
  cut_after(fd, n);
  return n;
}
