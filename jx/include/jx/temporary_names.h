#pragma once

#include <cstddef>
#include <string_view>

namespace jx {

// Told of the temporary names that outputs take where the file system cannot make a file
// without a name, and for a moment before an output replaces an existing file, so that a
// program can remove them should a signal end it; the library itself installs no signal
// handler. An output that has a temporary name tells of it before
// the name is made and until the name is gone or is the output's real one. It may do so on
// any thread, for many outputs at once.
class TemporaryNames {
 public:
  virtual ~TemporaryNames() = default;

  // Called just before `name` is made in the directory open as `directory`, which stays open
  // until forget(); gives the ticket that end() and forget() take.
  virtual std::size_t begin(int directory, std::string_view name) = 0;
  // Called just after the attempt to make the name; one that was not made is forgotten.
  virtual void end(std::size_t ticket, bool made) = 0;
  // The name is gone, or is the real name of a complete output.
  virtual void forget(std::size_t ticket) = 0;
};

}  // namespace jx
