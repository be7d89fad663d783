/*
 * Decodes a stream handed in piece by piece. DecodingStream gathers the fixed-size header from as
 * many pieces as it takes, then begins the stream on the context, passes it the header and builds
 * a BlockDecoding on its own copy of the secrets. Later pieces go straight to that decoding, and
 * end runs it to its finish.
 */
#include "jx/decoder.h"

#include <algorithm>
#include <optional>

#include "engine/context_access.h"
#include "engine/piece_stream.h"
#include "engine/stream_decoder.h"

namespace jx {
namespace {

// The blocks are decoded once the header is in, which may take several pieces.
class DecodingStream final : public PieceStream {
 public:
  using PieceStream::PieceStream;
  ~DecodingStream() override { wipe(header_.data(), header_.size()); }

 private:
  Status take(std::span<const std::uint8_t> piece) override {
    if (!decoding_) {
      // Checked on every piece until decoding has begun.
      JX_TRY(ContextAccess::refuse_if_served(context_));
      piece = take_header_part(piece);
      // The piece was spent on the header, which is still short, so there is nothing to decode
      // yet.
      if (held_ < header_.size()) return Success{};
      JX_TRY(begin());
    }
    source_.hand(piece);
    return decoding_->advance();
  }

  Status end() override {
    // A stream finished before its header was whole still begins, so the short header reaches
    // take_header.
    if (!decoding_) JX_TRY(begin());
    return decoding_->run();
  }

  // Keeps what the piece holds of the header; gives the rest.
  std::span<const std::uint8_t> take_header_part(std::span<const std::uint8_t> piece) {
    const std::size_t count = std::min(piece.size(), header_.size() - held_);
    std::copy_n(piece.begin(), count, header_.begin() + static_cast<std::ptrdiff_t>(held_));
    held_ += count;
    return piece.subspan(count);
  }

  Status begin() {
    JX_TRY(ContextAccess::begin_stream(context_, ContextAccess::Direction::Decoding));
    JX_TRY(ContextAccess::take_header(context_, std::span(header_).first(held_)));
    decoding_.emplace(take_secrets().code(), source_, sink_, settings_,
                      BlockPipeline::Input::Handed);
    return Success{};
  }

  ContextAccess::Header header_{};
  std::size_t held_ = 0;
  std::optional<BlockDecoding> decoding_;
};

}  // namespace

Decoder::Decoder(Context& context, const RunSettings& settings)
    : PieceCoder(std::make_unique<DecodingStream>(context, settings)) {}

}  // namespace jx
