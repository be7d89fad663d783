#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "jx/context.h"
#include "jx/error.h"
#include "jx/run_settings.h"
#include "jx/sink.h"

namespace jx {

// Decrypts a stream that is handed in piece by piece, as it arrives:
//
//   jx::Decoder decoder(context);
//   while (...) JX_TRY(decoder.update(piece, sink));  // pieces of any size, any number
//   JX_TRY(decoder.finish(sink));                      // checks the stream's end
//
// The stream's options come from its header. Its layout is checked as it arrives: a header
// that does not hold fails at once, and finish() fails a stream that is not a whole number of
// blocks or whose footer its blocks cannot hold ("stream is truncated or corrupted"). The
// blocks before the last reach the sink as they are decrypted, and the last, which the footer
// cuts short, only once the footer has passed its check; so a stream that fails at its end
// has already given out the bytes before it, as a pipe gives them to `jxdec --stdout`: use
// the output only once finish() has succeeded. To have nothing given out before the check,
// decode a stream held whole with Context::decode_bytes or from a file.
//
// The decoder serves the stream of `context`, which must outlive it and serve no other. The
// first error ends the stream, and every later call gives it again.
class Decoder {
 public:
  explicit Decoder(Context& context, const RunSettings& settings = {});
  ~Decoder();  // a stream not finished is dropped
  Decoder(Decoder&& other) noexcept;
  Decoder& operator=(Decoder&& other) noexcept;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Takes the next piece of the stream, which may be empty, and gives the sink what is ready.
  Status update(std::span<const std::uint8_t> piece, const Sink& sink);
  // Ends the stream: checks its footer and gives the sink the rest of the bytes.
  Status finish(const Sink& sink);

 private:
  class Stream;
  std::unique_ptr<Stream> stream_;
};

}  // namespace jx
