/*
 * Tests Context on its own, through in-memory files from memory_file. ContextAccess reads a
 * context's key, generator, modifiers and code tables, and calls inflate_4x directly. That lets
 * construction, moving, table sharing and the generator draws for one inflated block be checked.
 * The remaining tests pin down refusals: a context serves one stream, and a context whose tables
 * or key cannot serve a direction refuses before writing anything. encoded_by is the shared helper
 * that encodes a whole buffer and returns the stream.
 */
#include "jx/context.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec_samples.h"
#include "engine/context_access.h"
#include "jx/file.h"
#include "keys.h"
#include "memory_file.h"
#include "scratch.h"

namespace jx {
namespace {

using jxtest::Bytes;
using jxtest::contents_of;
using jxtest::describe;
using jxtest::identity_key;
using jxtest::kEdgeSizes;
using jxtest::kSeeded;
using jxtest::memory_file;
using jxtest::options_of;
using jxtest::sample_input;
using jxtest::shuffled_key;

// Every context made here starts from kSeeded, so two contexts built from the same key write equal
// streams.
std::unique_ptr<Context> make_context(const Key& key) {
  return std::make_unique<Context>(key, kSeeded);
}

// A stream of `input` written by `context`.
Bytes encoded_by(Context& context, const Bytes& input) {
  // Encodes from a memory file holding input into an empty one and returns what was written; a
  // failed encode is recorded as a test failure.
  File in = memory_file(input), out = memory_file();
  EXPECT_EQ(describe(context.encode_stream(in, out)), "ok");
  return contents_of(out);
}

TEST(ContextTest, NewContextCopiesTheKeyAndStartsClear) {
  const Key key = shuffled_key(7);
  const Rng generator(Rng::Seed{9, 8, 7});
  auto context = std::make_unique<Context>(key, generator);
  EXPECT_EQ(ContextAccess::key(*context), key);
  // The generator passed in is copied field by field: counter, x, y and z.
  EXPECT_EQ(ContextAccess::rng(*context).counter, generator.counter);
  EXPECT_EQ(ContextAccess::rng(*context).x, generator.x);
  EXPECT_EQ(ContextAccess::rng(*context).y, generator.y);
  EXPECT_EQ(ContextAccess::rng(*context).z, generator.z);
  // Modifiers stay zero until a stream is encoded.
  EXPECT_EQ(ContextAccess::modifiers(*context)[0], 0u);
  EXPECT_EQ(ContextAccess::modifiers(*context)[1], 0u);
  EXPECT_EQ(ContextAccess::modifiers(*context)[2], 0u);
  EXPECT_EQ(ContextAccess::modifiers(*context)[3], 0u);
  EXPECT_FALSE(context->options().partial);
  EXPECT_FALSE(context->options().inflate);
}

TEST(ContextTest, ContextsOfARunShareTheTablesButNotTheGenerators) {
  const Key key = shuffled_key(3);
  // Encode-only tables are enough, since both contexts only encode.
  const auto tables = CodeTables::build(key, CodeTables::Use::Encode);
  Context first = Context::from_os(key, tables).value();
  Context second = Context::from_os(key, tables).value();
  // Both contexts must point to the same tables object rather than to copies.
  EXPECT_EQ(&ContextAccess::tables(first), &ContextAccess::tables(second));
  Rng first_generator = ContextAccess::rng(first), second_generator = ContextAccess::rng(second);
  // from_os seeds each generator separately, so their draws differ and so do their streams for
  // equal input.
  EXPECT_NE(first_generator.get(), second_generator.get());
  EXPECT_NE(encoded_by(first, {1, 2, 3}), encoded_by(second, {1, 2, 3}));
}

// A moved context carries on as the one it came from; the one moved from serves no stream,
// which would repeat the other's, and keeps no secret, but its tables stay usable.
TEST(ContextTest, AMovedContextIsTheOnlyOneThatEncodes) {
  const Key key = shuffled_key(5);
  Context original(key, kSeeded);
  original.set_options({.partial = true, .inflate = false});
  Context moved(std::move(original));
  EXPECT_TRUE(moved.options().partial);
  Context same(key, kSeeded);
  same.set_options({.partial = true, .inflate = false});
  // The moved-to context continues with the original's generator and options, so it writes the
  // same stream as a fresh kSeeded context with those options.
  EXPECT_EQ(encoded_by(moved, {4, 5, 6}), encoded_by(same, {4, 5, 6}));
  // NOLINTBEGIN(bugprone-use-after-move)
  File in = memory_file(Bytes{7}), out = memory_file();
  // The moved-from context must refuse with InvalidInput rather than write a stream that repeats
  // the moved one's.
  const Status refused = original.encode_stream(in, out);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidInput);
  EXPECT_EQ(refused.error().message(), "a context moved from serves no stream");
  EXPECT_EQ(&ContextAccess::tables(original), &ContextAccess::tables(moved));
  // Its key must be reset to Key{} and its generator to the zero-seed state, while its tables stay
  // shared with the moved-to context.
  EXPECT_EQ(ContextAccess::key(original), Key{});
  EXPECT_EQ(ContextAccess::rng(original).x, Rng(Rng::Seed{}).x);
  // NOLINTEND(bugprone-use-after-move)
}

TEST(ContextTest, AContextOnItsOwnBuildsAllFourTables) {
  const Key key = shuffled_key(4);
  const auto context = make_context(key);
  const CodeTables& built = ContextAccess::tables(*context);
  // A context given no tables must build row and column codes and their inverses, equal to a
  // separate Use::Both build.
  const auto expected = CodeTables::build(key, CodeTables::Use::Both);
  ASSERT_TRUE(built.has_codes() && built.has_inverses());
  EXPECT_EQ(built.row_codes(), expected->row_codes());
  EXPECT_EQ(built.col_codes(), expected->col_codes());
  EXPECT_EQ(built.row_inverse(), expected->row_inverse());
  EXPECT_EQ(built.col_inverse(), expected->col_inverse());
}

TEST(ContextTest, SetBits) {
  struct Row {
    std::uint8_t bits;
    bool partial;
    bool inflate;
  };
  // Only the low two bits count, with bit 0 as partial and bit 1 as inflate: 4 reads as 0 and 255
  // as 3.
  const Row rows[] = {{0, false, false}, {1, true, false},  {2, false, true},
                      {3, true, true},   {4, false, false}, {255, true, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.bits));
    Options options;
    options.set_bits(row.bits);
    EXPECT_EQ(options.partial, row.partial);
    EXPECT_EQ(options.inflate, row.inflate);
    EXPECT_EQ(options.bits(), row.bits & 3);
  }
}

