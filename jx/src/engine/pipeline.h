#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/stream_source.h"
#include "engine/wiped_buffer.h"
#include "jx/error.h"

namespace jx {

// A run of consecutive blocks of a stream with the buffers that hold it, handed from stage to
// stage; the buffers serve batch after batch.
struct Batch {
  Batch(std::size_t blocks_at_most, std::size_t input_size, std::size_t output_size,
        std::size_t drawn_size);
  Batch(Batch&&) noexcept = default;
  Batch& operator=(Batch&&) noexcept = default;
  ~Batch();

  std::uint64_t first_block = 0;  // the stream's number of the batch's first block
  std::size_t blocks = 0;
  std::vector<std::uint16_t> lengths;  // input bytes of each block; key material, wiped
  WipedBuffer input;
  WipedBuffer output;
  WipedBuffer drawn;           // the code choices of expanded blocks, drawn at the fill
  std::size_t consumed = 0;    // bytes of input the batch took
  std::size_t produced = 0;    // bytes of output it holds
  std::uint64_t footer = 0;    // the footer, in the last batch of a stream read back
  std::optional<Error> error;  // what stopped the batch; the stream ends with it
  bool last = false;
};

// The work of a stream, in three stages that a pipeline calls for every batch: fill and drain
// one batch at a time in stream order, transform any filled batch on any thread.
class Stages {
 public:
  virtual ~Stages() = default;
  // A batch with buffers for the stream's batches.
  virtual Batch make_batch() const = 0;
  // Fills the batch with the next blocks of input and marks it last when no batch follows.
  // A fill that meets an error puts it in the batch and marks it last. False when the input
  // has nothing more for now: the batch stays part filled, and the next call goes on with it.
  virtual bool fill(Batch& batch) = 0;
  virtual void transform(Batch& batch) = 0;
  // Writes the batch out; an error ends the stream.
  virtual Status drain(Batch& batch) = 0;
  // How many bytes of the input are done once the batches drained so far are written.
  virtual std::uint64_t progress() const = 0;
};

// How a stream runs: on how many threads, how many blocks make a batch, and how many batches
// are in flight at once, which bounds its memory.
struct PipelineShape {
  std::size_t threads;
  std::size_t blocks_per_batch;
  std::size_t batches;
};

// The shape for a stream whose blocks are stored in `stored_block_size` bytes and take at
// least `least_input_per_block` bytes of its input, asked to use `threads` threads (0: the
// default count). `input_left` is the size of an input whose end is known.
PipelineShape choose_shape(std::size_t threads, std::size_t stored_block_size,
                           std::size_t least_input_per_block,
                           std::optional<std::uint64_t> input_left);

// Runs the stages of one stream over a fixed ring of batches. The calling thread and up to
// shape.threads - 1 more each take whatever stage is ready: the next drain first (the calling
// thread's alone), then the next fill, then any transform. With one thread this is fill,
// transform, drain, batch after batch, so every thread count runs the same code and writes
// the same bytes. The first error stops every stage, wakes a fill waiting on its input, and
// is the stream's result.
//
// The input is read in one of two ways. Read from a source that waits for its input (a file,
// a pipe), the other threads fill where there are any, so that the calling thread never waits
// on input while batches wait to be written. Handed in piece by piece by the calling thread,
// only the calling thread fills: advance() takes each piece in, and the other threads, started
// once the input spans more than a batch, transform meanwhile.
class BlockPipeline {
 public:
  enum class Input { Waited, Handed };

  BlockPipeline(Stages& stages, const PipelineShape& shape, StreamSource& source, Input input,
                const std::function<void(std::uint64_t)>& on_progress);
  ~BlockPipeline();  // stops the stream where it stands
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  // Runs the stages to the end of the stream, or to its first error.
  Status run();
  // Handed input: takes in what the source holds, and drains what is ready without waiting
  // for the other threads; the stream's first error once it has met one.
  Status advance();

 private:
  enum class State { Free, Filling, Filled, Transforming, Transformed, Draining };
  enum class Task { None, Fill, Transform, Drain };

  void start_helpers();
  void stop_helpers();
  // Takes tasks until the stream has ended, or on the calling thread while `until` is false.
  void work(const std::function<bool()>& until);
  // The task this thread takes next, and its batch; called with the lock held.
  Task take_task(std::uint64_t& number);
  bool may_fill(bool calling_thread) const;
  // Performs the task on the batch in `slot`, which a fill makes where it is empty.
  void perform(Task task, std::uint64_t number, std::optional<Batch>& slot);
  // Makes the batch of a fill; false where memory was short of it and the ring shrank.
  bool make_batch(std::uint64_t number, std::optional<Batch>& slot);
  // Ends the stream at an exception thrown through it, which goes on to the caller.
  void stop_at_exception();
  // Where memory runs short of a batch of the first round: runs the stream on the batches
  // made so far; false when there are none.
  bool shrink_ring(std::uint64_t number);
  void complete(Task task, std::uint64_t number, bool filled, Status drained, bool out_of_memory);
  Batch& batch(std::uint64_t number) { return *ring_[number % ring_.size()]; }
  State& state(std::uint64_t number) { return states_[number % states_.size()]; }
  void report_progress(const Batch& drained);

  Stages& stages_;
  std::size_t threads_;
  StreamSource& source_;
  Input input_;
  const std::function<void(std::uint64_t)>& on_progress_;
  std::vector<std::optional<Batch>> ring_;  // each made at its first fill, fewer if memory is short
  std::vector<State> states_;
  std::vector<std::thread> helpers_;
  bool helpers_started_ = false;
  std::thread::id caller_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_fill_ = 0;
  std::uint64_t next_transform_ = 0;
  std::uint64_t next_drain_ = 0;
  bool filling_ = false;
  bool hungry_ = false;  // the batch being filled waits for more input to be handed in
  bool draining_ = false;
  bool fill_ended_ = false;  // the last batch has been filled
  bool ended_ = false;       // drained to the end, or stopped
  Status result_ = Success{};
  // The errors of a stream stopped by a lack of memory or by an exception, made beforehand,
  // since neither moment can make one.
  Error out_of_memory_;
  Error stopped_by_exception_;
  std::optional<std::uint64_t> reported_;  // the progress told last
};

}  // namespace jx
