#include "engine/pipeline.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>
#include <thread>

#include "jx/thread_count.h"
#include "jx/wipe.h"

namespace jx {
namespace {

// Input bytes a batch holds at most: its reads and writes then cost little more than the
// bytes they move.
constexpr std::size_t kStoredPerBatch = 256 * 1024;
// Streams report progress at every 4096th block, from block 0 on, and at their end.
constexpr std::uint64_t kBlocksPerProgressMark = 4096;

bool passes_progress_mark(std::uint64_t first, std::uint64_t count) {
  if (count == 0) return false;
  return first % kBlocksPerProgressMark == 0 ||
         first / kBlocksPerProgressMark != (first + count - 1) / kBlocksPerProgressMark;
}

// Blocks every signal but those a thread raises itself by a fault for as long as it lives, so
// that a thread started meanwhile leaves signals, and whatever their handlers clean up, to
// the threads of the program.
class AsynchronousSignalsBlocked {
 public:
  AsynchronousSignalsBlocked() {
    sigset_t blocked;
    sigfillset(&blocked);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) {
      sigdelset(&blocked, fault);
    }
    pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
  }
  ~AsynchronousSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  AsynchronousSignalsBlocked(const AsynchronousSignalsBlocked&) = delete;
  AsynchronousSignalsBlocked& operator=(const AsynchronousSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// Starts up to `count` threads running `body`; fewer when the system cannot make them all,
// which leaves more of the work to the calling thread.
std::vector<std::thread> start_threads(std::size_t count, const std::function<void()>& body) {
  std::vector<std::thread> threads;
  const AsynchronousSignalsBlocked blocked;  // a new thread inherits the mask
  try {
    threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) threads.emplace_back(body);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  return threads;
}

}  // namespace

Batch::Batch(std::size_t blocks_at_most, std::size_t input_size, std::size_t output_size,
             std::size_t drawn_size)
    : lengths(blocks_at_most), input(input_size), output(output_size), drawn(drawn_size) {}

Batch::~Batch() {
  if (!lengths.empty()) wipe(lengths.data(), lengths.size() * sizeof lengths[0]);
}

PipelineShape choose_shape(std::size_t threads, std::size_t stored_block_size,
                           std::size_t least_input_per_block,
                           std::optional<std::uint64_t> input_left) {
  PipelineShape shape{threads == 0 ? default_thread_count() : std::min(threads, kMostThreads),
                      kStoredPerBatch / stored_block_size, 1};
  if (input_left) {
    if (*input_left < kSmallestThreadedInput) shape.threads = 1;
    const std::uint64_t blocks_left = *input_left / least_input_per_block + 2;
    shape.blocks_per_batch =
        static_cast<std::size_t>(std::min<std::uint64_t>(shape.blocks_per_batch, blocks_left));
  }
  if (shape.threads > 1) shape.batches = 2 * shape.threads + 2;
  return shape;
}

BlockPipeline::BlockPipeline(Stages& stages, const PipelineShape& shape, StreamSource& source,
                             Input input, const std::function<void(std::uint64_t)>& on_progress)
    : stages_(stages),
      threads_(shape.threads),
      source_(source),
      input_(input),
      on_progress_(on_progress),
      ring_(shape.batches),
      states_(shape.batches, State::Free),
      out_of_memory_(Error::os(ENOMEM)),
      stopped_by_exception_(Error::custom(
          ErrorKind::Other, "the stream stopped at an exception of its sink or progress report")) {}

BlockPipeline::~BlockPipeline() {
  stop_helpers();
}

Status BlockPipeline::run() {
  {
    std::lock_guard lock(mutex_);
    caller_ = std::this_thread::get_id();
    hungry_ = false;
  }
  // Where no wake-up can be made for a wait on the input, the stream keeps to this thread.
  if (input_ == Input::Waited && threads_ > 1 && !helpers_started_) {
    if (source_.enable_waking()) {
      start_helpers();
    } else {
      threads_ = 1;
    }
  }
  work(nullptr);
  stop_helpers();
  return result_;
}

Status BlockPipeline::advance() {
  {
    std::lock_guard lock(mutex_);
    caller_ = std::this_thread::get_id();
    hungry_ = false;
  }
  work([this] { return hungry_; });
  std::lock_guard lock(mutex_);
  return result_;
}

void BlockPipeline::start_helpers() {
  helpers_started_ = true;
  helpers_ = start_threads(threads_ - 1, [this] { work(nullptr); });
}

void BlockPipeline::stop_helpers() {
  if (helpers_.empty()) return;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
  source_.wake();
  for (auto& helper : helpers_) helper.join();
  helpers_.clear();
}

// A fill of handed input that has filled a whole batch with more to come starts the other
// threads, so that a stream of a few pieces starts none.
void BlockPipeline::work(const std::function<bool()>& until) {
  std::unique_lock lock(mutex_);
  for (;;) {
    std::uint64_t number = 0;
    const Task task = take_task(number);
    if (task == Task::None) {
      if (ended_) return;
      if (until && std::this_thread::get_id() == caller_ && until()) return;
      changed_.wait(lock);
      continue;
    }
    std::optional<Batch>& slot = ring_[number % ring_.size()];
    lock.unlock();
    perform(task, number, slot);
    lock.lock();
    if (task == Task::Fill && input_ == Input::Handed && threads_ > 1 && !helpers_started_ &&
        state(number) == State::Filled && !fill_ended_) {
      lock.unlock();
      start_helpers();
      lock.lock();
    }
  }
}

// The calling thread alone drains, so that what the writes raise (a broken pipe's signal)
// and the progress reports stay on it.
BlockPipeline::Task BlockPipeline::take_task(std::uint64_t& number) {
  if (ended_) return Task::None;
  const bool calling_thread = std::this_thread::get_id() == caller_;
  if (calling_thread && !draining_ && next_drain_ < next_fill_ &&
      state(next_drain_) == State::Transformed) {
    number = next_drain_;
    draining_ = true;
    state(number) = State::Draining;
    return Task::Drain;
  }
  if (may_fill(calling_thread) && !filling_ && !fill_ended_ && !hungry_) {
    // A batch left part filled is filled on first.
    if (next_fill_ > 0 && state(next_fill_ - 1) == State::Filling) {
      number = next_fill_ - 1;
      filling_ = true;
      return Task::Fill;
    }
    if (state(next_fill_) == State::Free) {
      number = next_fill_++;
      filling_ = true;
      state(number) = State::Filling;
      return Task::Fill;
    }
  }
  if (next_transform_ < next_fill_ && state(next_transform_) == State::Filled) {
    number = next_transform_++;
    state(number) = State::Transforming;
    return Task::Transform;
  }
  return Task::None;
}

// Handed input is filled by the calling thread alone, whose hands it is in; input that is
// waited for by the other threads where there are any.
bool BlockPipeline::may_fill(bool calling_thread) const {
  if (input_ == Input::Handed) return calling_thread;
  return !calling_thread || helpers_.empty();
}

// A lack of memory stops the stream with the OutOfMemory error; an exception of what the caller
// gave (a sink, a progress report) stops it too, and goes on to the caller.
void BlockPipeline::perform(Task task, std::uint64_t number, std::optional<Batch>& slot) {
  bool filled = true;
  bool out_of_memory = false;
  Status drained = Success{};
  try {
    switch (task) {
      case Task::Fill:
        if (!slot && !make_batch(number, slot)) return;
        filled = stages_.fill(*slot);
        break;
      case Task::Transform:
        if (!slot->error) stages_.transform(*slot);
        break;
      case Task::Drain: {
        Batch& at = *slot;
        drained = at.error ? Status(*at.error) : stages_.drain(at);
        if (drained) report_progress(at);
        break;
      }
      case Task::None:
        break;
    }
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  } catch (...) {
    stop_at_exception();
    throw;
  }
  complete(task, number, filled, std::move(drained), out_of_memory);
}

bool BlockPipeline::make_batch(std::uint64_t number, std::optional<Batch>& slot) {
  try {
    slot.emplace(stages_.make_batch());
    return true;
  } catch (const std::bad_alloc&) {
    if (shrink_ring(number)) return false;
    throw;
  }
}

void BlockPipeline::stop_at_exception() {
  {
    std::lock_guard lock(mutex_);
    if (result_) result_ = std::move(stopped_by_exception_);
    ended_ = true;
  }
  changed_.notify_all();
  source_.wake();
}

// The batches made so far keep their places in the ring, which ends before the one that could
// not be made; that one's number is filled again once the first batch is free.
bool BlockPipeline::shrink_ring(std::uint64_t number) {
  {
    std::lock_guard lock(mutex_);
    if (number == 0 || number >= ring_.size()) return false;
    ring_.resize(static_cast<std::size_t>(number));
    states_.resize(static_cast<std::size_t>(number));
    next_fill_ = number;
    filling_ = false;
  }
  changed_.notify_all();
  return true;
}

// A fill that waits for more input changes nothing the other threads could act on, so that
// a stream handed in small pieces wakes them only when a batch is complete. The first error
// stops the stream and is its result.
void BlockPipeline::complete(Task task, std::uint64_t number, bool filled, Status drained,
                             bool out_of_memory) {
  const bool failed = out_of_memory || !drained;
  bool changed = true;
  bool stopped = false;
  {
    std::lock_guard lock(mutex_);
    switch (task) {
      case Task::Fill:
        filling_ = false;
        if (failed) break;
        if (filled) {
          fill_ended_ = batch(number).last;
          state(number) = State::Filled;
        } else {
          hungry_ = true;
          changed = false;
        }
        break;
      case Task::Transform:
        state(number) = State::Transformed;
        break;
      case Task::Drain:
        draining_ = false;
        state(number) = State::Free;
        ++next_drain_;
        if (!failed && batch(number).last) ended_ = true;
        break;
      case Task::None:
        break;
    }
    if (failed) {
      if (result_) result_ = out_of_memory ? Status(std::move(out_of_memory_)) : std::move(drained);
      ended_ = stopped = true;
    }
  }
  if (changed) changed_.notify_all();
  if (stopped) source_.wake();
}

void BlockPipeline::report_progress(const Batch& drained) {
  if (!on_progress_) return;
  if (!passes_progress_mark(drained.first_block, drained.blocks) && !drained.last) return;
  const std::uint64_t done = stages_.progress();
  if (reported_ && *reported_ == done) return;
  reported_ = done;
  on_progress_(done);
}

}  // namespace jx
