/*
 * Decrypts the blocks of a stream through the pipeline's stages and checks the footer that closes
 * it. Each fill starts with the bytes carried over from the batch before and reads until the
 * batch's input is full or the source ends. A full batch passes its final stored block and a
 * footer-sized tail on to the next batch, so the short last batch is where the footer is read.
 * Transforms invert each block from its number alone. Drains, in stream order, keep running totals
 * of the blocks' full lengths, so the last drain can test the footer and cut the surplus of the
 * last block. Where the input's size is known, run() checks the length and footer once before the
 * pipeline starts.
 */
#include "engine/stream_decoder.h"

#include <array>
#include <cstring>

#include "engine/stream_format.h"
#include "jx/byte_order.h"
#include "jx/format.h"

namespace jx {
namespace {

// Whether `footer` can be the input length of `blocks` full blocks. Without the partial option
// every block holds 256 bytes; with it, a footer out of the reach of any blocks of that number
// is refused before their lengths are walked, so that a forged stream of sparse gigabytes
// fails at once.
bool footer_fits_blocks(const BlockCode& code, std::uint64_t footer, std::uint64_t blocks) {
  // Without partial blocks each block takes exactly kBlockSize input bytes, so the footer must lie
  // above all blocks but the last and within all of them; e.g. 3 blocks of 256 allow 513 through
  // 768.
  const std::uint64_t longest = format::kBlockSize;
  const std::uint64_t before = blocks == 0 ? 0 : blocks - 1;
  if (!code.options.partial) return footer_fits(footer, blocks, longest * before, longest * blocks);
  // Each block holds at most kBlockSize bytes, and each before the last at least
  // kShortestPartialBlock, so these bounds refuse a footer without walking every length.
  if (footer > longest * blocks || (blocks > 0 && footer <= kShortestPartialBlock * before)) {
    return false;
  }
  FullLengths lengths;
  // Sums the full length of every block to get the totals before and through the last.
  for (std::uint64_t block = 0; block < blocks; ++block) {
    lengths.before_last = lengths.through_last;
    lengths.through_last += block_length(code.key, true, block);
  }
  return footer_fits(footer, blocks, lengths.before_last, lengths.through_last);
}

// On an input whose end is known, refuses before anything is decrypted a length that is not
// a whole number of blocks and a footer that blocks of that number cannot hold. A footer that
// cannot be read ahead is checked when it is reached.
Status check_length_and_footer(const BlockCode& code, StreamSource& source) {
  const auto left = source.bytes_left();
  // An input of unknown size is checked only when its footer is drained.
  if (!left) return Success{};
  const std::uint64_t stored = code.options.stored_block_size();
  // The bytes after the header must be whole stored blocks followed by the footer; e.g. with
  // 256-byte stored blocks, 520 bytes left is 2 blocks and a footer, while 521 is refused.
  if (*left < format::kFooterSize || (*left - format::kFooterSize) % stored != 0) {
    return malformed_stream();
  }
  std::array<std::uint8_t, format::kFooterSize> footer;
  // A source that cannot read its tail ahead leaves the footer to the last drain.
  if (!source.read_tail(footer)) return Success{};
  const std::uint64_t blocks = (*left - format::kFooterSize) / stored;
  if (!footer_fits_blocks(code, load_big_endian_64(footer.data()), blocks)) {
    return malformed_stream();
  }
  return Success{};
}

PipelineShape shape_of(const BlockCode& code, const RunSettings& settings,
                       const StreamSource& source) {
  const std::size_t stored = code.options.stored_block_size();
  // A decrypted block takes exactly its stored size of input, so both sizes passed are the stored
  // one.
  return choose_shape(settings.threads, stored, stored, source.bytes_left());
}

}  // namespace

DecoderStages::DecoderStages(const BlockCode& code, StreamSource& source, StreamSink& sink,
                             std::size_t blocks_per_batch)
    : code_(code),
      source_(source),
      sink_(sink),
      blocks_per_batch_(blocks_per_batch),
      stored_(code.options.stored_block_size()),
      carry_size_(stored_ + format::kFooterSize),
      carried_(carry_size_) {
  // Inverts the key's permutation k for contract and unscramble.
  for (std::size_t i = 0; i < 256; ++i) position_[code.key.k[i]] = static_cast<std::uint8_t>(i);
}

DecoderStages::~DecoderStages() {
  // position_ gives away k, so it is wiped with the stages.
  wipe(position_.data(), position_.size());
}

Batch DecoderStages::make_batch() const {
  // The input holds a batch's stored blocks plus one more block and the footer's size, which is
  // the tail carried to the next batch; the output has room for each block's full length.
  return Batch(blocks_per_batch_, blocks_per_batch_ * stored_ + carry_size_,
               blocks_per_batch_ * format::kBlockSize, 0);
}

std::uint64_t DecoderStages::progress() const {
  // Counts the input consumed, header included, and adds the footer once the last batch is
  // drained.
  return format::kHeaderSize + blocks_ * stored_ + (ended_ ? format::kFooterSize : 0);
}

bool DecoderStages::fill(Batch& batch) {
  // Only the first call for a batch puts the carried tail at its start; later calls for a
  // part-filled batch go on after held_.
  if (!filling_) {
    batch.first_block = next_block_;
    std::memcpy(batch.input.data(), carried_.data(), carried_size_);
    held_ = carried_size_;
    filling_ = true;
  }
  const std::size_t capacity = batch.input.size();
  std::span<std::uint8_t> rest(batch.input.data() + held_, capacity - held_);
  auto got = source_.read(Parts(&rest, 1));
  // A read error ends the stream in this batch, which keeps no blocks to transform.
  if (!got) {
    batch.blocks = 0;
    batch.error = got.error();
    batch.last = true;
    filling_ = false;
    return true;
  }
  held_ += *got;
  // Handed input can run out before the batch is full; the fill then returns false and the next
  // call resumes it.
  if (held_ < capacity && source_.more_to_come()) return false;
  complete_fill(batch, held_);
  filling_ = false;
  return true;
}

void DecoderStages::complete_fill(Batch& batch, std::size_t held) {
  const std::size_t capacity = batch.input.size();
  // A full batch decodes its first blocks_per_batch blocks and carries the rest to the next batch,
  // e.g. bytes 1024 to 1287 with 256-byte stored blocks and 4 per batch. It is never last, since
  // the footer lies in the carried bytes or after them.
  if (held == capacity) {
    batch.blocks = blocks_per_batch_;
    carried_size_ = carry_size_;
    std::memcpy(carried_.data(), batch.input.data() + capacity - carry_size_, carry_size_);
    next_block_ += batch.blocks;
    batch.last = false;
    return;
  }
  // A short batch is the last: what is not whole stored blocks must be exactly the footer. E.g.
  // 520 bytes hold 2 blocks and a footer at 512, while 5 bytes or 0 bytes fail the test below.
  batch.blocks = held >= format::kFooterSize ? (held - format::kFooterSize) / stored_ : 0;
  const std::size_t footer_at = batch.blocks * stored_;
  if (held - footer_at != format::kFooterSize) {
    batch.error = malformed_stream();
  } else {
    batch.footer = load_big_endian_64(batch.input.data() + footer_at);
  }
  batch.last = true;
}

void DecoderStages::transform(Batch& batch) {
  BlockPlan plan;
  std::array<std::uint8_t, 256> contracted;
  const std::uint8_t* stored = batch.input.data();
  std::size_t produced = 0;
  for (std::size_t j = 0; j < batch.blocks; ++j, stored += stored_) {
    // Each block is planned from its number alone, so batches can be transformed on any thread in
    // any order.
    plan_block(code_.key, code_.options.partial, batch.first_block + j, plan, code_.kernel);
    const std::uint8_t* scrambled = stored;
    if (code_.options.inflate) {
      // Expanded blocks are first contracted back to 256 scrambled bytes.
      contract(code_.tables, position_, stored, contracted.data(), code_.kernel);
      scrambled = contracted.data();
    }
    // The bytes past the block's length are overwritten by the next block.
    unscramble(plan, position_, scrambled, batch.output.data() + produced, code_.kernel);
    // The full length of each block is kept for drain, which builds the footer's bounds from it.
    batch.lengths[j] = static_cast<std::uint16_t>(plan.length);
    produced += plan.length;
  }
  batch.produced = produced;
  wipe(contracted.data(), contracted.size());
}

Status DecoderStages::drain(Batch& batch) {
  if (batch.blocks > 0) {
    // Running totals of full lengths over every drained block, where before_last leaves out the
    // batch's last block; e.g. totals of 1000, with a batch producing 600 whose last block is 200,
    // become 1400 and 1600.
    lengths_.before_last = lengths_.through_last + batch.produced - batch.lengths[batch.blocks - 1];
    lengths_.through_last += batch.produced;
    blocks_ += batch.blocks;
  }
  std::size_t keep = batch.produced;
  if (batch.last) {
    // Only the last drain checks the footer, against the totals of the whole stream.
    if (!footer_fits(batch.footer, blocks_, lengths_.before_last, lengths_.through_last)) {
      return malformed_stream();
    }
    // The footer exceeds before_last, so the cut stays within the last block; e.g. a through_last
    // of 1600 and a footer of 1500 drop the last 100 bytes.
    keep -= static_cast<std::size_t>(lengths_.through_last - batch.footer);
    ended_ = true;
  }
  return sink_.write({batch.output.data(), keep});
}

BlockDecoding::BlockDecoding(const BlockCode& code, StreamSource& source, StreamSink& sink,
                             const RunSettings& settings, BlockPipeline::Input input)
    : BlockDecoding(code, source, sink, settings, input, shape_of(code, settings, source)) {}

BlockDecoding::BlockDecoding(const BlockCode& code, StreamSource& source, StreamSink& sink,
                             const RunSettings& settings, BlockPipeline::Input input,
                             const PipelineShape& shape)
    : code_(code),
      source_(source),
      stages_(code, source, sink, shape.blocks_per_batch),
      pipeline_(stages_, shape, source, input, settings.on_progress) {}

Status BlockDecoding::run() {
  if (!checked_) {
    checked_ = true;
    // The check runs once, on the first run(); advance() goes straight to the pipeline.
    JX_TRY(check_length_and_footer(code_, source_));
  }
  return pipeline_.run();
}

Status BlockDecoding::advance() {
  return pipeline_.advance();
}

}  // namespace jx