TEST(ContextTest, InflateWithAZeroGeneratorOnTheIdentityTable) {
  // Worked by hand: every choice is 0, so byte v becomes the row code hi(v)·16, lo(v)·16,
  // and each of those bytes u the column code hi(u), lo(u): v expands to hi(v) 0 lo(v) 0.
  auto context = std::make_unique<Context>(identity_key(), Rng(Rng::Seed{}));
  std::uint8_t block[256];
  // The values 255 − p cover every byte once, so every high and low nibble occurs.
  for (unsigned p = 0; p < 256; ++p) block[p] = static_cast<std::uint8_t>(255 - p);
  std::uint8_t expanded[1024];
  ContextAccess::inflate_4x(*context, block, expanded);
  for (unsigned p = 0; p < 256; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(expanded[4 * p], block[p] >> 4);
    EXPECT_EQ(expanded[4 * p + 1], 0);
    EXPECT_EQ(expanded[4 * p + 2], block[p] & 15);
    EXPECT_EQ(expanded[4 * p + 3], 0);
  }
  // 768 = 3 · 256 draws for the 256-byte block, even though every draw yields 0.
  EXPECT_EQ(ContextAccess::rng(*context).counter, 768u);
}

TEST(ContextTest, InflateDrawsSevenHundredSixtyEightSteps) {
  auto context = make_context(shuffled_key(5));
  // A copy of the context's generator advanced 768 times predicts its full state after one
  // inflation.
  Rng expected = ContextAccess::rng(*context);
  for (int i = 0; i < 768; ++i) expected.get();
  std::uint8_t block[256] = {};
  std::uint8_t expanded[1024];
  ContextAccess::inflate_4x(*context, block, expanded);
  EXPECT_EQ(ContextAccess::rng(*context).counter, expected.counter);
  EXPECT_EQ(ContextAccess::rng(*context).x, expected.x);
  EXPECT_EQ(ContextAccess::rng(*context).y, expected.y);
  EXPECT_EQ(ContextAccess::rng(*context).z, expected.z);
}

TEST(ContextTest, SharedTablesWriteTheStreamsOfAContextWithItsOwn) {
  const Key key = shuffled_key(21);
  // Tables are built separately for each direction; a context given them must write the same
  // stream as one that builds its own.
  const auto encoding = CodeTables::build(key, CodeTables::Use::Encode);
  const auto decoding = CodeTables::build(key, CodeTables::Use::Decode);
  for (std::size_t size : kEdgeSizes) {
    for (int bits = 0; bits < 4; ++bits) {
      SCOPED_TRACE(testing::Message() << "size " << size << " options " << bits);
      const Bytes input = sample_input(size);
      auto own = make_context(key);
      own->set_options(options_of(bits));
      Context shared(key, kSeeded, encoding);
      shared.set_options(options_of(bits));
      const Bytes stream = encoded_by(shared, input);
      ASSERT_EQ(stream, encoded_by(*own, input));

      // A decoder given only the decoding tables must read the shared encoder's stream back to the
      // original input.
      Context decoder(key, Rng(Rng::Seed{}), decoding);
      File in = memory_file(stream), out = memory_file();
      ASSERT_EQ(describe(decoder.decode_stream(in, out)), "ok");
      EXPECT_EQ(contents_of(out), input);
    }
  }
}

