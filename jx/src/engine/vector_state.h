#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace jx {

// Whether Hash can add its words with the processor's 512-bit vectors (AVX-512F): the
// processor has them and this build has the code for them.
bool hash_vectors_available();

// Where each limb of the sum of a word's terms takes its pieces from, for a state of n limbs.
// The terms lie side by side, 31 bits apart, from the word's last step (term j = 0, at bit 0)
// to its first (term n - 1); term j is rotl(first a + i(i + 1)/2, i mod 32) with i = n - 1 - j.
// A block of 32 terms fills 31 limbs: limb m = 31c + k takes the low bits of term
// 32c + k + 1 shifted up by 31 - k, and term 32c + k shifted down by k. Its first limb also
// takes the top bit of the block below's last term, which that term's low piece shifted out.
struct SumLayout {
  // One table per piece that a limb takes from a term, one entry per limb.
  struct Pieces {
    std::vector<std::uint32_t> step;   // what the term's a adds to the word's first a
    std::vector<std::uint32_t> turn;   // the term's rotation
    std::vector<std::uint32_t> shift;  // how far the piece moves within the limb; 32 for none

    void set(std::size_t limb, std::size_t terms, std::size_t term, std::uint32_t shift_by);
  };

  explicit SumLayout(std::size_t limbs);

  std::size_t limbs;
  // Limbs of the state's sum with the terms, a whole number of vectors: the terms, up to 31
  // bits higher, stay below 2^(31n + 32), so two limbs above the state hold any carry.
  std::size_t width;
  Pieces low;
  Pieces high;
  std::vector<std::uint16_t> carried;  // per vector, a bit for each limb that takes a top bit
};

// A hash state of two limbs or more, read out of its circular buffer and held as a plain number
// that starts at the limb holding the number's bottom, so that all the terms of a word go in as
// one addition. A run of words reads the state once and writes it back once.
class VectorState {
 public:
  explicit VectorState(std::size_t limbs);
  VectorState(const VectorState&) = delete;  // its copies sit at an aligned place in copies_
  VectorState& operator=(const VectorState&) = delete;
  ~VectorState();  // the copies of the state are wiped before their memory is released

  // Takes the state from `ring`, whose number has its bottom at bit `offset`.
  void read(std::span<const std::uint32_t> ring, std::size_t offset);
  // Puts the state back into `ring`, with the bottom where the last add_word left it.
  void write(std::span<std::uint32_t> ring) const;
  // Adds the terms of a word whose first a is `a`, the last term's bit 0 at bit `end` of the
  // buffer, which is where the word leaves the number's bottom. Returns false, with the state
  // left as it was, when the sum reaches past the number's top.
  bool add_word(std::uint32_t a, std::size_t end);

 private:
  std::size_t start(std::size_t which) const;  // where a copy's limbs begin in copies_
  std::uint32_t* copy(std::size_t which);
  const std::uint32_t* copy(std::size_t which) const;

  SumLayout layout_;
  std::vector<std::uint32_t> copies_;  // two copies of the state, each between zero vectors
  std::size_t aligned_ = 0;            // where in copies_ the first copy's zero vector starts
  std::size_t current_ = 0;            // the copy that holds the state
  std::size_t bottom_ = 0;             // the limb of the buffer that the state starts at
};

}  // namespace jx
