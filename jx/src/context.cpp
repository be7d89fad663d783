#include "jx/context.h"

#include <array>

#include "block_kernel.h"
#include "jx/format.h"

namespace jx {

void Options::set_bits(std::uint8_t bits) {
  partial = (bits & format::kPartialBit) != 0;
  inflate = (bits & format::kInflateBit) != 0;
}

std::size_t Options::stored_block_size() const {
  return inflate ? format::kInflatedBlockSize : format::kBlockSize;
}

std::uint8_t Options::bits() const {
  return static_cast<std::uint8_t>((partial ? format::kPartialBit : 0) |
                                   (inflate ? format::kInflateBit : 0));
}

Context::Context(const Key& key, const Rng& generator)
    : Context(key, generator, CodeTables::build(key, CodeTables::Use::Both)) {}

Context::Context(const Key& key, const Rng& generator, std::shared_ptr<const CodeTables> tables)
    : key_(key), rng_(generator), tables_(std::move(tables)) {}

Context::~Context() {
  wipe(&mod_a_, sizeof mod_a_);
  wipe(&mod_b_, sizeof mod_b_);
  wipe(&mod_c_, sizeof mod_c_);
  wipe(&mod_s_, sizeof mod_s_);
}

Status Context::refuse_if_served() const {
  if (served_) return IoError::custom(ErrorKind::InvalidInput, "a context serves one stream");
  return Done{};
}

Status Context::begin_stream(Direction direction) {
  JX_TRY(refuse_if_served());
  const bool encoding = direction == Direction::Encoding;
  const bool has_tables = tables_ && (encoding ? tables_->has_codes() : tables_->has_inverses());
  if (!has_tables) {
    return IoError::custom(ErrorKind::InvalidInput, encoding
                                                        ? "the context has no tables for encoding"
                                                        : "the context has no tables for decoding");
  }
  served_ = true;
  return Done{};
}

void Context::rewrite_key_words() {
  key_.a ^= mod_a_;
  key_.b = key_.a ^ mod_b_;
  key_.c = key_.a ^ mod_c_;
  key_.s = key_.a ^ mod_s_;
}

// The choices are drawn first, then used: the same steps, in the same order, as drawing each
// as its code is made.
void Context::inflate_4x(const std::uint8_t* block, std::uint8_t* expanded) {
  std::array<std::uint8_t, 768> choices;
  draw_bytes(rng_, choices.data(), choices.size());
  expand(*tables_, block, choices.data(), expanded, best_kernel_code());
  wipe(choices.data(), choices.size());
}

}  // namespace jx