TEST(ContextTest, AContextServesOneStream) {
  const Key key = shuffled_key(8);
  const std::string refusal =
      R"(Custom { kind: InvalidInput, error: "a context serves one stream" })";
  auto encoder = make_context(key);
  encoder->set_options(options_of(3));
  const Bytes stream = encoded_by(*encoder, sample_input(1000));
  // Generator state after the first stream, used below to show that refused streams draw nothing.
  const Rng after_first = ContextAccess::rng(*encoder);
  const auto try_streams = [&](Context& context) {
    File in = memory_file(sample_input(1000)), out = memory_file();
    // The refusal uses the InvalidInput custom-error form, and out must stay empty across both
    // attempts.
    EXPECT_EQ(describe(context.encode_stream(in, out)), refusal);
    File stored = memory_file(stream);
    EXPECT_EQ(describe(context.decode_stream(stored, out)), refusal);
    EXPECT_TRUE(contents_of(out).empty());
  };
  try_streams(*encoder);
  EXPECT_EQ(ContextAccess::rng(*encoder).counter, after_first.counter)
      << "a refused stream drew modifiers";

  // A decoder that has finished one stream is refused in the same way for both encoding and
  // decoding.
  auto decoder = make_context(key);
  File stored = memory_file(stream), out = memory_file();
  ASSERT_EQ(describe(decoder->decode_stream(stored, out)), "ok");
  try_streams(*decoder);

  // The file forms refuse before they create anything.
  const jxtest::Scratch dir;
  dir.write("in", sample_input(10));
  EXPECT_EQ(describe(encoder->encode_file(dir.at("in"), dir.at("in.jxd"), jx::IfExists::Refuse)),
            refusal);
  // decode_file is given the plain "in", yet the message is still the refusal, because the refusal
  // comes before the input is read.
  EXPECT_EQ(describe(decoder->decode_file(dir.at("in"), dir.at("out"), jx::IfExists::Refuse)),
            refusal);
  // Neither call creates its output file.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"in"});
}

// A context refuses a stream that its tables or its key cannot serve, before anything is
// read or written: tables without the direction's, tables of another key, and a key whose k is
// no permutation, which would lose bytes of every block. Given no tables, it builds all four.
TEST(ContextTest, ContextsThatCannotServeTheirStreamRefuse) {
  const Key key = shuffled_key(9);
  Key broken = key;
  broken.k[0] = broken.k[1];
  const Bytes stream = encoded_by(*make_context(key), sample_input(300));
  // Builds the describe() form of an InvalidInput refusal carrying the given message.
  const auto refusal = [](const char* why) {
    return std::string(R"(Custom { kind: InvalidInput, error: ")") + why + "\" }";
  };
  struct Row {
    const char* name;
    Key key;
    std::shared_ptr<const CodeTables> tables;
    std::string encoded;
    std::string decoded;
  };
  // Encode-only tables refuse decoding, decode-only tables refuse encoding, and with no tables
  // both directions work. Another key's tables and a key that is no permutation refuse both ways.
  const Row rows[] = {
      {"encoding tables", key, CodeTables::build(key, CodeTables::Use::Encode), "ok",
       refusal("the context has no tables for decoding")},
      {"decoding tables", key, CodeTables::build(key, CodeTables::Use::Decode),
       refusal("the context has no tables for encoding"), "ok"},
      {"no tables given", key, nullptr, "ok", "ok"},
      {"another key's tables", key, CodeTables::build(shuffled_key(10), CodeTables::Use::Both),
       refusal("the code tables are of another key"),
       refusal("the code tables are of another key")},
      {"a key that is no permutation", broken, CodeTables::build(broken, CodeTables::Use::Both),
       refusal("the key is not a permutation"), refusal("the key is not a permutation")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each direction gets a fresh context, since a context serves only one stream.
    Context encoder(row.key, kSeeded, row.tables);
    File in = memory_file(sample_input(300)), out = memory_file();
    EXPECT_EQ(describe(encoder.encode_stream(in, out)), row.encoded);
    // A refused encode must leave out empty.
    if (row.encoded != "ok") {
      EXPECT_TRUE(jxtest::contents_of(out).empty());
    }
    Context decoder(row.key, kSeeded, row.tables);
    // stream was written with the intact key, so only the row's key or tables can make decoding
    // fail.
    File stored = memory_file(stream), plain = memory_file();
    EXPECT_EQ(describe(decoder.decode_stream(stored, plain)), row.decoded);
    if (row.decoded != "ok") {
      EXPECT_TRUE(jxtest::contents_of(plain).empty());
    }
  }
}

}  // namespace
}  // namespace jx
