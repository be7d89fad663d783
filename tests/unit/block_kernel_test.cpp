/*
 * Tests the block kernel functions one at a time, on each code path that on_each_code_path offers:
 * plan_block, scramble and unscramble, contract, expand and for_each_step. Expected values come
 * from reference_block, from a second run through the generator, or from lookups written out
 * directly against CodeTables. Keys are random permutations with random a, b, c and s words.
 * Several tests also use tables that are not permutations, either with all entries equal or with
 * one entry copied over another. Where a Context is needed, ContextAccess reaches its inflation
 * step, code tables and generator.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "engine/block_kernel.h"
#include "code_paths.h"
#include "codec_samples.h"
#include "engine/context_access.h"
#include "jx/context.h"
#include "reference_encoder.h"

namespace jx {
namespace {

using jxtest::Bytes;
using jxtest::kSeeded;
using jxtest::on_each_code_path;

// The block code on its own, against the reference and against the generator.

Key random_key(std::mt19937_64& random) {
  // Starts from the identity table and shuffles it, so the result is always a permutation of
  // 0..255. The four 64-bit words are drawn afterwards from the same generator.
  Key key;
  for (std::size_t i = 0; i < 256; ++i) key.k[i] = static_cast<std::uint8_t>(i);
  std::shuffle(key.k.begin(), key.k.end(), random);
  key.a = random();
  key.b = random();
  key.c = random();
  key.s = random();
  return key;
}

Bytes random_bytes(std::mt19937_64& random, std::size_t size) {
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// Builds the inverse of the table, with position[k[i]] = i. If a value appears twice, its later
// index overwrites the earlier one.
ByteTable positions_of(const Key& key) {
  ByteTable position;
  for (std::size_t i = 0; i < 256; ++i) position[key.k[i]] = static_cast<std::uint8_t>(i);
  return position;
}

TEST(BlockCodeTest, PadsFollowTheStepByStepRule) {
  std::mt19937_64 random(1);
  on_each_code_path([&](KernelCode code) {
    for (int round = 0; round < 100; ++round) {
      const Key key = random_key(random);
      // t = s + block: 0, no rotation of c, rotations by 1 and 63, the top bit, the wrap.
      for (std::uint64_t t :
           {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{63}, std::uint64_t{64},
            std::uint64_t{1} << 63, ~std::uint64_t{0}, random(), random() | 63}) {
        SCOPED_TRACE(testing::Message() << "round " << round << " t " << t);
        // Chosen so that key.s + block wraps back to t modulo 2^64, so each listed t is reached
        // whatever s the key drew.
        const std::uint64_t block = t - key.s;
        const ReferenceBlock expected = reference_block(key, true, block);
        BlockPlan plan;
        plan_block(key, true, block, plan, code);
        ASSERT_TRUE(std::equal(plan.pad.begin(), plan.pad.end(), expected.pad));
        EXPECT_EQ(plan.length, expected.length);
        // With the flag false, only the length is checked, and it must be the full 256.
        plan_block(key, false, block, plan, code);
        EXPECT_EQ(plan.length, 256u);
      }
    }
  });
}

TEST(BlockCodeTest, ScrambleGathersThroughTheShuffledOrder) {
  std::mt19937_64 random(2);
  on_each_code_path([&](KernelCode code) {
    for (int round = 0; round < 200; ++round) {
      Key key = random_key(random);
      const char* table = "a permutation";
      if (round % 4 == 1) {
        key.k.fill(0);
        table = "all zero";
      } else if (round % 4 == 2) {
        // Copies one entry over another. When the two draws pick different slots, the table loses
        // one value and holds another value twice.
        key.k[random() % 256] = key.k[random() % 256];
        table = "a repeated value";
      }
      SCOPED_TRACE(testing::Message() << "round " << round << " with " << table);
      const std::uint64_t block = random();
      const ReferenceBlock reference = reference_block(key, false, block);
      const Bytes in = random_bytes(random, 256);
      Bytes expected(256);
      for (std::size_t p = 0; p < 256; ++p) {
        // Output byte p is input byte order[p] XOR pad[p]. So scramble gathers through the
        // reference's order rather than scattering.
        expected[p] = static_cast<std::uint8_t>(in[reference.order[p]] ^ reference.pad[p]);
      }
      BlockPlan plan;
      plan_block(key, false, block, plan, code);
      Bytes out(256);
      scramble(plan, key.k, in.data(), out.data(), code);
      ASSERT_EQ(out, expected);
      // unscramble takes its inverse table from positions_of, which undoes the gather only when
      // the key is a permutation.
      if (!key.is_permutation()) continue;
      Bytes back(256);
      unscramble(plan, positions_of(key), out.data(), back.data(), code);
      ASSERT_EQ(back, in);
    }
  });
}

TEST(BlockCodeTest, ContractReadsCodesAsTheInverseTablesDo) {
  std::mt19937_64 random(3);
  const Key key = random_key(random);
  const ByteTable position = positions_of(key);
  // One context serves every round and every path. Each inflation draws fresh choices from its
  // generator, and contract must recover the block whatever was drawn.
  auto context = std::make_unique<Context>(key, kSeeded);
  on_each_code_path([&](KernelCode code) {
    for (int round = 0; round < 100; ++round) {
      SCOPED_TRACE(round);
      const Bytes block = random_bytes(random, 256);
      Bytes expanded(1024);
      ContextAccess::inflate_4x(*context, block.data(), expanded.data());
      Bytes back(256);
      contract(ContextAccess::tables(*context), position, expanded.data(), back.data(), code);
      ASSERT_EQ(back, block);

      // Bytes that no encoder wrote read the same way.
      const Bytes codes = random_bytes(random, 1024);
      contract(ContextAccess::tables(*context), position, codes.data(), back.data(), code);
      for (std::size_t p = 0; p < 256; ++p) {
        const auto& row_inverse = ContextAccess::tables(*context).row_inverse();
        const auto& col_inverse = ContextAccess::tables(*context).col_inverse();
        // Each output byte uses four code bytes. Each pair is a big-endian 16-bit column code that
        // col_inverse turns into one byte, and the two bytes together form the row code that
        // row_inverse maps back.
        const std::uint8_t high = col_inverse[codes[4 * p] * 256u + codes[4 * p + 1]];
        const std::uint8_t low = col_inverse[codes[4 * p + 2] * 256u + codes[4 * p + 3]];
        ASSERT_EQ(back[p], row_inverse[high * 256u + low]) << p;
      }
    }
  });
}

// What inflating a block writes, straight from the code tables: the row code of each block
// byte under choice 255 - p, then the column code of each of those bytes under 767 - q.
Bytes expand_by_tables(const CodeTables& tables, const Bytes& block, const Bytes& choices) {
  Bytes first_pass(512);
  Bytes expanded(1024);
  const auto put = [](std::uint16_t code, std::uint8_t* at) {
    // Codes are stored high byte first.
    at[0] = static_cast<std::uint8_t>(code >> 8);
    at[1] = static_cast<std::uint8_t>(code);
  };
  for (std::size_t p = 0; p < 256; ++p) {
    put(tables.row_codes()[block[p]][choices[255 - p]], &first_pass[2 * p]);
  }
  // The first 256 choices feed the row pass and the other 512 feed the column pass, each read
  // backwards: q = 0 takes choice 767 and q = 511 takes choice 256.
  for (std::size_t q = 0; q < 512; ++q) {
    put(tables.col_codes()[first_pass[q]][choices[767 - q]], &expanded[2 * q]);
  }
  return expanded;
}

TEST(BlockCodeTest, ExpandWritesTheCodesOfTheDrawnChoices) {
  std::mt19937_64 random(4);
  on_each_code_path([&](KernelCode code) {
    for (int round = 0; round < 60; ++round) {
      Key key = random_key(random);
      const char* table = "a permutation";
      if (round % 3 == 1) {
        key.k.fill(0x5A);
        table = "one value";
      } else if (round % 3 == 2) {
        key.k[random() % 256] = key.k[random() % 256];
        table = "a repeated value";
      }
      SCOPED_TRACE(testing::Message() << "round " << round << " with " << table);
      const auto tables = CodeTables::build(key, CodeTables::Use::Encode);
      const Bytes block = random_bytes(random, 256);
      const Bytes choices = random_bytes(random, 768);
      Bytes expanded(1024);
      expand(*tables, block.data(), choices.data(), expanded.data(), code);
      ASSERT_EQ(expanded, expand_by_tables(*tables, block, choices));

      // A stream's context draws the 768 choices from its generator, and no more.
      auto context = std::make_unique<Context>(key, kSeeded, tables);
      // Copies the context's generator before inflation, so drawing 768 values from the copy
      // replays the choices that inflate_4x will make.
      Rng drawing = ContextAccess::rng(*context);
      Bytes drawn(768);
      for (auto& choice : drawn) choice = static_cast<std::uint8_t>(drawing.get());
      ContextAccess::inflate_4x(*context, block.data(), expanded.data());
      ASSERT_EQ(expanded, expand_by_tables(*tables, block, drawn));
      Rng after = ContextAccess::rng(*context);
      // After inflation, the context's generator must give the same next value as the copy, which
      // shows that it drew exactly 768.
      EXPECT_EQ(after.get(), drawing.get());
    }
  });
}

TEST(BlockCodeTest, StepsInRunsFollowTheGenerator) {
  // Counters just short of multiples of 64 and 1024, and of the wrap to 0.
  const std::uint64_t counters[] = {
      0, 1, 62, 63, 64, 0x3FE, 0x3FF, 0x400, 0x7C0, ~std::uint64_t{0x3F}, ~std::uint64_t{1}};
  // A count of 0 and runs that cross the 64- and 1024-value marks compare batched stepping with
  // single get calls.
  const std::size_t counts[] = {0, 1, 2, 63, 64, 65, 768, 2049};
  for (std::uint64_t counter : counters) {
    for (std::size_t count : counts) {
      SCOPED_TRACE(testing::Message() << "counter " << counter << " count " << count);
      Rng expected = kSeeded;
      expected.counter = counter;
      // stepped starts as an exact copy, so the outputs, the counter and the x, y and z words must
      // all match.
      Rng stepped = expected;
      std::vector<std::uint64_t> wanted, got;
      for (std::size_t i = 0; i < count; ++i) wanted.push_back(expected.get());
      for_each_step(stepped, count, [&](std::uint64_t out) { got.push_back(out); });
      ASSERT_EQ(got, wanted);
      EXPECT_EQ(stepped.counter, expected.counter);
      EXPECT_EQ(stepped.x, expected.x);
      EXPECT_EQ(stepped.y, expected.y);
      EXPECT_EQ(stepped.z, expected.z);
    }
  }
}

}  // namespace
}  // namespace jx
