#include "jx/decoder.h"

#include <algorithm>
#include <optional>

#include "engine/context_access.h"
#include "engine/function_sink.h"
#include "engine/memory_source.h"
#include "engine/stream_decoder.h"
#include "engine/stream_end.h"
#include "jx/format.h"

namespace jx {

// The blocks are decoded once the header is in, which may take several pieces.
class Decoder::Stream {
 public:
  Stream(Context& context, const RunSettings& settings) : context_(context), settings_(settings) {}
  ~Stream() { wipe(header_.data(), header_.size()); }

  Status update(std::span<const std::uint8_t> piece, const Sink& sink) {
    return end_.run([&]() -> Status {
      sink_.use(sink);
      if (!decoding_) {
        JX_TRY(ContextAccess::refuse_if_served(context_));
        piece = take_header_part(piece);
        if (held_ < header_.size()) return Success{};
        JX_TRY(begin());
      }
      source_.hand(piece);
      return decoding_->advance();
    });
  }

  Status finish(const Sink& sink) {
    return end_.run_last([&]() -> Status {
      sink_.use(sink);
      if (!decoding_) JX_TRY(begin());
      source_.end();
      return decoding_->run();
    });
  }

 private:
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
    decoding_.emplace(ContextAccess::block_code(context_), source_, sink_, settings_,
                      BlockPipeline::Input::Handed);
    return Success{};
  }

  Context& context_;
  RunSettings settings_;
  MemorySource source_;
  FunctionSink sink_;
  ContextAccess::Header header_{};
  std::size_t held_ = 0;
  StreamEnd end_;
  std::optional<BlockDecoding> decoding_;  // last, so that its threads stop first
};

Decoder::Decoder(Context& context, const RunSettings& settings)
    : stream_(std::make_unique<Stream>(context, settings)) {}
Decoder::~Decoder() = default;
Decoder::Decoder(Decoder&& other) noexcept = default;
Decoder& Decoder::operator=(Decoder&& other) noexcept = default;

Status Decoder::update(std::span<const std::uint8_t> piece, const Sink& sink) {
  return stream_->update(piece, sink);
}

Status Decoder::finish(const Sink& sink) {
  return stream_->finish(sink);
}

}  // namespace jx
