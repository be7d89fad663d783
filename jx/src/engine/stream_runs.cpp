/*
 * Runs a whole stream in one call. Encoding asks the context for its header, then runs a
 * BlockEncoding that waits for input from the source. Decoding begins the context's decoding,
 * reads at most one header's worth of bytes, hands them to the context, then runs a BlockDecoding
 * over the rest.
 */
#include "engine/stream_runs.h"

#include <array>

#include "engine/context_access.h"
#include "engine/stream_decoder.h"
#include "engine/stream_encoder.h"
#include "jx/format.h"

namespace jx {

Status encode_source(Context& context, StreamSource& source, StreamSink& sink,
                     const RunSettings& settings) {
  auto header = ContextAccess::begin_encoding(context);
  if (!header) return header.error();
  return BlockEncoding(ContextAccess::block_code(context), ContextAccess::rng(context), *header,
                       source, sink, settings, BlockPipeline::Input::Waited)
      .run();
}

Status decode_source(Context& context, StreamSource& source, StreamSink& sink,
                     const RunSettings& settings) {
  JX_TRY(ContextAccess::begin_stream(context, ContextAccess::Direction::Decoding));
  std::array<std::uint8_t, format::kHeaderSize> header;
  std::span<std::uint8_t> whole(header);
  auto got = source.read(Parts(&whole, 1));
  if (!got) return got.error();
  // Only the bytes actually read are passed on, so unfilled array bytes never reach take_header.
  JX_TRY(ContextAccess::take_header(context, std::span(header).first(*got)));
  return BlockDecoding(ContextAccess::block_code(context), source, sink, settings,
                       BlockPipeline::Input::Waited)
      .run();
}

}  // namespace jx
