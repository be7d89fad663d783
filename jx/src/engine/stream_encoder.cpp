/*
 * Encrypts a stream as the pipeline's stages. Fills read input into 256-byte slots whose lengths
 * come from the key and block number, then pad each block with random filler and, when inflating,
 * draw its code choices. Transforms scramble, and when inflating expand, each block into the
 * output. Drains, in order, put the header before the first batch and a footer with the total
 * input bytes after the last, writing each batch in one call. Because fills run in stream order,
 * the generator's draws follow block order whatever the thread count, and a write that stalls gets
 * an error named for where it stopped.
 */
#include "engine/stream_encoder.h"

#include <algorithm>
#include <array>

#include "engine/stream_format.h"
#include "jx/byte_order.h"
#include "jx/format.h"

namespace jx {

EncoderStages::EncoderStages(const BlockCode& code, Rng& rng, std::span<const std::uint8_t> header,
                             StreamSource& source, StreamSink& sink, std::size_t blocks_per_batch)
    : code_(code),
      rng_(rng),
      header_(header),
      source_(source),
      sink_(sink),
      blocks_per_batch_(blocks_per_batch),
      stored_(code.options.stored_block_size()) {
  slots_.reserve(blocks_per_batch);
}

Batch EncoderStages::make_batch() const {
  // The output keeps room for the header before the blocks and for the footer after them, which
  // only the first and last batch use; drawn holds kCodeChoices bytes per block when inflating and
  // none otherwise.
  return Batch(blocks_per_batch_, blocks_per_batch_ * format::kBlockSize,
               format::kHeaderSize + blocks_per_batch_ * stored_ + format::kFooterSize,
               code_.options.inflate ? blocks_per_batch_ * kCodeChoices : 0);
}

void EncoderStages::plan_lengths(Batch& batch) {
  wanted_ = got_ = 0;
  slots_.clear();
  // Touching slots are joined so the source reads a run of blocks in fewer parts; a slot touches
  // the one before when that block took all 256 bytes, e.g. lengths 256, 256, 100, 256 give spans
  // of 612 and 256 bytes.
  for (std::size_t j = 0; j < blocks_per_batch_; ++j) {
    const std::size_t length =
        block_length(code_.key, code_.options.partial, batch.first_block + j);
    batch.lengths[j] = static_cast<std::uint16_t>(length);
    std::uint8_t* slot = batch.input.data() + j * format::kBlockSize;
    if (!slots_.empty() && slots_.back().data() + slots_.back().size() == slot) {
      slots_.back() = {slots_.back().data(), slots_.back().size() + length};
    } else {
      slots_.emplace_back(slot, length);
    }
    wanted_ += length;
  }
  unread_ = slots_;
}

bool EncoderStages::fill(Batch& batch) {
  // The blocks and lengths are planned only on a batch's first call; a part-filled batch keeps
  // unread_ and got_ for the next call.
  if (!filling_) {
    batch.first_block = next_block_;
    batch.blocks = 0;
    plan_lengths(batch);
    filling_ = true;
  }
  auto got = source_.read(unread_);
  // A read error ends the stream with this batch, which keeps no blocks.
  if (!got) {
    batch.error = got.error();
    batch.last = true;
    filling_ = false;
    return true;
  }
  got_ += *got;
  unread_ = unfilled(unread_, *got);
  // Handed input that falls short of the batch returns false; the batch is finished once it is
  // full or the source has no more.
  if (got_ < wanted_ && source_.more_to_come()) return false;
  complete_blocks(batch);
  filling_ = false;
  return true;
}

void EncoderStages::complete_blocks(Batch& batch) {
  std::size_t left = got_;
  // Read bytes fill the blocks in order, so earlier blocks get their whole length and the block
  // where input stopped gets the rest; e.g. lengths of 256 with 300 bytes read give two blocks,
  // the second with 44 bytes and 212 of filler.
  for (std::size_t j = 0; j < blocks_per_batch_ && left > 0; ++j) {
    const std::size_t taken = std::min<std::size_t>(batch.lengths[j], left);
    std::uint8_t* slot = batch.input.data() + j * format::kBlockSize;
    // Filler and then code choices, block by block, keep the generator's draws in stream order.
    draw_bytes(rng_, slot + taken, format::kBlockSize - taken);
    if (code_.options.inflate) {
      draw_bytes(rng_, batch.drawn.data() + j * kCodeChoices, kCodeChoices);
    }
    left -= taken;
    ++batch.blocks;
  }
  next_block_ += batch.blocks;
  batch.consumed = got_;
  // The batch is last when the input fell short of the planned lengths. Input that ends exactly at
  // a batch's end leaves the batch not last, and a next fill that reads nothing makes a last batch
  // with no blocks that carries only the footer.
  batch.last = got_ < wanted_;
}

void EncoderStages::transform(Batch& batch) {
  BlockPlan plan;
  std::array<std::uint8_t, 256> scrambled;
  // Blocks are written after the header's room, stored_ bytes apart.
  std::uint8_t* output = batch.output.data() + format::kHeaderSize;
  for (std::size_t j = 0; j < batch.blocks; ++j, output += stored_) {
    plan_block(code_.key, code_.options.partial, batch.first_block + j, plan, code_.kernel);
    const std::uint8_t* block = batch.input.data() + j * format::kBlockSize;
    if (code_.options.inflate) {
      // When inflating, the block is scrambled into scratch and expanded to stored_ bytes with its
      // drawn code choices; otherwise it is scrambled straight into the output.
      scramble(plan, code_.key.k, block, scrambled.data(), code_.kernel);
      expand(code_.tables, scrambled.data(), batch.drawn.data() + j * kCodeChoices, output,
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
  // The first batch starts its write at the header's room, so the header goes out with its blocks.
  if (batch.first_block == 0) {
    begin = batch.output.data();
    std::copy(header_.begin(), header_.end(), begin);
  }
  input_size_ += batch.consumed;
  blocks_ += batch.blocks;
  if (batch.last) {
    // The footer is the total input of all drained batches, big-endian, right after the last
    // block; footer_at_ keeps its offset in the stream for name_stalled_write.
    store_big_endian_64(input_size_, end);
    end += format::kFooterSize;
    footer_at_ = format::kHeaderSize + blocks_ * stored_;
  }
  return sink_.write({begin, end});
}

Error EncoderStages::name_stalled_write(Error error) const {
  // Only a write that took nothing after the header is renamed. footer_at_ stays the largest value
  // until the last drain, so any stall before then counts as a block's.
  if (error.kind() != ErrorKind::WriteZero || sink_.taken() < format::kHeaderSize) return error;
  if (sink_.taken() >= footer_at_) return Error::custom("Cannot write footer");
  return Error::custom(code_.options.inflate ? "Cannot write a complete (expanded) block"
                                             : "Cannot write a complete (regular) block");
}

namespace {

PipelineShape shape_of(const BlockCode& code, const RunSettings& settings,
                       const StreamSource& source) {
  const Options& options = code.options;
  // When partial, an encrypted block can take as few as kShortestPartialBlock input bytes;
  // otherwise it takes a full kBlockSize.
  return choose_shape(settings.threads, options.stored_block_size(),
                      options.partial ? kShortestPartialBlock : format::kBlockSize,
                      source.bytes_left());
}

}  // namespace

BlockEncoding::BlockEncoding(const BlockCode& code, Rng& rng, std::span<const std::uint8_t> header,
                             StreamSource& source, StreamSink& sink, const RunSettings& settings,
                             BlockPipeline::Input input)
    : BlockEncoding(code, rng, header, source, sink, settings, input,
                    shape_of(code, settings, source)) {}

BlockEncoding::BlockEncoding(const BlockCode& code, Rng& rng, std::span<const std::uint8_t> header,
                             StreamSource& source, StreamSink& sink, const RunSettings& settings,
                             BlockPipeline::Input input, const PipelineShape& shape)
    : stages_(code, rng, header, source, sink, shape.blocks_per_batch),
      pipeline_(stages_, shape, source, input, settings.on_progress) {}

Status BlockEncoding::run() {
  return named(pipeline_.run());
}

Status BlockEncoding::advance() {
  return named(pipeline_.advance());
}

Status BlockEncoding::named(Status status) const {
  // A failure keeps its error, renamed where it is a stalled write.
  if (!status) return stages_.name_stalled_write(status.error());
  return status;
}

}  // namespace jx
