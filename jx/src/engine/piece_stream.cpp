/*
 * Carries the caller's calls to a piece stream. update and finish point the sink at that call's
 * Sink, then run the subclass's take or end through run. run refuses reentry and passes the step
 * through reporting_lack_of_memory. It keeps the first error, which every later call returns. A
 * successful finish keeps a refusal instead. PieceCoder forwards to its stream and refuses once it
 * has been moved from.
 */
#include "engine/piece_stream.h"

#include "common/lack_of_memory.h"
#include "engine/context_access.h"
#include "jx/piece_coder.h"

namespace jx {

template <class Step>
Status PieceStream::run(Step step) {
  if (ended_) return *ended_;
  // A sink that calls its own coder would wait for itself.
  if (running_) return Error::custom(ErrorKind::InvalidInput, "a sink called its own coder");
  running_ = true;
  struct Ending {
    bool& running;
    // Clears the flag on every exit, an exception included, so that a later call is not refused as
    // reentry.
    ~Ending() { running = false; }
  } ending{running_};
  Status done = reporting_lack_of_memory(step);
  if (!done) ended_ = done.error();
  return done;
}

StreamSecrets& PieceStream::take_secrets() {
  return secrets_.emplace(ContextAccess::secrets(context_));
}

Status PieceStream::update(std::span<const std::uint8_t> piece, const Sink& sink) {
  return run([&] {
    sink_.use(sink);
    return take(piece);
  });
}

Status PieceStream::finish(const Sink& sink) {
  Status done = run([&] {
    sink_.use(sink);
    source_.end();
    return end();
  });
  if (done) ended_ = Error::custom(ErrorKind::InvalidInput, "the stream has been finished");
  return done;
}

PieceCoder::PieceCoder(std::unique_ptr<PieceStream> stream) : stream_(std::move(stream)) {}
PieceCoder::~PieceCoder() = default;
PieceCoder::PieceCoder(PieceCoder&& other) noexcept = default;
PieceCoder& PieceCoder::operator=(PieceCoder&& other) noexcept = default;

namespace {

Error moved_away() {
  return Error::custom(ErrorKind::InvalidInput, "a coder moved from serves no stream");
}

}  // namespace

Status PieceCoder::update(std::span<const std::uint8_t> piece, const Sink& sink) {
  if (!stream_) return moved_away();
  return stream_->update(piece, sink);
}

Status PieceCoder::finish(const Sink& sink) {
  if (!stream_) return moved_away();
  return stream_->finish(sink);
}

}  // namespace jx
