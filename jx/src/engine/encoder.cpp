#include "jx/encoder.h"

#include <optional>

#include "common/lack_of_memory.h"
#include "engine/context_access.h"
#include "engine/function_sink.h"
#include "engine/memory_source.h"
#include "engine/stream_encoder.h"
#include "engine/stream_end.h"

namespace jx {

// The stream is begun at the first call, so that a context that cannot serve it fails there.
class Encoder::Stream {
 public:
  Stream(Context& context, const RunSettings& settings) : context_(context), settings_(settings) {}

  Status update(std::span<const std::uint8_t> piece, const Sink& sink) {
    return end_.run([&]() -> Status {
      sink_.use(sink);
      JX_TRY(begin());
      source_.hand(piece);
      return encoding_->advance();
    });
  }

  Status finish(const Sink& sink) {
    return end_.run_last([&]() -> Status {
      sink_.use(sink);
      JX_TRY(begin());
      source_.end();
      return encoding_->run();
    });
  }

 private:
  Status begin() {
    if (encoding_) return Success{};
    auto header = ContextAccess::begin_encoding(context_);
    if (!header) return header.error();
    header_ = *header;
    encoding_.emplace(ContextAccess::block_code(context_), ContextAccess::rng(context_), header_,
                      source_, sink_, settings_, BlockPipeline::Input::Handed);
    return Success{};
  }

  Context& context_;
  RunSettings settings_;
  MemorySource source_;
  FunctionSink sink_;
  ContextAccess::Header header_{};
  StreamEnd end_;
  std::optional<BlockEncoding> encoding_;  // last, so that its threads stop first
};

Encoder::Encoder(Context& context, const RunSettings& settings)
    : stream_(std::make_unique<Stream>(context, settings)) {}
Encoder::~Encoder() = default;
Encoder::Encoder(Encoder&& other) noexcept = default;
Encoder& Encoder::operator=(Encoder&& other) noexcept = default;

Status Encoder::update(std::span<const std::uint8_t> piece, const Sink& sink) {
  return stream_->update(piece, sink);
}

Status Encoder::finish(const Sink& sink) {
  return stream_->finish(sink);
}

}  // namespace jx
