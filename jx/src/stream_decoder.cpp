#include "stream_decoder.h"

#include <unistd.h>

#include <array>
#include <cstring>

#include "block_kernel.h"
#include "jx/byte_order.h"
#include "jx/format.h"
#include "pipeline.h"
#include "stream_format.h"

namespace jx {
namespace {

// How many input bytes the blocks of a stream hold when full: before its last block, and
// through it.
struct FullLengths {
  std::uint64_t before_last = 0;
  std::uint64_t through_last = 0;
};

// Whether `footer` can be the input length of `blocks` full blocks. Without the partial option
// every block holds 256 bytes; with it, a footer out of the reach of any blocks of that number
// is refused before their lengths are walked, so that a forged stream of sparse gigabytes
// fails at once.
bool footer_fits_blocks(const BlockCode& code, std::uint64_t footer, std::uint64_t blocks) {
  const std::uint64_t longest = format::kBlockSize;
  const std::uint64_t before = blocks == 0 ? 0 : blocks - 1;
  if (!code.options.partial) return footer_fits(footer, blocks, longest * before, longest * blocks);
  if (footer > longest * blocks || (blocks > 0 && footer <= kShortestPartialBlock * before)) {
    return false;
  }
  FullLengths lengths;
  for (std::uint64_t block = 0; block < blocks; ++block) {
    lengths.before_last = lengths.through_last;
    lengths.through_last += block_length(code.key, true, block);
  }
  return footer_fits(footer, blocks, lengths.before_last, lengths.through_last);
}

// On an input whose end is known, refuses before anything is decrypted a length that is not
// a whole number of blocks and a footer that blocks of that number cannot hold.
Status check_length_and_footer(const BlockCode& code, File& file, std::uint64_t left) {
  const std::uint64_t stored = code.options.stored_block_size();
  if (left < format::kFooterSize || (left - format::kFooterSize) % stored != 0) {
    return malformed_stream();
  }
  auto at = file.position();
  if (!at) return Done{};  // the end is checked when it is reached
  std::array<std::uint8_t, format::kFooterSize> footer;
  const auto footer_at = static_cast<off_t>(*at + left - format::kFooterSize);
  if (::pread(file.fd(), footer.data(), footer.size(), footer_at) !=
      static_cast<ssize_t>(footer.size())) {
    return Done{};
  }
  const std::uint64_t blocks = (left - format::kFooterSize) / stored;
  if (!footer_fits_blocks(code, load_big_endian_64(footer.data()), blocks)) {
    return malformed_stream();
  }
  return Done{};
}

// Each batch is read with the next block and the footer's eight bytes behind it, carried over
// to the next batch, so that the last batch always holds the last block, whose surplus the
// footer cuts off.
class DecoderStages final : public Stages {
 public:
  DecoderStages(const BlockCode& code, StreamInput& input, StreamWriter& writer,
                std::size_t blocks_per_batch)
      : code_(code),
        input_(input),
        writer_(writer),
        blocks_per_batch_(blocks_per_batch),
        stored_(code.options.stored_block_size()),
        carry_size_(stored_ + format::kFooterSize),
        carried_(carry_size_) {
    for (std::size_t i = 0; i < 256; ++i) position_[code.key.k[i]] = static_cast<std::uint8_t>(i);
  }
  ~DecoderStages() override { wipe(position_.data(), position_.size()); }

  Batch make_batch() const override {
    return Batch(blocks_per_batch_, blocks_per_batch_ * stored_ + carry_size_,
                 blocks_per_batch_ * format::kBlockSize, 0);
  }

  void fill(Batch& batch) override;
  void transform(Batch& batch) override;
  Status drain(Batch& batch) override;
  std::uint64_t progress() const override {
    return format::kHeaderSize + blocks_ * stored_;
  }

 private:
  BlockCode code_;
  StreamInput& input_;
  StreamWriter& writer_;
  std::size_t blocks_per_batch_;
  std::size_t stored_;
  std::size_t carry_size_;  // the stored bytes a full batch leaves to the next
  ByteTable position_;      // position_[k[i]] = i
  WipedBuffer carried_;
  std::size_t carried_size_ = 0;
  std::uint64_t next_block_ = 0;  // of the fills
  std::uint64_t blocks_ = 0;      // of the drains
  FullLengths lengths_;           // of the blocks drained
};

void DecoderStages::fill(Batch& batch) {
  batch.first_block = next_block_;
  std::memcpy(batch.input.data(), carried_.data(), carried_size_);
  const std::size_t capacity = batch.input.size();
  auto got = input_.read_full({batch.input.data() + carried_size_, capacity - carried_size_});
  if (!got) {
    batch.blocks = 0;
    batch.error = got.error();
    batch.last = true;
    return;
  }
  const std::size_t held = carried_size_ + *got;
  if (held == capacity) {
    batch.blocks = blocks_per_batch_;
    carried_size_ = carry_size_;
    std::memcpy(carried_.data(), batch.input.data() + capacity - carry_size_, carry_size_);
    next_block_ += batch.blocks;
    batch.last = false;
    return;
  }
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
    plan_block(code_.key, code_.options.partial, batch.first_block + j, plan, code_.kernel);
    const std::uint8_t* scrambled = stored;
    if (code_.options.inflate) {
      contract(code_.tables, position_, stored, contracted.data(), code_.kernel);
      scrambled = contracted.data();
    }
    // The bytes past the block's length are overwritten by the next block.
    unscramble(plan, position_, scrambled, batch.output.data() + produced, code_.kernel);
    batch.lengths[j] = static_cast<std::uint16_t>(plan.length);
    produced += plan.length;
  }
  batch.produced = produced;
  wipe(contracted.data(), contracted.size());
}

Status DecoderStages::drain(Batch& batch) {
  if (batch.blocks > 0) {
    lengths_.before_last = lengths_.through_last + batch.produced - batch.lengths[batch.blocks - 1];
    lengths_.through_last += batch.produced;
    blocks_ += batch.blocks;
  }
  std::size_t keep = batch.produced;
  if (batch.last) {
    if (!footer_fits(batch.footer, blocks_, lengths_.before_last, lengths_.through_last)) {
      return malformed_stream();
    }
    keep -= static_cast<std::size_t>(lengths_.through_last - batch.footer);
  }
  return writer_.write({batch.output.data(), keep});
}

}  // namespace

Status decode_blocks(const BlockCode& code, StreamInput& input, StreamWriter& writer,
                     const RunSettings& settings) {
  if (auto left = input.bytes_left()) JX_TRY(check_length_and_footer(code, input.file(), *left));
  const std::size_t stored = code.options.stored_block_size();
  const PipelineShape shape = choose_shape(settings.threads, stored, stored, input.bytes_left());
  DecoderStages stages(code, input, writer, shape.blocks_per_batch);
  return BlockPipeline(stages, shape, input, settings.on_progress).run();
}

}  // namespace jx
