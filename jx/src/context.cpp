/*
 * A Context holds a key, a random generator, shared code tables and stream options, and
 * begin_stream lets it serve one stream only. begin_encoding draws four modifiers from the
 * generator and take_header reads them back from a stream header; either way rewrite_key_words
 * derives the stream's key words from them. encode_bytes and decode_bytes run a whole in-memory
 * stream into one vector, and a lack of memory becomes an error. ContextAccess gives the engine
 * the key, generator, options and tables it needs to build block codes and stream secrets.
 */
#include "jx/context.h"

#include <algorithm>

#include "common/lack_of_memory.h"
#include "engine/block_kernel.h"
#include "engine/context_access.h"
#include "engine/function_sink.h"
#include "engine/memory_source.h"
#include "engine/stream_format.h"
#include "engine/stream_runs.h"
#include "jx/format.h"

namespace jx {

// Each flag comes from its own bit and any other bits are ignored: bits equal to kPartialBit give
// partial true and inflate false.
void Options::set_bits(std::uint8_t bits) {
  partial = (bits & format::kPartialBit) != 0;
  inflate = (bits & format::kInflateBit) != 0;
}

std::size_t Options::stored_block_size() const {
  return inflate ? format::kInflatedBlockSize : format::kBlockSize;
}

// Undoes set_bits for the two known bits, so set_bits(bits()) leaves the options as they are.
std::uint8_t Options::bits() const {
  return static_cast<std::uint8_t>((partial ? format::kPartialBit : 0) |
                                   (inflate ? format::kInflateBit : 0));
}

// A lack of memory while building the tables throws std::bad_alloc, since a constructor has no
// error to return.
Context::Context(const Key& key, const Rng& generator)
    : Context(key, generator, CodeTables::build(key, CodeTables::Use::Both)) {}

// A null pointer falls back to building tables for both directions. Tables that are passed in are
// shared, and whether they belong to this key is only checked in begin_stream.
Context::Context(const Key& key, const Rng& generator, std::shared_ptr<const CodeTables> tables)
    : key_(key),
      rng_(generator),
      tables_(tables ? std::move(tables) : CodeTables::build(key, CodeTables::Use::Both)) {}

Result<Context> Context::from_os(const Key& key, std::shared_ptr<const CodeTables> tables) {
  auto generator = Rng::from_os();
  if (!generator) return generator.error();
  return Context(key, *generator, std::move(tables));
}

// The secrets are copied, not moved, so that the source can be overwritten right after. Both
// contexts then share the same tables.
Context::Context(Context&& other) noexcept
    : key_(other.key_),
      rng_(other.rng_),
      modifiers_(other.modifiers_),
      tables_(other.tables_),
      options_(other.options_),
      served_(other.served_),
      moved_(other.moved_),
      input_shrank_(other.input_shrank_),
      portable_kernel_(other.portable_kernel_) {
  // The one moved from keeps its tables but no secret, and serves no stream.
  other.key_ = Key{};
  other.rng_ = Rng(Rng::Seed{});
  wipe(other.modifiers_.data(), sizeof other.modifiers_);
  // From now on refuse_if_served rejects every stream on the context that was moved from.
  other.moved_ = true;
}

Context::~Context() {
  wipe(modifiers_.data(), sizeof modifiers_);
}

// A moved-from context is checked first, so it reports that it was moved rather than that it was
// served.
Status Context::refuse_if_served() const {
  if (moved_)
    return Error::custom(ErrorKind::InvalidInput, "a context moved from serves no stream");
  if (served_) return Error::custom(ErrorKind::InvalidInput, "a context serves one stream");
  return Success{};
}

// A key whose k is no permutation loses bytes of every block: its streams could never be read
// back, so it neither encrypts nor decrypts.
Status Context::begin_stream(Direction direction) {
  JX_TRY(refuse_if_served());
  const bool encoding = direction == Direction::Encoding;
  // Encoding needs the forward codes and decoding needs the inverses, and a table set may hold
  // only one of the two.
  if (!(encoding ? tables_->has_codes() : tables_->has_inverses())) {
    return Error::custom(ErrorKind::InvalidInput, encoding
                                                      ? "the context has no tables for encoding"
                                                      : "the context has no tables for decoding");
  }
  // Tables handed to the constructor are matched against the key here and nowhere earlier.
  if (!tables_->are_of(key_)) {
    return Error::custom(ErrorKind::InvalidInput, "the code tables are of another key");
  }
  if (!key_.is_permutation()) {
    return Error::custom(ErrorKind::InvalidInput, "the key is not a permutation");
  }
  // The flag is set only after every check has passed, so a refused call leaves the context free
  // to try again.
  served_ = true;
  return Success{};
}

// The modifier changes a first, and b, c and s are then set from the new a, with their old values
// dropped. For example, with a = 1 and modifiers {2, 4, 8, 16}, a becomes 3, b 7, c 11 and s 19.
// Calling this a second time would stack on the first result.
void Context::rewrite_key_words() {
  auto& [a, b, c, s] = modifiers_;
  key_.a ^= a;
  key_.b = key_.a ^ b;
  key_.c = key_.a ^ c;
  key_.s = key_.a ^ s;
}

Result<Context::Header> Context::begin_encoding() {
  JX_TRY(begin_stream(Direction::Encoding));
  // Fresh modifiers for each stream give each stream its own key words.
  for (std::uint64_t& modifier : modifiers_) modifier = rng_.get();
  rewrite_key_words();
  // The header carries the options and the modifiers, so take_header can derive the same key words
  // from the same starting key.
  return header_bytes({options_, modifiers_});
}

Status Context::take_header(std::span<const std::uint8_t> header) {
  auto parsed = parse_header(header);
  // On a bad header the options, modifiers and key are left untouched.
  if (!parsed) return parsed.error();
  options_ = parsed->options;
  modifiers_ = parsed->modifiers;
  rewrite_key_words();
  return Success{};
}

namespace {

// The most stream bytes an input of `size` bytes can make: every block as short as it may
// be, and one more for the end.
std::size_t most_stream_bytes(std::size_t size, const Options& options) {
  // If the input holds three shortest blocks plus one byte, then size / least_taken + 1 = 4 stored
  // blocks, plus the header and the footer.
  const std::size_t least_taken = options.partial ? kShortestPartialBlock : format::kBlockSize;
  return format::kHeaderSize + (size / least_taken + 1) * options.stored_block_size() +
         format::kFooterSize;
}

// Runs a stream from memory into memory, the output reserved whole at `reserved` bytes so that
// no copy of it is left behind by growth.
template <class Run>
Result<std::vector<std::uint8_t>> into_memory(std::size_t reserved, Run run) {
  std::vector<std::uint8_t> output;
  output.reserve(reserved);
  const Sink append = [&output](std::span<const std::uint8_t> bytes) -> Status {
    output.insert(output.end(), bytes.begin(), bytes.end());
    return Success{};
  };
  FunctionSink sink(append);
  if (auto done = run(sink); !done) {
    // On failure the partial output is wiped before it is dropped.
    wipe(output);
    return done.error();
  }
  return output;
}

}  // namespace

Result<std::vector<std::uint8_t>> Context::encode_bytes(std::span<const std::uint8_t> input,
                                                        const RunSettings& settings) {
  // A std::bad_alloc from reserving, appending or the run itself becomes the OutOfMemory error.
  return reporting_lack_of_memory([&]() -> Result<std::vector<std::uint8_t>> {
    MemorySource source = MemorySource::whole(input);
    return into_memory(most_stream_bytes(input.size(), options_), [&](FunctionSink& sink) {
      return encode_source(*this, source, sink, settings);
    });
  });
}

Result<std::vector<std::uint8_t>> Context::decode_bytes(std::span<const std::uint8_t> stream,
                                                        const RunSettings& settings) {
  return reporting_lack_of_memory([&]() -> Result<std::vector<std::uint8_t>> {
    MemorySource source = MemorySource::whole(stream);
    return into_memory(stream.size(), [&](FunctionSink& sink) {
      return decode_source(*this, source, sink, settings);
    });
  });
}

BlockCode ContextAccess::block_code(const Context& context) {
  // When portable_kernel_ is set, the portable kernel is always used; otherwise the best kernel
  // the processor supports is used.
  return {context.key_, context.options_, *context.tables_,
          context.portable_kernel_ ? KernelCode::Portable : best_kernel_code()};
}

StreamSecrets ContextAccess::secrets(const Context& context) {
  return {context.key_, context.rng_, context.options_, context.tables_,
          block_code(context).kernel};
}

// The choices are drawn first, then used: the same steps, in the same order, as drawing each
// as its code is made.
void ContextAccess::inflate_4x(Context& context, const std::uint8_t* block,
                               std::uint8_t* expanded) {
  std::array<std::uint8_t, kCodeChoices> choices;
  draw_bytes(context.rng_, choices.data(), choices.size());
  expand(*context.tables_, block, choices.data(), expanded, block_code(context).kernel);
  // The choices are the random part of each code and are wiped once they have been used.
  wipe(choices.data(), choices.size());
}

}  // namespace jx
