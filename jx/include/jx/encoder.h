#pragma once

#include "jx/context.h"
#include "jx/piece_coder.h"
#include "jx/run_settings.h"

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
// batches of blocks are complete; with more than one thread in the settings, other threads
// encrypt the batches meanwhile, once the input spans more than one.
//
// The encoder serves the stream of `context`, which must outlive it and serve no other. The
// stream begins with the first call: the context's options are then taken, and the stream runs
// on its own copy of the key and generator, so that moving the context or setting its options
// afterwards leaves the stream as it is.
class Encoder : public PieceCoder {
 public:
  explicit Encoder(Context& context, const RunSettings& settings = {});
};

}  // namespace jx
