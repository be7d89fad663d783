#include "jxcli/files_in_flight.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

#include "jx/error.h"
#include "jx/file.h"

namespace jxcli {
namespace {

PathIdentity identity_of(const std::string& path) {
  const auto [directory, name] = jx::split_path(path);
  struct stat info;
  if (::stat(directory.c_str(), &info) != 0) return {0, 0, path};
  return {info.st_dev, info.st_ino, name};
}

// What the symbolic link at `path` points at, as a path from here; false when it is no link.
bool follow_link(const std::string& path, std::string& target) {
  char text[PATH_MAX];
  const ssize_t length = ::readlink(path.c_str(), text, sizeof text);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) return false;
  target.assign(text, static_cast<std::size_t>(length));
  if (target.front() != '/') target = jx::split_path(path).directory + "/" + target;
  return true;
}

// As many links in a row as the system itself follows.
constexpr int kMostLinksFollowed = 40;

}  // namespace

// A link stands for every name along its chain, whether or not its end exists yet: it may be
// the name of an output still to be made.
std::vector<PathIdentity> identities_of(const std::string& path) {
  std::vector<PathIdentity> identities = {identity_of(path)};
  std::string current = path;
  std::string target;
  for (int step = 0; step < kMostLinksFollowed && follow_link(current, target); ++step) {
    identities.push_back(identity_of(target));
    current = target;
  }
  return identities;
}

FilesInFlight::FilesInFlight(std::size_t most_at_once)
    : most_at_once_(std::max<std::size_t>(most_at_once, 1)) {}

FilesInFlight::~FilesInFlight() { finish(); }

void FilesInFlight::add(Work work, bool alone, std::vector<PathIdentity> paths) {
  std::unique_lock lock(mutex_);
  if (!alone && most_at_once_ > 1) {
    print_and_wait(lock,
                   [&] { return in_flight_.size() < most_at_once_ && !shares_a_path(paths); });
    if (workers_.size() <= in_flight_.size()) start_worker();
    // Without a worker, because the system could make no thread, the file runs as one alone.
    if (!workers_.empty()) {
      auto job = std::make_unique<Job>();
      job->work = std::move(work);
      job->paths = std::move(paths);
      waiting_.push_back(job.get());
      in_flight_.push_back(std::move(job));
      changed_.notify_all();
      return;
    }
  }
  print_and_wait(lock, [&] { return in_flight_.empty(); });
  lock.unlock();
  Report report(Report::Timing::AtOnce);
  const bool succeeded = work(report);
  lock.lock();
  all_succeeded_ = all_succeeded_ && succeeded;
}

bool FilesInFlight::finish() {
  {
    std::unique_lock lock(mutex_);
    print_and_wait(lock, [&] { return in_flight_.empty(); });
    closing_ = true;
  }
  changed_.notify_all();
  for (auto& worker : workers_) worker.join();
  workers_.clear();
  return all_succeeded_;
}

void FilesInFlight::print_and_wait(std::unique_lock<std::mutex>& lock,
                                   const std::function<bool()>& ready) {
  for (;;) {
    while (!in_flight_.empty() && in_flight_.front()->done) {
      std::unique_ptr<Job> job = std::move(in_flight_.front());
      in_flight_.pop_front();
      all_succeeded_ = all_succeeded_ && job->succeeded;
      lock.unlock();
      job->report.print();
      lock.lock();
    }
    if (ready()) return;
    changed_.wait(lock);
  }
}

bool FilesInFlight::shares_a_path(const std::vector<PathIdentity>& paths) const {
  return std::any_of(in_flight_.begin(), in_flight_.end(), [&](const auto& job) {
    return !job->done && std::any_of(paths.begin(), paths.end(), [&](const PathIdentity& path) {
      return std::find(job->paths.begin(), job->paths.end(), path) != job->paths.end();
    });
  });
}

// A thread the system cannot make leaves the files to the workers there are.
void FilesInFlight::start_worker() {
  try {
    workers_.emplace_back([this] { serve(); });
  } catch (const std::system_error&) {
  }
}

// A lack of memory is the file's failure, reported as any other.
void FilesInFlight::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return closing_ || !waiting_.empty(); });
    if (waiting_.empty()) return;
    Job* job = waiting_.front();
    waiting_.pop_front();
    lock.unlock();
    bool succeeded = false;
    try {
      succeeded = job->work(job->report);
    } catch (const std::bad_alloc&) {
      job->report.out(jx::Error::os(ENOMEM).detailed_form() + "\n");
    }
    lock.lock();
    job->succeeded = succeeded;
    job->done = true;
    changed_.notify_all();
  }
}

}  // namespace jxcli
