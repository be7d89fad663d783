#include "engine/vector_state.h"

#include <algorithm>

#include "engine/cpu_features.h"
#include "jx/wipe.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// GCC 12 warns inside its own AVX-512 headers, at the placeholder for undefined lanes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop
#define JX_HASH_VECTORS 1
#define JX_HASH_VECTOR_TARGET __attribute__((target("avx512f")))
#endif

namespace jx {
namespace {

constexpr std::size_t kLanes = 16;  // limbs in a vector
constexpr std::size_t kVectorBytes = 4 * kLanes;

#ifdef JX_HASH_VECTORS

JX_HASH_VECTOR_TARGET __m512i load(const std::uint32_t* limbs) {
  return _mm512_loadu_si512(limbs);
}

JX_HASH_VECTOR_TARGET __m512i broadcast(std::size_t value) {
  return _mm512_set1_epi32(static_cast<int>(value));
}

JX_HASH_VECTOR_TARGET __m512i lane_numbers() {
  return _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

// Reads 16 limbs of a copy of the state from `distance` limbs after the limbs being made; the
// zero vectors around the copy stand for the limbs beyond its ends.
struct Reader {
  std::ptrdiff_t vectors;  // the distance, rounded down to whole vectors
  __m512i lanes;           // where each lane takes its limb from in two vectors from there

  JX_HASH_VECTOR_TARGET explicit Reader(std::ptrdiff_t distance) {
    const std::ptrdiff_t lanes_count = static_cast<std::ptrdiff_t>(kLanes);
    vectors =
        distance >= 0 ? distance / lanes_count : -((lanes_count - 1 - distance) / lanes_count);
    lanes = _mm512_add_epi32(lane_numbers(), broadcast(static_cast<std::size_t>(
                                                 distance - vectors * lanes_count)));
  }

  JX_HASH_VECTOR_TARGET __m512i read(const std::uint32_t* copy, std::size_t m) const {
    const std::uint32_t* first = copy + static_cast<std::ptrdiff_t>(m) +
                                 vectors * static_cast<std::ptrdiff_t>(kLanes);
    return _mm512_permutex2var_epi32(load(first), lanes, load(first + kLanes));
  }
};

// Limbs m to m + 15 of the state moved down by `turn` limbs round its n limbs, so that it starts
// at the limb holding the bottom the word moves it to; zero above the n limbs.
struct Turning {
  Reader ahead;          // the limbs that stay below the top
  Reader behind;         // the lowest `turn` limbs, which come round to the top
  __m512i wrap;          // n - turn, the first limb that comes round
  __m512i limb_count;    // n

  // Each Reader only reads for vectors where a lane keeps what it reads, which keeps its loads
  // within the copy and the zero vectors around it.
  JX_HASH_VECTOR_TARGET Turning(std::size_t limbs, std::size_t turn)
      : ahead(static_cast<std::ptrdiff_t>(turn)),
        behind(static_cast<std::ptrdiff_t>(turn) - static_cast<std::ptrdiff_t>(limbs)),
        wrap(broadcast(limbs - turn)),
        limb_count(broadcast(limbs)) {}

  // `limb` holds the limb numbers m to m + 15.
  JX_HASH_VECTOR_TARGET __m512i read(const std::uint32_t* copy, std::size_t m,
                                     __m512i limb) const {
    const __mmask16 staying = _mm512_cmplt_epu32_mask(limb, wrap);
    const __mmask16 coming_round =
        _mm512_mask_cmplt_epu32_mask(static_cast<__mmask16>(~staying), limb, limb_count);
    __m512i limbs = _mm512_setzero_si512();
    if (staying != 0) limbs = _mm512_maskz_mov_epi32(staying, ahead.read(copy, m));
    if (coming_round != 0) limbs = _mm512_mask_mov_epi32(limbs, coming_round, behind.read(copy, m));
    return limbs;
  }
};

// rotl(a + step, turn) in each lane, for the pieces of limbs m to m + 15.
JX_HASH_VECTOR_TARGET __m512i terms(const SumLayout::Pieces& pieces, __m512i a, std::size_t m) {
  return _mm512_rolv_epi32(_mm512_add_epi32(a, load(&pieces.step[m])), load(&pieces.turn[m]));
}

// x + y, each eight 64-bit limbs of a longer number, with `carry` coming in from the limbs below
// and going out to those above. A lane's carry goes on through the lanes above it that are all
// ones; adding the lanes that carry, moved up one, to those that are all ones makes exactly the
// lanes that receive a carry differ from those that are all ones.
JX_HASH_VECTOR_TARGET __m512i add_carrying(__m512i x, __m512i y, unsigned& carry) {
  const __m512i all_ones = _mm512_set1_epi64(-1);
  const __m512i sum = _mm512_add_epi64(x, y);
  const unsigned carrying = _mm512_cmplt_epu64_mask(sum, x);
  const unsigned full = _mm512_cmpeq_epi64_mask(sum, all_ones);
  const unsigned spread = ((carrying << 1) | carry) + full;
  carry = spread >> 8;
  return _mm512_mask_sub_epi64(sum, static_cast<__mmask8>(spread ^ full), sum, all_ones);
}

// The terms' sum in limbs m to m + 15, shifted up by `bit` bits: the top of the vector below
// comes in at the bottom.
JX_HASH_VECTOR_TARGET __m512i shifted_up(__m512i sum, __m512i below, unsigned bit) {
  const __m512i from_below = _mm512_alignr_epi64(sum, below, 7);
  return _mm512_or_si512(
      _mm512_sll_epi64(sum, _mm_cvtsi32_si128(static_cast<int>(bit))),
      _mm512_srl_epi64(from_below, _mm_cvtsi32_si128(static_cast<int>(64 - bit))));
}

// The sum of a word's terms, a vector of limbs at a time from the bottom up.
class TermsSum {
 public:
  JX_HASH_VECTOR_TARGET TermsSum(const SumLayout& layout, std::uint32_t first_a)
      : layout_(layout), a_(broadcast(first_a)) {}

  // Limbs m to m + 15, after limbs m - 16 to m - 1.
  JX_HASH_VECTOR_TARGET __m512i next(std::size_t m) {
    const __m512i low = terms(layout_.low, a_, m);
    const __m512i top_bits = _mm512_srli_epi32(_mm512_alignr_epi32(low, low_below_, 15), 31);
    low_below_ = low;
    const __m512i low_pieces = _mm512_sllv_epi32(low, load(&layout_.low.shift[m]));
    const __m512i high_pieces =
        _mm512_srlv_epi32(terms(layout_.high, a_, m), load(&layout_.high.shift[m]));
    return add_carrying(
        _mm512_mask_or_epi32(low_pieces, layout_.carried[m / kLanes], low_pieces, top_bits),
        high_pieces, carry_);
  }

 private:
  const SumLayout& layout_;
  __m512i a_;
  __m512i low_below_ = _mm512_setzero_si512();  // the terms of the limbs below, for their top bits
  unsigned carry_ = 0;
};

// Writes the state's sum with the terms of a word into `to`; false when the sum reaches past the
// state's n limbs.
JX_HASH_VECTOR_TARGET bool add_terms(const SumLayout& layout, std::uint32_t first_a,
                                     unsigned bit, std::size_t turn, const std::uint32_t* from,
                                     std::uint32_t* to) {
  TermsSum terms_sum(layout, first_a);
  const Turning turning(layout.limbs, turn);
  __m512i limb = lane_numbers();
  __m512i sum_below = _mm512_setzero_si512();
  unsigned carry = 0;
  unsigned past_top = 0;
  for (std::size_t m = 0; m < layout.width; m += kLanes) {
    const __m512i sum = terms_sum.next(m);
    const __m512i total =
        add_carrying(turning.read(from, m, limb), shifted_up(sum, sum_below, bit), carry);
    sum_below = sum;
    _mm512_storeu_si512(to + m, total);
    past_top |= _mm512_mask_test_epi32_mask(_mm512_cmpge_epu32_mask(limb, turning.limb_count),
                                            total, total);
    limb = _mm512_add_epi32(limb, broadcast(kLanes));
  }
  return past_top == 0;
}

#endif

}  // namespace

bool hash_vectors_available() {
#ifdef JX_HASH_VECTORS
  return cpu_features().avx512f;
#else
  return false;
#endif
}

void SumLayout::Pieces::set(std::size_t limb, std::size_t terms, std::size_t term,
                            std::uint32_t shift_by) {
  if (term >= terms) return;
  const std::size_t i = terms - 1 - term;
  step[limb] = static_cast<std::uint32_t>(i * (i + 1) / 2);
  turn[limb] = static_cast<std::uint32_t>(i % 32);
  shift[limb] = shift_by;
}

SumLayout::SumLayout(std::size_t count)
    : limbs(count), width((count + 2 + kLanes - 1) / kLanes * kLanes) {
  for (Pieces* pieces : {&low, &high}) {
    pieces->step.assign(width, 0);
    pieces->turn.assign(width, 0);
    pieces->shift.assign(width, 32);
  }
  carried.assign(width / kLanes, 0);
  for (std::size_t m = 0; m < width; ++m) {
    const std::size_t block = m / 31;
    const auto k = static_cast<std::uint32_t>(m % 31);
    low.set(m, limbs, 32 * block + k + 1, 31 - k);
    high.set(m, limbs, 32 * block + k, k);
    if (k == 0 && block > 0 && 32 * block - 1 < limbs) {
      carried[m / kLanes] = static_cast<std::uint16_t>(carried[m / kLanes] | 1u << (m % kLanes));
    }
  }
}

VectorState::VectorState(std::size_t limbs)
    : layout_(limbs), copies_(2 * (layout_.width + 2 * kLanes) + kLanes, 0) {
  const auto address = reinterpret_cast<std::uintptr_t>(copies_.data());
  aligned_ = (kVectorBytes - address % kVectorBytes) % kVectorBytes / sizeof(copies_[0]);
}

VectorState::~VectorState() {
  wipe(copies_.data(), copies_.size() * sizeof(copies_[0]));
}

std::size_t VectorState::start(std::size_t which) const {
  return aligned_ + which * (layout_.width + 2 * kLanes) + kLanes;
}

std::uint32_t* VectorState::copy(std::size_t which) {
  return copies_.data() + start(which);
}

const std::uint32_t* VectorState::copy(std::size_t which) const {
  return copies_.data() + start(which);
}

void VectorState::read(std::span<const std::uint32_t> ring, std::size_t offset) {
  bottom_ = offset / 32;
  std::uint32_t* state = copy(current_);
  const auto split = ring.begin() + static_cast<std::ptrdiff_t>(bottom_);
  state = std::copy(split, ring.end(), state);
  state = std::copy(ring.begin(), split, state);
  std::fill(state, copy(current_) + layout_.width, 0);
}

void VectorState::write(std::span<std::uint32_t> ring) const {
  const std::uint32_t* state = copy(current_);
  const std::size_t staying = layout_.limbs - bottom_;
  std::copy(state, state + staying, ring.begin() + static_cast<std::ptrdiff_t>(bottom_));
  std::copy(state + staying, state + layout_.limbs, ring.begin());
}

bool VectorState::add_word(std::uint32_t a, std::size_t end) {
#ifdef JX_HASH_VECTORS
  const std::size_t n = layout_.limbs;
  const std::size_t bottom = end / 32;
  const std::size_t turn = (bottom + n - bottom_) % n;
  if (!add_terms(layout_, a, static_cast<unsigned>(end % 32), turn, copy(current_),
                 copy(current_ ^ 1))) {
    return false;
  }
  bottom_ = bottom;
  current_ ^= 1;
  return true;
#else
  static_cast<void>(a);
  static_cast<void>(end);
  return false;  // no vectors here: hash_vectors_available() keeps Hash on its step-by-step path
#endif
}

}  // namespace jx
