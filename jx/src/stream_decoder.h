#pragma once

#include "jx/io_error.h"
#include "jx/run_settings.h"
#include "stream_encoder.h"
#include "stream_input.h"
#include "stream_writer.h"

namespace jx {

// Decrypts the blocks that follow a stream's header into the writer and checks the footer.
// The key's k must be a permutation. A regular input has its length and footer checked
// before any block is decrypted.
Status decode_blocks(const BlockCode& code, StreamInput& input, StreamWriter& writer,
                     const RunSettings& settings);

}  // namespace jx
