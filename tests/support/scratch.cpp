/*
 * Keeps a temporary directory for one test. The constructor makes a unique one, under /dev/shm
 * when memory is asked for and that directory is writable, and otherwise under the system's
 * temporary directory. The destructor removes it and everything in it. The file methods take names
 * relative to it and resolve them through at().
 */
#include "scratch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace jxtest {
namespace fs = std::filesystem;

Scratch::Scratch(Backing backing) {
  // Memory is only a preference: if /dev/shm is not writable, the directory is made on disk.
  const bool in_memory = backing == Backing::memory && ::access("/dev/shm", W_OK) == 0;
  const fs::path parent = in_memory ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string pattern = (parent / "jx-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern ends up holding the created path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  ::chmod(path_.c_str(), 0777);  // tests may run a program as another user
}

Scratch::~Scratch() {
  std::error_code ignored;
  // The owner's permissions on the directory are added back first, so remove_all can still read
  // and empty it after they were taken away. Errors are ignored, so the destructor does not throw.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

void Scratch::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(at(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open or a failed write both leave the stream bad and throw here.
  if (!out) throw std::runtime_error("cannot write " + at(name));
}

void Scratch::write(const std::string& name, std::span<const std::uint8_t> bytes) const {
  write(name, std::string(bytes.begin(), bytes.end()));
}

std::string Scratch::read(const std::string& name) const {
  std::ifstream in(at(name), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + at(name));
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::vector<std::uint8_t> Scratch::read_bytes(const std::string& name) const {
  const std::string bytes = read(name);
  return {bytes.begin(), bytes.end()};
}

bool Scratch::exists(const std::string& name) const {
  struct stat info;
  // lstat does not follow links, so a dangling symbolic link still counts as existing.
  return ::lstat(at(name).c_str(), &info) == 0;
}

unsigned Scratch::mode(const std::string& name) const {
  struct stat info;
  // This follows links. A missing name gives 0, the same as a file with no permission bits.
  if (::stat(at(name).c_str(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

std::vector<std::string> Scratch::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(path_)) {
    std::string name = entry.path().lexically_relative(path_).string();
    // Real directories get a trailing slash and links to directories do not. The sort gives a
    // fixed order that tests can compare against.
    if (entry.is_directory() && !entry.is_symlink()) name += "/";
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace jxtest
