// Time per 256-byte block of each stage of the stream codec, in memory, with the vector code
// and with the portable code, beside the generator alone, whose chain bounds the inflate
// option, and the floors that the processor sets: the generator's chain through z alone, and
// the 512 byte stores of a block's transposition (256 swaps of two bytes each), scattered as
// a pad scatters them. Best of several rounds, since
// the machine is shared.
#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/block_kernel.h"
#include "engine/context_access.h"
#include "jx/context.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps results alive so that the stages are not optimised away.
volatile std::uint8_t sink;

// The best time per call of `stage` over several rounds of `calls` calls, in nanoseconds.
template <class Stage>
double nanoseconds_per_call(std::size_t calls, Stage&& stage) {
  for (std::size_t i = 0; i < calls / 10; ++i) stage(i);
  double best = 1e300;
  for (int round = 0; round < 7; ++round) {
    const Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < calls; ++i) stage(i);
    const double elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    best = std::min(best, elapsed / static_cast<double>(calls));
  }
  return best;
}

void report(const char* stage, double nanoseconds) {
  std::printf("  %-34s %8.1f ns/block  %8.0f MB/s\n", stage, nanoseconds, 256e3 / nanoseconds);
}

jx::Key bench_key() {
  std::array<std::uint8_t, jx::Key::kSeedSize> seed;
  jx::Rng rng(jx::Rng::Seed{0x42, 0x45, 0x4E, 0x43, 0x48});
  for (auto& byte : seed) byte = static_cast<std::uint8_t>(rng.get());
  return jx::Key::new_from_seed(seed);
}

void run_stages(const jx::Key& key, jx::KernelCode code) {
  auto context = std::make_unique<jx::Context>(key, jx::Rng(jx::Rng::Seed{1, 2, 3}));
  jx::Rng generator(jx::Rng::Seed{1, 2, 3});
  std::vector<std::uint8_t> drawn(768);
  jx::ByteTable position;
  for (std::size_t i = 0; i < 256; ++i) position[key.k[i]] = static_cast<std::uint8_t>(i);
  constexpr std::size_t kBlocks = 1024;  // 256 KiB of input, as one chunk of a file
  std::vector<std::uint8_t> input(256 * kBlocks), output(1024 * kBlocks);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 131);
  jx::BlockPlan plan;
  const std::size_t calls = 200000;

  report("plan (pad and length)", nanoseconds_per_call(calls, [&](std::size_t i) {
           jx::plan_block(key, true, i, plan, code);
           sink = plan.pad[256];
         }));
  report("plan + scramble", nanoseconds_per_call(calls, [&](std::size_t i) {
           const std::size_t at = 256 * (i % kBlocks);
           jx::plan_block(key, false, i, plan, code);
           jx::scramble(plan, key.k, &input[at], &output[at], code);
           sink = output[at];
         }));
  report("plan + unscramble", nanoseconds_per_call(calls, [&](std::size_t i) {
           const std::size_t at = 256 * (i % kBlocks);
           jx::plan_block(key, false, i, plan, code);
           jx::unscramble(plan, position, &input[at], &output[at], code);
           sink = output[at];
         }));
  // What inflate_4x does: draw the choices, then expand.
  report("inflate_4x", nanoseconds_per_call(calls / 4, [&](std::size_t i) {
           const std::size_t at = (i % kBlocks);
           jx::draw_bytes(generator, drawn.data(), drawn.size());
           jx::expand(jx::ContextAccess::tables(*context), &input[256 * at], drawn.data(),
                      &output[1024 * at], code);
           sink = output[1024 * at];
         }));
  std::vector<std::uint8_t> choices(768);
  jx::Rng drawing(jx::Rng::Seed{4, 5, 6});
  for (auto& choice : choices) choice = static_cast<std::uint8_t>(drawing.get());
  report("expand (inflate's lookups alone)", nanoseconds_per_call(calls / 4, [&](std::size_t i) {
           const std::size_t at = (i % kBlocks);
           jx::expand(jx::ContextAccess::tables(*context), &input[256 * at], choices.data(),
                      &output[1024 * at], code);
           sink = output[1024 * at];
         }));
  report("contract", nanoseconds_per_call(calls, [&](std::size_t i) {
           const std::size_t at = (i % (kBlocks / 4));
           jx::contract(jx::ContextAccess::tables(*context), position, &output[1024 * at],
                        &input[256 * at], code);
           sink = input[256 * at];
         }));
}

// The generator's part of inflate_4x on its own: its chain of steps is the floor of inflate.
[[gnu::noinline]] void draw_choices(jx::Rng& rng, std::uint8_t* choices) {
  std::size_t i = 0;
  jx::for_each_step(rng, 768,
                    [&](std::uint64_t out) { choices[i++] = static_cast<std::uint8_t>(out); });
}

// 768 steps of the generator's chain through z alone, which no step can shorten: z turned and
// added to its own xor with x ^ y, here a constant. The floor of the steps of inflate_4x.
[[gnu::noinline]] std::uint64_t chain_of_z(std::uint64_t z, std::uint64_t x_y) {
#pragma GCC unroll 16
  for (std::size_t step = 0; step < 768; ++step) {
    z = std::rotl(z, 17) + (x_y ^ z);
    asm volatile("" : "+r"(z));
  }
  return z;
}

// 512 byte stores of a block to places that a pad's bytes choose, with nothing to load: what
// a transposition of 256 swaps stores, at the rate the processor takes stores.
double nanoseconds_of_a_blocks_stores() {
  std::vector<std::uint8_t> places(257 * 64);
  jx::Rng rng(jx::Rng::Seed{9});
  for (auto& place : places) place = static_cast<std::uint8_t>(rng.get());
  std::array<std::uint8_t, 256> block{};
  return nanoseconds_per_call(100000, [&](std::size_t i) {
    const std::uint8_t* pad = &places[257 * (i % 64)];
#pragma GCC unroll 16
    for (std::size_t p = 0; p < 256; ++p) {
      block[p] = static_cast<std::uint8_t>(p);
      block[pad[p]] = pad[p + 1];
      asm volatile("" : : "r"(block.data()) : "memory");
    }
    sink = block[i % 256];
  });
}

}  // namespace

int main() {
  const jx::Key key = bench_key();
  for (jx::KernelCode code : {jx::KernelCode::Vector, jx::KernelCode::Portable}) {
    if (code == jx::KernelCode::Vector && jx::best_kernel_code() != code) continue;
    std::printf("%s code\n", code == jx::KernelCode::Vector ? "vector (AVX-512 VBMI)" : "portable");
    run_stages(key, code);
  }
  jx::Rng rng(jx::Rng::Seed{7});
  std::uint8_t choices[768];
  std::printf("generator\n");
  report("768 steps of inflate_4x, alone", nanoseconds_per_call(50000, [&](std::size_t) {
           draw_choices(rng, choices);
           sink = choices[767];
         }));
  std::printf("floors that the processor sets\n");
  std::uint64_t z = 1;
  report("768 steps of the chain through z", nanoseconds_per_call(50000, [&](std::size_t i) {
           z = chain_of_z(z, i);
           sink = static_cast<std::uint8_t>(z);
         }));
  report("512 byte stores of a transposition", nanoseconds_of_a_blocks_stores());
  return 0;
}
