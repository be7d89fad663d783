#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "jx/error.h"
#include "jx/file.h"

namespace jx {

// Flushes one directory to disk, so that the names made in it survive a crash. A directory
// open only for lookups, or on a file system that does not flush directories, counts as
// flushed: its entries are then the system's care.
Status flush_directory(const File& directory);

// Flushes the directories where outputs took their names, once each, at the end of a run of
// outputs: outputs committed with it leave the flush of their directory to it, which saves a
// flush per output when many land in one directory. It keeps at most kMostHeld directories
// open, flushing the oldest early to make room, and flushes and closes all it holds when an
// operation of the run finds no descriptor free (give_way). One value may serve several
// threads at once.
class DirectorySync {
 public:
  static constexpr std::size_t kMostHeld = 4;

  DirectorySync();
  ~DirectorySync();  // flushes what is left; flush() first tells whether that worked
  DirectorySync(const DirectorySync&) = delete;
  DirectorySync& operator=(const DirectorySync&) = delete;

  // Takes note of the directory, flushing it now where it cannot be kept open.
  void add(const File& directory);
  // Flushes and closes the directories held, so that their descriptors serve another file;
  // false when it held none.
  bool give_way();
  // Flushes every directory noted since the last call; the first failure met since then,
  // in an early flush too.
  Status flush();

 private:
  struct Held;

  // Flushes the directory and keeps the first failure; called with the lock held.
  void flush_one(const File& directory);
  // Flushes and closes every directory held; called with the lock held.
  void flush_held();

  std::mutex mutex_;
  std::vector<Held> held_;
  std::optional<Error> failure_;
};

}  // namespace jx
