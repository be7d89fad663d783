#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "jx/context.h"
#include "jx/error.h"
#include "jx/run_settings.h"
#include "jx/sink.h"

namespace jx {

// Encrypts a stream whose input is handed in piece by piece, from memory, a socket or
// anywhere else:
//
//   jx::Encoder encoder(context);
//   while (...) JX_TRY(encoder.update(piece, sink));  // pieces of any size, any number
//   JX_TRY(encoder.finish(sink));                      // the rest of the stream, footer last
//
// The stream is byte for byte the one that encode_file makes of the same input with the same
// key, generator and options. It reaches the sink in runs of up to about 256 KiB as its
// batches of blocks are complete, on the thread that calls; with more than one thread in the
// settings, other threads encrypt the batches meanwhile, once the input spans more than one.
//
// The encoder serves the stream of `context`, which must outlive it and serve no other. The
// first error (of the context, or of the sink) ends the stream, and every later call gives it
// again.
class Encoder {
 public:
  explicit Encoder(Context& context, const RunSettings& settings = {});
  ~Encoder();  // a stream not finished is dropped
  Encoder(Encoder&& other) noexcept;
  Encoder& operator=(Encoder&& other) noexcept;
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Takes the next piece of input, which may be empty, and gives the sink what is ready.
  Status update(std::span<const std::uint8_t> piece, const Sink& sink);
  // Ends the input and gives the sink the rest of the stream.
  Status finish(const Sink& sink);

 private:
  class Stream;
  std::unique_ptr<Stream> stream_;
};

}  // namespace jx
