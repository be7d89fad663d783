#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "engine/function_sink.h"
#include "engine/memory_source.h"
#include "engine/stream_secrets.h"
#include "jx/context.h"
#include "jx/error.h"
#include "jx/run_settings.h"
#include "jx/sink.h"

namespace jx {

// The library's side of a PieceCoder: the context it serves, the pieces handed in, the
// caller's sink, and how the stream ends, at its first error or once finished. An encoding or
// a decoding takes the pieces on from here, on its own copy of the context's secrets once it
// has begun, since the stream runs across the caller's calls.
class PieceStream {
 public:
  PieceStream(Context& context, const RunSettings& settings)
      : context_(context), settings_(settings) {}
  virtual ~PieceStream() = default;

  Status update(std::span<const std::uint8_t> piece, const Sink& sink);
  Status finish(const Sink& sink);

 protected:
  // Takes the piece on as far as it goes; the source holds it meanwhile.
  virtual Status take(std::span<const std::uint8_t> piece) = 0;
  // Runs the stream to its end, the source told that no piece follows.
  virtual Status end() = 0;

  // Takes the copy of the context's secrets, once the stream has begun.
  StreamSecrets& take_secrets();

  Context& context_;
  const RunSettings settings_;
  MemorySource source_;
  FunctionSink sink_;

 private:
  // Runs a step of the stream unless it has ended; an error ends it.
  template <class Step>
  Status run(Step step);

  std::optional<StreamSecrets> secrets_;
  std::optional<Error> ended_;
  bool running_ = false;  // a call is under way
};

}  // namespace jx
