#include "jx/hash.h"

#include <algorithm>
#include <array>
#include <bit>

#include "jx/byte_order.h"
#include "big.h"
#include "hash_access.h"
#include "jx/wipe.h"
#include "primes.h"
#include "engine/vector_state.h"

namespace jx {

namespace {

std::size_t limb_count(std::size_t size) {
  return size / 4 + (size % 4 != 0 ? 1 : 0);
}

// Multiplies the number by `factor`, modulo 2^(32n): every limb times the factor, then the
// overflow carried up. Normal limbs times a factor below 2^32, with a carry below 2^32, stay
// below 2^64.
void multiply(Big& number, std::uint32_t factor) {
  for (std::uint64_t& slot : number.limbs) slot *= factor;
  number.carry();
}

}  // namespace

Hash::Hash(std::size_t size, bool vectors)
    : limbs_(std::max<std::size_t>(limb_count(size), 1), 0),
      size_(size),
      by_vectors_(vectors && limbs_.size() > 1 && hash_vectors_available()) {
  limbs_[0] = 1;
}

Hash::Hash(std::size_t size) : Hash(size, true) {}

Hash HashAccess::from_state(std::size_t size, std::span<const std::uint32_t> state,
                            std::uint64_t count, bool vectors) {
  Hash hash(size, vectors);
  auto& limbs = hash.limbs_;
  for (std::size_t i = 0; i < limbs.size(); ++i) limbs[i] = i < state.size() ? state[i] : 0;
  hash.count_ = count;
  return hash;
}

Hash::Hash(const Hash& other)
    : limbs_(other.limbs_),
      offset_(other.offset_),
      count_(other.count_),
      size_(other.size_),
      by_vectors_(other.by_vectors_) {}

Hash& Hash::operator=(const Hash& other) {
  if (this == &other) return *this;
  wipe(limbs_.data(), limbs_.size() * sizeof(limbs_[0]));
  limbs_ = other.limbs_;
  offset_ = other.offset_;
  count_ = other.count_;
  size_ = other.size_;
  by_vectors_ = other.by_vectors_;
  vectors_.reset();
  return *this;
}

Hash::~Hash() {
  wipe(limbs_.data(), limbs_.size() * sizeof(limbs_[0]));
}

void Hash::digest(std::uint32_t word) {
  digest_words(std::span(&word, 1));
}

void Hash::digest_words(std::span<const std::uint32_t> words) {
  if (by_vectors_) {
    digest_by_vectors(words);
    return;
  }
  for (std::uint32_t word : words) add_steps(next_a(word));
}

void Hash::digest_bytes(std::span<const std::uint8_t> bytes) {
  std::array<std::uint32_t, 1024> words;
  for (std::size_t at = 0; at < bytes.size(); at += 4 * words.size()) {
    const auto group = bytes.subspan(at, std::min(bytes.size() - at, 4 * words.size()));
    std::size_t count = group.size() / 4;
    for (std::size_t w = 0; w < count; ++w) words[w] = load_big_endian_32(&group[4 * w]);
    if (group.size() % 4 != 0) {
      std::array<std::uint8_t, 4> last{};
      std::copy(group.begin() + static_cast<std::ptrdiff_t>(4 * count), group.end(), last.begin());
      words[count++] = load_big_endian_32(last.data());
      wipe(last.data(), last.size());
    }
    digest_words(std::span(words).first(count));
  }
  wipe(words.data(), sizeof words);
}

// Counts the word and gives the a its first step starts from.
std::uint32_t Hash::next_a(std::uint32_t word) {
  ++count_;
  return word + static_cast<std::uint32_t>(count_);
}

// A word's n steps each turn the number left by 31 bits and add a term at its bottom. In the
// buffer the turns only move the bottom, n bits up in all, and the terms land 31 bits apart
// going down, so together they are one number that ends where the bottom ends. Adding it there
// in one go gives the steps' result unless the sum carries out of the number's top: below that,
// no step's partial sum carried out either (they only grow towards the same total), and only
// such a carry, which a step drops at its own top, can make the two differ. A word whose sum
// does carry out goes step by step from the state as it was.
void Hash::digest_by_vectors(std::span<const std::uint32_t> words) {
  const std::size_t n = limbs_.size();
  if (!vectors_) vectors_ = std::make_unique<VectorState>(n);
  vectors_->read(limbs_, offset_);
  for (std::uint32_t word : words) {
    const std::uint32_t a = next_a(word);
    const std::size_t end = (offset_ + n) % (32 * n);
    if (vectors_->add_word(a, end)) {
      offset_ = end;
      continue;
    }
    vectors_->write(limbs_);
    add_steps(a);
    vectors_->read(limbs_, offset_);
  }
  vectors_->write(limbs_);
}

// Each step turns the number left by 31 bits, which moves its bottom 31 bits down the buffer,
// then adds the step's term there.
void Hash::add_steps(std::uint32_t a) {
  const std::size_t n = limbs_.size();
  if (n == 1) {
    add_term_one_limb(a);
    return;
  }
  const std::size_t bits = 32 * n;
  for (std::size_t i = 0; i < n; ++i) {
    a += static_cast<std::uint32_t>(i);
    offset_ = offset_ >= 31 ? offset_ - 31 : offset_ + bits - 31;
    add_term(std::rotl(a, static_cast<int>(i % 32)));
  }
}

// A single limb needs no offset, and its only step adds a unrotated.
void Hash::add_term_one_limb(std::uint32_t term) {
  limbs_[0] = std::rotl(limbs_[0], 31) + term;
}

// Adds the term at bit offset_ as one 64-bit addition over the two limbs it spans; a carry
// out of them is rare and goes on from the limb after.
void Hash::add_term(std::uint32_t term) {
  const std::size_t n = limbs_.size();
  const std::size_t bottom = offset_ / 32;
  const unsigned bit = static_cast<unsigned>(offset_ % 32);
  const std::size_t next = bottom + 1 == n ? 0 : bottom + 1;
  const std::uint64_t window = limbs_[bottom] | std::uint64_t{limbs_[next]} << 32;
  const std::uint64_t shifted = std::uint64_t{term} << bit;
  const std::uint64_t sum = window + shifted;
  limbs_[bottom] = static_cast<std::uint32_t>(sum);
  limbs_[next] = static_cast<std::uint32_t>(sum >> 32);
  if (sum < shifted) carry_past(next, bottom, bit);
}

// Adds 1 above `limb`, going round the buffer. The number's top bits are the low `bit` bits of
// the bottom limb; a carry out of them leaves the number and is dropped.
void Hash::carry_past(std::size_t limb, std::size_t bottom, unsigned bit) {
  const std::size_t n = limbs_.size();
  for (;;) {
    limb = limb + 1 == n ? 0 : limb + 1;
    if (limb == bottom) {
      const std::uint32_t top = (std::uint32_t{1} << bit) - 1;
      limbs_[bottom] = (limbs_[bottom] & ~top) | ((limbs_[bottom] + 1) & top);
      return;
    }
    if (++limbs_[limb] != 0) return;
  }
}

std::vector<std::uint32_t> Hash::value() const {
  const std::size_t n = limbs_.size();
  const std::size_t bottom = offset_ / 32;
  const unsigned bit = static_cast<unsigned>(offset_ % 32);
  std::vector<std::uint32_t> logical(n);
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t low = (bottom + j) % n;
    const std::size_t high = (low + 1) % n;
    const std::uint64_t pair = limbs_[low] | std::uint64_t{limbs_[high]} << 32;
    logical[j] = static_cast<std::uint32_t>(pair >> bit);
  }
  return logical;
}

// Multiplies two primes per pass while their product fits a limb, which it always does for
// the 288-byte digest (its largest prime is 44269).
std::vector<std::uint8_t> Hash::get() const {
  if (size_ == 0) return {};
  std::vector<std::uint32_t> state = value();
  const std::size_t n = state.size();
  const std::size_t bits = 32 * n;
  const std::vector<std::uint32_t> primes = first_primes(2 * bits);
  Big product(n);
  product.limbs[0] = 1;
  std::uint32_t factor = 1;
  for (std::size_t m = 0; m < bits; ++m) {
    const std::uint32_t bit = (state[m / 32] >> (m % 32)) & 1;
    const std::uint32_t prime = primes[2 * m + bit];
    if (factor > UINT32_MAX / prime) {
      multiply(product, factor);
      factor = 1;
    }
    factor *= prime;
  }
  multiply(product, factor);
  std::vector<std::uint8_t> bytes(size_);
  for (std::size_t k = 0; k < size_; ++k) {
    bytes[k] = static_cast<std::uint8_t>(product.limbs[k / 4] >> (24 - 8 * (k % 4)));
  }
  wipe(state.data(), state.size() * sizeof(state[0]));
  return bytes;
}

}  // namespace jx
