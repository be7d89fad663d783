#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "engine/function_sink.h"
#include "engine/memory_source.h"
#include "jx/error.h"
#include "jx/sink.h"

namespace jx {

// The library's side of a PieceCoder: the pieces handed in, the caller's sink, and how the
// stream ends, at its first error or once finished. An encoding or a decoding takes the
// pieces on from here.
class PieceStream {
 public:
  virtual ~PieceStream() = default;

  Status update(std::span<const std::uint8_t> piece, const Sink& sink);
  Status finish(const Sink& sink);

 protected:
  // Takes the piece on as far as it goes; the source holds it meanwhile.
  virtual Status take(std::span<const std::uint8_t> piece) = 0;
  // Runs the stream to its end, the source told that no piece follows.
  virtual Status end() = 0;

  MemorySource source_;
  FunctionSink sink_;

 private:
  // Runs a step of the stream unless it has ended; an error ends it.
  template <class Step>
  Status run(Step step);

  std::optional<Error> ended_;
  bool running_ = false;  // a call is under way
};

}  // namespace jx
