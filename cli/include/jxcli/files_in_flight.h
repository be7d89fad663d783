#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jxcli/report.h"

namespace jxcli {

// Where a path leads: the directory it names an entry of, as the file system knows it, and the
// entry's name; a directory that cannot be looked up keeps the path as it is written.
struct PathIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;

  bool operator==(const PathIdentity&) const = default;
};

// The identities of a path: the entry it names and, when that is a symbolic link, every entry
// along the link's chain, whether or not its end exists.
std::vector<PathIdentity> identities_of(const std::string& path);

// The files of a jxenc or jxdec run, several in flight at once so that their waits on the file
// system overlap, their reports printed in command-line order, each whole, as one file after
// another would print them.
class FilesInFlight {
 public:
  // The work of one file: fills its report; false when the file failed.
  using Work = std::function<bool(Report&)>;

  // At most `most_at_once` files in flight; with 1, each runs on the calling thread in turn.
  explicit FilesInFlight(std::size_t most_at_once);
  ~FilesInFlight();  // finishes
  FilesInFlight(const FilesInFlight&) = delete;
  FilesInFlight& operator=(const FilesInFlight&) = delete;

  // Adds the next file. One that runs `alone` (a large file, which takes every thread of its
  // own, or an input that may keep it waiting) waits for every file before it and runs on the
  // calling thread, its report printed as it is made. Any other waits only while the most
  // files are in flight, or while one of them has a path among `paths`, then runs on a worker.
  void add(Work work, bool alone, std::vector<PathIdentity> paths);
  // Waits for every file added and prints what is left of their reports; false when one
  // failed.
  bool finish();

 private:
  struct Job {
    Work work;
    std::vector<PathIdentity> paths;
    Report report{Report::Timing::Kept};
    bool done = false;
    bool succeeded = false;
  };

  // Prints the reports of the files done at the front, in order, and waits until `ready`
  // holds; the lock is held on entry and exit, and let go while printing.
  void print_and_wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready);
  bool shares_a_path(const std::vector<PathIdentity>& paths) const;
  void start_worker();
  void serve();

  std::size_t most_at_once_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Job>> in_flight_;  // in command-line order, done or not
  std::deque<Job*> waiting_;                    // not yet taken by a worker
  std::vector<std::thread> workers_;
  bool closing_ = false;
  bool all_succeeded_ = true;
};

}  // namespace jxcli
