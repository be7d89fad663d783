#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace jx {

class VectorState;
class HashAccess;

// The prime-product hash: 32-bit words rotated and added into a state of size bytes, and a
// digest that multiplies one prime per state bit. The state's rotation is kept as a bit offset
// into a circular buffer of 32-bit limbs, so a word only adds its terms where the number's
// bottom lies; where the processor has 512-bit vectors, all the terms of a word go in at once.
// One Hash is not for use by several threads at a time.
class Hash {
 public:
  // A hash of `size` digest bytes; a size of 0 keeps one limb of state and digests to nothing.
  explicit Hash(std::size_t size);
  Hash(const Hash& other);
  Hash& operator=(const Hash& other);
  ~Hash();  // the state is wiped before its memory is released

  void digest(std::uint32_t word);
  // The same as digest() for each word in turn, faster for many words.
  void digest_words(std::span<const std::uint32_t> words);
  // Absorbs the bytes as big-endian words, a final group of 1 to 3 bytes zero-filled; each
  // call ends its own last group, so only the last call may pass a length not divisible by 4.
  void digest_bytes(std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> get() const;

  // The state as a number of 32-bit limbs, least significant first.
  std::vector<std::uint32_t> value() const;
  std::uint64_t count() const { return count_; }
  std::size_t size() const { return size_; }

 private:
  // The library's tests set a hash's state and choose how its words go in through this.
  friend class HashAccess;

  // With `vectors` false, words are added step by step even where the processor's vectors
  // could add them, which gives the same state.
  Hash(std::size_t size, bool vectors);
  std::uint32_t next_a(std::uint32_t word);
  void digest_by_vectors(std::span<const std::uint32_t> words);
  void add_steps(std::uint32_t a);
  void add_term(std::uint32_t term);
  void add_term_one_limb(std::uint32_t term);
  void carry_past(std::size_t limb, std::size_t bottom, unsigned bit);

  std::vector<std::uint32_t> limbs_;  // the state rotated right by offset_ bits
  std::size_t offset_ = 0;            // physical bit that holds the number's bit 0
  std::uint64_t count_ = 0;
  std::size_t size_;
  bool by_vectors_;                       // words go in by vectors where there are two limbs
  std::unique_ptr<VectorState> vectors_;  // made by the first run of words that uses it
};

}  // namespace jx
