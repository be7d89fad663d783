#pragma once

#include <cstdint>

#include "engine/block_kernel.h"
#include "engine/pipeline.h"
#include "engine/stream_encoder.h"
#include "engine/stream_sink.h"
#include "engine/stream_source.h"
#include "engine/wiped_buffer.h"
#include "jx/error.h"
#include "jx/run_settings.h"

namespace jx {

// How many input bytes the blocks of a stream hold when full: before its last block, and
// through it.
struct FullLengths {
  std::uint64_t before_last = 0;
  std::uint64_t through_last = 0;
};

// The stages of a decryption. Each batch is read with the next block and the footer's eight
// bytes behind it, carried over to the next batch, so that the last batch always holds the
// last block, whose surplus the footer cuts off. The key's k must be a permutation.
class DecoderStages final : public Stages {
 public:
  DecoderStages(const BlockCode& code, StreamSource& source, StreamSink& sink,
                std::size_t blocks_per_batch);
  ~DecoderStages() override;

  Batch make_batch() const override;
  bool fill(Batch& batch) override;
  void transform(Batch& batch) override;
  Status drain(Batch& batch) override;
  std::uint64_t progress() const override;

 private:
  // Ends the fill of a batch that holds `held` bytes.
  void complete_fill(Batch& batch, std::size_t held);

  BlockCode code_;
  StreamSource& source_;
  StreamSink& sink_;
  std::size_t blocks_per_batch_;
  std::size_t stored_;
  std::size_t carry_size_;  // the stored bytes a full batch leaves to the next
  ByteTable position_;      // position_[k[i]] = i
  WipedBuffer carried_;
  std::size_t carried_size_ = 0;
  bool filling_ = false;          // a fill is under way
  std::size_t held_ = 0;          // bytes its batch holds so far
  std::uint64_t next_block_ = 0;  // of the fills
  std::uint64_t blocks_ = 0;      // of the drains
  FullLengths lengths_;           // of the blocks drained
  bool ended_ = false;            // the last batch is drained
};

// The decryption of the blocks that follow a stream's header, and the check of its footer,
// over a pipeline. An input whose end is known has its length and footer checked before any
// block is decrypted.
class BlockDecoding {
 public:
  BlockDecoding(const BlockCode& code, StreamSource& source, StreamSink& sink,
                const RunSettings& settings, BlockPipeline::Input input);

  // Runs the stream to its end, or to its first error.
  Status run();
  // Handed input: goes as far as the input handed in so far takes it.
  Status advance();

 private:
  BlockDecoding(const BlockCode& code, StreamSource& source, StreamSink& sink,
                const RunSettings& settings, BlockPipeline::Input input,
                const PipelineShape& shape);

  const BlockCode code_;
  StreamSource& source_;
  DecoderStages stages_;
  BlockPipeline pipeline_;
  bool checked_ = false;
};

}  // namespace jx
