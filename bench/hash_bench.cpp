// Rates of the prime-product hash at the library's 288-byte size: words per second one word at
// a time (its direct reference form, and Hash), words and megabytes per second of Hash's bulk
// path (digest_words, by vectors and step by step; digest_bytes), and the time of one get().
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "hash_access.h"
#include "jx/hash.h"
#include "reference_hash.h"
#include "engine/vector_state.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kSize = 288;
constexpr double kBudget = 0.5;  // seconds per figure

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Calls `absorb` until at least kBudget seconds have passed; each call takes `units` of work.
// Returns units per second.
template <class F>
double rate(std::size_t units, F absorb) {
  std::uint64_t done = 0;
  const Clock::time_point start = Clock::now();
  double elapsed = 0;
  while (elapsed < kBudget) {
    absorb();
    done += units;
    elapsed = seconds_since(start);
  }
  return static_cast<double>(done) / elapsed;
}

std::vector<std::uint32_t> sample_words(std::size_t count) {
  std::vector<std::uint32_t> words(count);
  std::uint32_t word = 0x12345678;
  for (auto& w : words) w = word += 0x9E3779B9u;
  return words;
}

template <class H>
double words_one_at_a_time(H& hash) {
  const std::vector<std::uint32_t> words = sample_words(1000);
  return rate(words.size(), [&] {
    for (std::uint32_t w : words) hash.digest(w);
  });
}

double words_in_bulk(jx::Hash& hash) {
  const std::vector<std::uint32_t> words = sample_words(1 << 14);
  return rate(words.size(), [&] { hash.digest_words(words); });
}

double bytes_in_bulk(jx::Hash& hash) {
  std::vector<std::uint8_t> buffer(1 << 16);
  for (std::size_t k = 0; k < buffer.size(); ++k) buffer[k] = static_cast<std::uint8_t>(k * 131);
  return rate(buffer.size(), [&] { hash.digest_bytes(buffer); });
}

template <class H>
double get_milliseconds(const H& hash) {
  const Clock::time_point start = Clock::now();
  const std::vector<std::uint8_t> digest = hash.get();
  const double ms = seconds_since(start) * 1000;
  if (digest.size() != hash.size()) std::printf("short digest\n");
  return ms;
}

void print_bulk(const char* label, double words_per_second) {
  std::printf("%-32s %12.0f words/s  %8.2f MB/s\n", label, words_per_second,
              4 * words_per_second / 1e6);
}

}  // namespace

int main() {
  jx::ReferenceHash direct(kSize);
  jx::Hash fast(kSize);
  const double direct_rate = words_one_at_a_time(direct);
  const double fast_rate = words_one_at_a_time(fast);
  std::printf("%-32s %12.0f words/s\n", "reference, digest", direct_rate);
  std::printf("%-32s %12.0f words/s  (%.1fx)\n", "Hash, digest", fast_rate,
              fast_rate / direct_rate);

  jx::Hash bulk(kSize);
  if (jx::hash_vectors_available()) {
    print_bulk("Hash, digest_words by vectors", words_in_bulk(bulk));
  } else {
    std::printf("%-32s (no AVX-512F here)\n", "Hash, digest_words by vectors");
  }
  jx::Hash steps = jx::HashAccess::by_steps(kSize);
  print_bulk("Hash, digest_words step by step", words_in_bulk(steps));
  std::printf("%-32s %12s          %8.2f MB/s\n", "Hash, digest_bytes", "",
              bytes_in_bulk(bulk) / 1e6);

  std::printf("reference::get  %8.2f ms\n", get_milliseconds(direct));
  std::printf("Hash::get       %8.2f ms\n", get_milliseconds(fast));
  return 0;
}
