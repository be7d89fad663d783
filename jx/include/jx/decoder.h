#pragma once

#include "jx/context.h"
#include "jx/piece_coder.h"
#include "jx/run_settings.h"

namespace jx {

// Decrypts a stream that is handed in piece by piece, as it arrives:
//
//   jx::Decoder decoder(context);
//   while (...) JX_TRY(decoder.update(piece, sink));  // pieces of any size, any number
//   JX_TRY(decoder.finish(sink));                      // checks the stream's end
//
// The stream's options come from its header. Its layout is checked as it arrives: a header
// that does not hold fails as soon as it is whole, and finish() fails a stream that is not a
// whole number of blocks or whose footer its blocks cannot hold ("stream is truncated or
// corrupted"). The blocks reach the sink a batch at a time (some 256 KiB of stream) as they
// are decrypted, the last only once the footer has passed its check; so a stream that fails
// at its end has already given out the batches before it, as a pipe gives them to
// `jxdec --stdout`: use the output only once finish() has succeeded. To have nothing given
// out before the check, decode a stream held whole with Context::decode_bytes, or from a file.
//
// The decoder serves the stream of `context`, which must outlive it and serve no other. Once
// the header is in, the stream runs on its own copy of the key, so that moving the context
// afterwards leaves the stream as it is.
class Decoder : public PieceCoder {
 public:
  explicit Decoder(Context& context, const RunSettings& settings = {});
};

}  // namespace jx
