#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace jx {

class DirectorySync;
class TemporaryNames;

// How a stream is carried out, apart from what it encrypts: no setting changes a byte of any
// output. A value may serve every stream of a run.
struct RunSettings {
  // The most threads the stream may use, the calling thread included; 0 asks for
  // default_thread_count(), 1 keeps the work on the calling thread, and more than
  // kMostThreads count as kMostThreads. Inputs known to be too small to gain run on the
  // calling thread whatever the count.
  std::size_t threads = 0;
  // Told, now and then on the calling thread and once more at the end, how many bytes of the
  // input are done: of the data when encrypting, of the stream when decrypting.
  std::function<void(std::uint64_t)> on_progress = nullptr;

  // For the operations that write files. Where the outputs leave the flush of their directory;
  // without one, each output's directory is flushed as the output takes its name.
  DirectorySync* directories = nullptr;
  // What is told of the temporary names that outputs take (on file systems that cannot make a
  // file without a name, and for a moment before an output replaces a file), for a program
  // that removes them when a signal ends it.
  TemporaryNames* temporary_names = nullptr;
};

}  // namespace jx
