#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "jx/error.h"
#include "jx/sink.h"

namespace jx {

class PieceStream;

// What jx::Encoder and jx::Decoder share: a stream whose input the caller hands in piece by
// piece, and whose output a Sink takes as it is ready, on the calling thread. The first error
// (of the context, the stream or the sink) ends the stream, and every later call gives it
// again; a finished stream takes nothing more, and a coder moved from serves none. A sink that
// calls its own coder gets an error. Each call costs some tens of nanoseconds besides its
// bytes: pieces of a few KiB or more make that nothing.
class PieceCoder {
 public:
  ~PieceCoder();  // a stream not finished is dropped
  PieceCoder(PieceCoder&& other) noexcept;
  PieceCoder& operator=(PieceCoder&& other) noexcept;
  PieceCoder(const PieceCoder&) = delete;
  PieceCoder& operator=(const PieceCoder&) = delete;

  // Takes the next piece of input, which may be empty, and gives the sink what is ready.
  Status update(std::span<const std::uint8_t> piece, const Sink& sink);
  // Ends the input and gives the sink the rest of the stream.
  Status finish(const Sink& sink);

 protected:
  explicit PieceCoder(std::unique_ptr<PieceStream> stream);

 private:
  std::unique_ptr<PieceStream> stream_;
};

}  // namespace jx
