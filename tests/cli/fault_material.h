#pragma once

// What the tests of faults share: the files they start from, the lines the programs print for
// the faults, and the means to feed a program and watch it inside a file.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"

namespace jxtest {

// Lines the programs print for the faults.
inline const std::string kTooLarge =
    "Os { code: 27, kind: FileTooLarge, message: \"File too large\" }\n";
inline const std::string kDenied =
    "Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }\n";
inline const std::string kNotFound =
    "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }\n";
inline const std::string kIsADirectory =
    "Os { code: 21, kind: IsADirectory, message: \"Is a directory\" }\n";
inline const std::string kTruncated =
    "Custom { kind: InvalidData, error: \"stream is truncated or corrupted\" }\n";
inline const std::string kCannotImport = "Cannot import key file, parsing error\n";
inline const std::string kPrompts = "Enter your password:Enter your password:";

// Files that the fault tests start from: a key file, and two plain files with their streams
// under that key.
struct Material {
  std::string key;
  std::string big = random_bytes(300000, 1);  // two chunks of stream: 300077 bytes
  std::string big_stream;
  std::string small = "g";
  std::string small_stream;  // 301 bytes

  Material();
};

// The material, made once for the run.
const Material& material();

std::vector<std::string> sorted(std::vector<std::string> names);

// The size of the file, or 0 when there is none.
std::uint64_t size_of(const std::string& path);

// The name of a temporary output file in the subdirectory, or "" when there is none.
std::string temporary_file_in(const Scratch& dir, const std::string& subdirectory);

// Writes every byte to the non-blocking fifo as the reader takes them; false on timeout.
bool feed(int fd, const std::string& bytes);

// Waits until the program has written at least `bytes` of its output file in the directory;
// false on timeout.
bool wait_for_output(pid_t pid, const std::string& directory, std::uint64_t bytes);

// A launch on which the file system seems unable to make files without a name, as the
// preloaded library makes it: outputs are written under a temporary name.
Launch without_files_unnamed();

}  // namespace jxtest
