#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "engine/block_kernel.h"
#include "engine/pipeline.h"
#include "engine/stream_sink.h"
#include "engine/stream_source.h"
#include "jx/code_tables.h"
#include "jx/context.h"
#include "jx/error.h"
#include "jx/key.h"
#include "jx/rng.h"
#include "jx/run_settings.h"

namespace jx {

// What the blocks of one stream are made with: the key with the stream's words, the stream's
// options, the key's code tables, and the kernel code that runs.
struct BlockCode {
  const Key& key;
  const Options& options;
  const CodeTables& tables;
  KernelCode kernel;
};

// The stages of an encryption: each batch's input holds each block in a slot of its own, 256
// bytes, the bytes read for it followed by its filler, so that a block is scrambled where it
// lies; its output holds the blocks after room for the header and before room for the footer,
// so that either goes out in the same write. The generator gives each block, in stream order,
// its filler and then, when inflating, its code choices.
class EncoderStages final : public Stages {
 public:
  EncoderStages(const BlockCode& code, Rng& rng, std::span<const std::uint8_t> header,
                StreamSource& source, StreamSink& sink, std::size_t blocks_per_batch);

  Batch make_batch() const override;
  bool fill(Batch& batch) override;
  void transform(Batch& batch) override;
  Status drain(Batch& batch) override;
  std::uint64_t progress() const override { return input_size_; }

  // A write that accepted nothing, named after the part of the stream where it stalled.
  Error name_stalled_write(Error error) const;

 private:
  // Plans the batch's blocks: their requested lengths and the slots that receive them.
  void plan_lengths(Batch& batch);
  // Completes the blocks the batch's input reached with their filler and code choices.
  void complete_blocks(Batch& batch);

  BlockCode code_;
  Rng& rng_;
  std::span<const std::uint8_t> header_;
  StreamSource& source_;
  StreamSink& sink_;
  std::size_t blocks_per_batch_;
  std::size_t stored_;
  std::uint64_t next_block_ = 0;  // of the fills
  std::uint64_t input_size_ = 0;  // of the drains
  std::uint64_t blocks_ = 0;
  std::uint64_t footer_at_ = std::numeric_limits<std::uint64_t>::max();
  // The fill under way: where each block's bytes go, the slots that follow one another
  // without a gap (full blocks) joined, what of them is still to be read, and the bytes in.
  std::vector<std::span<std::uint8_t>> slots_;
  Parts unread_;
  bool filling_ = false;
  std::size_t wanted_ = 0;
  std::size_t got_ = 0;
};

// The encryption of one stream, from its header to its footer, over a pipeline.
class BlockEncoding {
 public:
  BlockEncoding(const BlockCode& code, Rng& rng, std::span<const std::uint8_t> header,
                StreamSource& source, StreamSink& sink, const RunSettings& settings,
                BlockPipeline::Input input);

  // Runs the stream to its end, or to its first error.
  Status run();
  // Handed input: goes as far as the input handed in so far takes it.
  Status advance();

 private:
  BlockEncoding(const BlockCode& code, Rng& rng, std::span<const std::uint8_t> header,
                StreamSource& source, StreamSink& sink, const RunSettings& settings,
                BlockPipeline::Input input, const PipelineShape& shape);
  Status named(Status status) const;

  EncoderStages stages_;
  BlockPipeline pipeline_;
};

}  // namespace jx
