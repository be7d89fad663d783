#include "jx/encoder.h"

#include <optional>

#include "engine/context_access.h"
#include "engine/piece_stream.h"
#include "engine/stream_encoder.h"
#include "engine/stream_secrets.h"

namespace jx {
namespace {

// The stream is begun with the first piece, so that a context that cannot serve it fails
// there; from then on it runs on its own copy of the context's secrets.
class EncodingStream final : public PieceStream {
 public:
  EncodingStream(Context& context, const RunSettings& settings)
      : context_(context), settings_(settings) {}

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
    if (encoding_) return Success{};
    auto header = ContextAccess::begin_encoding(context_);
    if (!header) return header.error();
    header_ = *header;
    secrets_.emplace(ContextAccess::secrets(context_));
    encoding_.emplace(secrets_->code(), secrets_->rng, header_, source_, sink_, settings_,
                      BlockPipeline::Input::Handed);
    return Success{};
  }

  Context& context_;
  RunSettings settings_;
  ContextAccess::Header header_{};
  std::optional<StreamSecrets> secrets_;
  std::optional<BlockEncoding> encoding_;
};

}  // namespace

Encoder::Encoder(Context& context, const RunSettings& settings)
    : PieceCoder(std::make_unique<EncodingStream>(context, settings)) {}

}  // namespace jx
