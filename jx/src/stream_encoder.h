#pragma once

#include <cstdint>
#include <span>

#include "jx/code_tables.h"
#include "jx/context.h"
#include "jx/io_error.h"
#include "jx/key.h"
#include "jx/rng.h"
#include "jx/run_settings.h"
#include "block_kernel.h"
#include "stream_input.h"
#include "stream_writer.h"

namespace jx {

// What the blocks of one stream are made with: the key with the stream's words, the stream's
// options, the key's code tables, and the kernel code that runs.
struct BlockCode {
  const Key& key;
  const Options& options;
  const CodeTables& tables;
  KernelCode kernel;
};

// Writes `header`, the encrypted blocks of the input and the footer. The generator gives each
// block, in stream order, its filler and then, when inflating, its code choices.
Status encode_blocks(const BlockCode& code, Rng& rng, std::span<const std::uint8_t> header,
                     StreamInput& input, StreamWriter& writer, const RunSettings& settings);

}  // namespace jx
