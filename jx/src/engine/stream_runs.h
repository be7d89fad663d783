#pragma once

#include "engine/stream_sink.h"
#include "engine/stream_source.h"
#include "jx/context.h"
#include "jx/error.h"
#include "jx/run_settings.h"

namespace jx {

// Encrypts the input that `source` gives, waiting for it as it comes, into the stream of
// `context`, header to footer, in `sink`.
Status encode_source(Context& context, StreamSource& source, StreamSink& sink,
                     const RunSettings& settings);
// Decrypts the stream that `source` gives into `sink`, checking its layout.
Status decode_source(Context& context, StreamSource& source, StreamSink& sink,
                     const RunSettings& settings);

}  // namespace jx
