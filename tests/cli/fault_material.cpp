/*
 * Builds the starting files that the fault tests share, and gives them ways to feed a fifo, watch
 * a running program's output grow, and launch with temporary names forced. material() runs jxkey
 * and then jxenc once, so the key and the two streams it holds always belong together. feed and
 * wait_for_output are used as a pair. A test writes part of a program's input into a fifo, then
 * polls the program's open descriptors under /proc until its regular output file in a given
 * directory reaches a size. At that point the test can act on a program that is known to be inside
 * the file.
 */
#include "fault_material.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#ifndef JX_RECORD_CALLS_SHIM
#error "JX_RECORD_CALLS_SHIM names the preloaded library that records the calls of a write"
#endif

namespace jxtest {

namespace {

using Clock = std::chrono::steady_clock;

// How far the program has written its output file in the directory, found among its open
// files; 0 while it has none open there.
std::uint64_t output_written(pid_t pid, const std::string& directory) {
  // Each entry under /proc/<pid>/fd is a link to one open file of the process, so its outputs can
  // be found without its help.
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::vector<std::string> names;
  // A process that has ended has no listing, so the loop sees no names and the result is 0.
  if (DIR* listing = ::opendir(fds.c_str())) {
    while (const dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
    ::closedir(listing);
  }
  for (const auto& name : names) {
    char target[4096];
    const ssize_t length = ::readlink((fds + "/" + name).c_str(), target, sizeof target);
    if (length <= 0) continue;
    // The trailing slash keeps a directory d from matching the files of d2. The fifo read in the
    // same directory also passes here, and the regular-file check below leaves it out.
    if (std::string(target, static_cast<std::size_t>(length)).rfind(directory + "/", 0) != 0) {
      continue;
    }
    struct stat info {};
    // stat on the /proc link follows it to the open file itself. Its size is therefore read even
    // when the file has no name or only a temporary one.
    if (::stat((fds + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      return static_cast<std::uint64_t>(info.st_size);
    }
  }
  return 0;
}

}  // namespace

Material::Material() {
  Scratch dir;
  EXPECT_EQ(by_name::run(dir, "jxkey", {"-r", "k"}).status, 0);
  key = dir.read("k.jxk");
  dir.write("big", big);
  dir.write("g", small);
  EXPECT_EQ(by_name::run(dir, "jxenc", {"-k", "k.jxk", "big", "g"}).status, 0);
  big_stream = dir.read("big.jxd");
  small_stream = dir.read("g.jxd");
}

const Material& material() {
  // Built on first use and shared by every later test. The EXPECTs in its constructor report in
  // whichever test asks first.
  static const Material made;
  return made;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

std::uint64_t size_of(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::string temporary_file_in(const Scratch& dir, const std::string& subdirectory) {
  for (const auto& name : dir.entries()) {
    // A match starts with the subdirectory, a slash and a dot, and ends in .tmp. The size check
    // keeps compare from starting before the string's first byte.
    const std::string prefix = subdirectory + "/.";
    if (name.rfind(prefix, 0) == 0 && name.size() > 4 &&
        name.compare(name.size() - 4, 4, ".tmp") == 0) {
      return name;
    }
  }
  return "";
}

bool feed(int fd, const std::string& bytes) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  std::size_t written = 0;
  while (written < bytes.size()) {
    if (Clock::now() > deadline) return false;
    pollfd ready{fd, POLLOUT, 0};
    // Waits at most 100 ms for room in the pipe. A timeout or a poll error only loops again, until
    // the 20-second deadline.
    if (::poll(&ready, 1, 100) <= 0) continue;
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    // EAGAIN means the pipe took nothing this time. Any other error, such as EPIPE once the reader
    // is gone, ends the feed with false.
    if (n < 0 && errno != EAGAIN) return false;
    if (n > 0) written += static_cast<std::size_t>(n);
  }
  return true;
}

bool wait_for_output(pid_t pid, const std::string& directory, std::uint64_t bytes) {
  return poll_until([&] { return output_written(pid, directory) >= bytes; });
}

Launch without_files_unnamed() {
  Launch launch = preloading(JX_RECORD_CALLS_SHIM);
  // The recording library is told to make unnamed files unavailable, so outputs must take a
  // temporary name first.
  launch.environment.push_back("JX_NO_TMPFILE=1");
  return launch;
}

}  // namespace jxtest
