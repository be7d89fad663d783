/*
 * Encodes a stream handed in piece by piece. The first take or end begins the encoding on the
 * context, keeps the header it gives, and builds a BlockEncoding on a copy of the context's
 * secrets. Each piece then goes to the source, and end runs the encoding to its finish.
 */
#include "jx/encoder.h"

#include <optional>

#include "engine/context_access.h"
#include "engine/piece_stream.h"
#include "engine/stream_encoder.h"

namespace jx {
namespace {

// The stream is begun with the first piece, so that a context that cannot serve it fails
// there.
class EncodingStream final : public PieceStream {
 public:
  using PieceStream::PieceStream;

 private:
  Status take(std::span<const std::uint8_t> piece) override {
    JX_TRY(begin());
    source_.hand(piece);
    return encoding_->advance();
  }

  Status end() override {
    JX_TRY(begin());
    return encoding_->run();
  }

  Status begin() {
    // Later calls find the encoding already made, so the context is begun only once.
    if (encoding_) return Success{};
    auto header = ContextAccess::begin_encoding(context_);
    if (!header) return header.error();
    header_ = *header;
    StreamSecrets& secrets = take_secrets();
    encoding_.emplace(secrets.code(), secrets.rng, header_, source_, sink_, settings_,
                      BlockPipeline::Input::Handed);
    return Success{};
  }

  ContextAccess::Header header_{};
  std::optional<BlockEncoding> encoding_;
};

}  // namespace

Encoder::Encoder(Context& context, const RunSettings& settings)
    : PieceCoder(std::make_unique<EncodingStream>(context, settings)) {}

}  // namespace jx
