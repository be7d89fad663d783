#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/block_kernel.h"
#include "engine/stream_encoder.h"
#include "engine/stream_secrets.h"
#include "jx/context.h"

namespace jx {

// The secret state of a context and the beginning of its stream, for the block engine, the
// file layer and the tests; a caller of the library has no need of them.
class ContextAccess {
 public:
  using Direction = Context::Direction;
  using Header = Context::Header;

  static const Key& key(const Context& context) { return context.key_; }
  static Rng& rng(Context& context) { return context.rng_; }
  static const std::array<std::uint64_t, 4>& modifiers(const Context& context) {
    return context.modifiers_;
  }
  static const CodeTables& tables(const Context& context) { return *context.tables_; }
  // What the stream's blocks are made with, once it has begun.
  static BlockCode block_code(const Context& context);
  // A copy of the stream's secret state, once it has begun, for a stream that outlives the
  // call that began it.
  static StreamSecrets secrets(const Context& context);

  static Status refuse_if_served(const Context& context) { return context.refuse_if_served(); }
  static Status begin_stream(Context& context, Direction direction) {
    return context.begin_stream(direction);
  }
  static Result<Header> begin_encoding(Context& context) { return context.begin_encoding(); }
  static Status take_header(Context& context, std::span<const std::uint8_t> header) {
    return context.take_header(header);
  }
  static void note_input_shrank(Context& context, bool shrank) { context.input_shrank_ = shrank; }

  // Makes the context's stream keep to the portable block code.
  static void use_portable_kernel(Context& context) { context.portable_kernel_ = true; }
  // Expands a 256-byte block into 1024 bytes of codes as one block of the stream would be,
  // drawing kCodeChoices steps of the context's generator. Needs the tables for encoding.
  static void inflate_4x(Context& context, const std::uint8_t* block, std::uint8_t* expanded);
};

}  // namespace jx
