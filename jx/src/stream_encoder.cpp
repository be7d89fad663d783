#include "stream_encoder.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "block_kernel.h"
#include "jx/byte_order.h"
#include "jx/format.h"
#include "pipeline.h"
#include "stream_format.h"

namespace jx {
namespace {

// The code choices a block draws from the generator, after its filler.
constexpr std::size_t kChoices = 768;

// A batch's input holds each block in a slot of its own, 256 bytes: the bytes read for it, then
// its filler, so that a block is scrambled where it lies.
class EncoderStages final : public Stages {
 public:
  EncoderStages(const BlockCode& code, Rng& rng, std::span<const std::uint8_t> header,
                StreamInput& input, StreamWriter& writer, std::size_t blocks_per_batch)
      : code_(code),
        rng_(rng),
        header_(header),
        input_(input),
        writer_(writer),
        blocks_per_batch_(blocks_per_batch),
        stored_(code.options.stored_block_size()) {
    slots_.reserve(blocks_per_batch);
  }

  // The blocks of a batch's output go after room for the header and before room for the
  // footer, so that either goes out in the same write.
  Batch make_batch() const override {
    return Batch(blocks_per_batch_, blocks_per_batch_ * format::kBlockSize,
                 format::kHeaderSize + blocks_per_batch_ * stored_ + format::kFooterSize,
                 code_.options.inflate ? blocks_per_batch_ * kChoices : 0);
  }

  void fill(Batch& batch) override;
  void transform(Batch& batch) override;
  Status drain(Batch& batch) override;
  std::uint64_t progress() const override { return input_size_; }

  // A write that accepted nothing, named after the part of the stream where it stalled.
  IoError name_stalled_write(IoError error) const;

 private:
  // Requested lengths of the batch's blocks, with the slots that receive them, and the input
  // bytes they ask for in all.
  std::size_t plan_lengths(Batch& batch);

  BlockCode code_;
  Rng& rng_;
  std::span<const std::uint8_t> header_;
  StreamInput& input_;
  StreamWriter& writer_;
  std::size_t blocks_per_batch_;
  std::size_t stored_;
  std::uint64_t next_block_ = 0;  // of the fills
  std::uint64_t input_size_ = 0;  // of the drains
  std::uint64_t blocks_ = 0;
  std::uint64_t footer_at_ = std::numeric_limits<std::uint64_t>::max();
  std::vector<iovec> slots_;  // where the fill reads each block's bytes
};

// Slots that follow one another without a gap, full blocks, are read as one part.
std::size_t EncoderStages::plan_lengths(Batch& batch) {
  std::size_t wanted = 0;
  slots_.clear();
  for (std::size_t j = 0; j < blocks_per_batch_; ++j) {
    const std::size_t length =
        block_length(code_.key, code_.options.partial, batch.first_block + j);
    batch.lengths[j] = static_cast<std::uint16_t>(length);
    std::uint8_t* slot = batch.input.data() + j * format::kBlockSize;
    if (!slots_.empty() &&
        static_cast<std::uint8_t*>(slots_.back().iov_base) + slots_.back().iov_len == slot) {
      slots_.back().iov_len += length;
    } else {
      slots_.push_back({slot, length});
    }
    wanted += length;
  }
  return wanted;
}

void EncoderStages::fill(Batch& batch) {
  batch.first_block = next_block_;
  batch.blocks = 0;
  const std::size_t wanted = plan_lengths(batch);
  auto got = input_.read_full(std::span(slots_));
  if (!got) {
    batch.error = got.error();
    batch.last = true;
    return;
  }
  std::size_t left = *got;
  for (std::size_t j = 0; j < blocks_per_batch_ && left > 0; ++j) {
    const std::size_t taken = std::min<std::size_t>(batch.lengths[j], left);
    std::uint8_t* slot = batch.input.data() + j * format::kBlockSize;
    draw_bytes(rng_, slot + taken, format::kBlockSize - taken);
    if (code_.options.inflate) draw_bytes(rng_, batch.drawn.data() + j * kChoices, kChoices);
    left -= taken;
    ++batch.blocks;
  }
  next_block_ += batch.blocks;
  batch.consumed = *got;
  batch.last = *got < wanted;
}

void EncoderStages::transform(Batch& batch) {
  BlockPlan plan;
  std::array<std::uint8_t, 256> scrambled;
  std::uint8_t* output = batch.output.data() + format::kHeaderSize;
  for (std::size_t j = 0; j < batch.blocks; ++j, output += stored_) {
    plan_block(code_.key, code_.options.partial, batch.first_block + j, plan, code_.kernel);
    const std::uint8_t* block = batch.input.data() + j * format::kBlockSize;
    if (code_.options.inflate) {
      scramble(plan, code_.key.k, block, scrambled.data(), code_.kernel);
      expand(code_.tables, scrambled.data(), batch.drawn.data() + j * kChoices, output,
             code_.kernel);
    } else {
      scramble(plan, code_.key.k, block, output, code_.kernel);
    }
  }
  batch.produced = batch.blocks * stored_;
  wipe(scrambled.data(), scrambled.size());
}

Status EncoderStages::drain(Batch& batch) {
  std::uint8_t* begin = batch.output.data() + format::kHeaderSize;
  std::uint8_t* end = begin + batch.produced;
  if (batch.first_block == 0) {
    begin = batch.output.data();
    std::copy(header_.begin(), header_.end(), begin);
  }
  input_size_ += batch.consumed;
  blocks_ += batch.blocks;
  if (batch.last) {
    store_big_endian_64(input_size_, end);
    end += format::kFooterSize;
    footer_at_ = format::kHeaderSize + blocks_ * stored_;
  }
  return writer_.write({begin, end});
}

IoError EncoderStages::name_stalled_write(IoError error) const {
  if (!writer_.stalled() || writer_.written() < format::kHeaderSize) return error;
  if (writer_.written() >= footer_at_) return IoError::custom("Cannot write footer");
  return IoError::custom(code_.options.inflate ? "Cannot write a complete (expanded) block"
                                               : "Cannot write a complete (regular) block");
}

}  // namespace

Status encode_blocks(const BlockCode& code, Rng& rng, std::span<const std::uint8_t> header,
                     StreamInput& input, StreamWriter& writer, const RunSettings& settings) {
  const Options& options = code.options;
  const PipelineShape shape =
      choose_shape(settings.threads, options.stored_block_size(),
                   options.partial ? 129 : format::kBlockSize, input.bytes_left());
  EncoderStages stages(code, rng, header, input, writer, shape.blocks_per_batch);
  Status encoded = BlockPipeline(stages, shape, input, settings.on_progress).run();
  if (!encoded) return stages.name_stalled_write(encoded.error());
  return Done{};
}

}  // namespace jx
