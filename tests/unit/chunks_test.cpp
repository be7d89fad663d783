#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "codec_samples.h"
#include "engine/context_access.h"
#include "jx/context.h"
#include "jx/decoder.h"
#include "jx/encoder.h"
#include "keys.h"
#include "reference_encoder.h"

namespace jx {
namespace {

using jxtest::Bytes;
using jxtest::describe;
using jxtest::kSeeded;
using jxtest::malformed_streams;
using jxtest::MalformedStream;
using jxtest::options_of;
using jxtest::sample_input;
using jxtest::test_key;

// A sink for the tests that look at no output.
const Sink ignore = [](std::span<const std::uint8_t>) -> Status { return Success{}; };

// What a coder gave its sink, and how the stream ended.
struct Outcome {
  Bytes output;
  Status status = Success{};
};

// Hands `input` to `coder`, a jx::Encoder or jx::Decoder, in pieces of `piece` bytes, then
// finishes it; stops at the first error. `after_first` runs once the first piece is in.
template <class Coder>
Outcome through(Coder& coder, std::span<const std::uint8_t> input, std::size_t piece,
                const std::function<void()>& after_first = {}) {
  Outcome outcome;
  const Sink gather = [&outcome](std::span<const std::uint8_t> bytes) -> Status {
    outcome.output.insert(outcome.output.end(), bytes.begin(), bytes.end());
    return Success{};
  };
  for (std::size_t at = 0; at < input.size() && outcome.status; at += piece) {
    outcome.status = coder.update(input.subspan(at, std::min(piece, input.size() - at)), gather);
    if (at == 0 && after_first) after_first();
  }
  if (outcome.status) outcome.status = coder.finish(gather);
  return outcome;
}

Outcome encode_in_pieces(const Key& key, const Options& options, const Bytes& input,
                         std::size_t piece, std::size_t threads) {
  Context context(key, kSeeded);
  context.set_options(options);
  Encoder encoder(context, {.threads = threads});
  return through(encoder, input, piece);
}

Outcome decode_in_pieces(const Key& key, const Bytes& stream, std::size_t piece,
                         std::size_t threads) {
  Context context(key, kSeeded);
  Decoder decoder(context, {.threads = threads});
  return through(decoder, stream, piece);
}

// Every option, every edge size, pieces of 1, 7, 4096 bytes and 1 MiB, on one thread and on
// two: the stream is the reference's, as the file's is, and it decodes back.
TEST(ChunksTest, PiecesGiveTheStreamOfTheFileAndBack) {
  const Key key = test_key();
  for (int bits = 0; bits < 4; ++bits) {
    for (std::size_t size : jxtest::kEdgeSizes) {
      const Bytes input = sample_input(size);
      Rng rng = kSeeded;
      const Bytes expected = reference_encode(key, rng, options_of(bits), input);
      for (std::size_t piece :
           {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20}) {
        // A byte at a time is slow; the sizes up to two inflated batches show its edges.
        if (piece == 1 && size > 70001) continue;
        for (std::size_t threads : {1u, 2u}) {
          SCOPED_TRACE(testing::Message() << "options " << bits << " size " << size << " piece "
                                          << piece << " threads " << threads);
          const Outcome encoded = encode_in_pieces(key, options_of(bits), input, piece, threads);
          ASSERT_EQ(describe(encoded.status), "ok");
          ASSERT_EQ(encoded.output, expected);
          const Outcome decoded = decode_in_pieces(key, expected, piece, threads);
          ASSERT_EQ(describe(decoded.status), "ok");
          ASSERT_EQ(decoded.output, input);
        }
      }
    }
  }
}

// Many batches on many threads, the stream handed in pieces that fall across them.
TEST(ChunksTest, ManyThreadsGiveTheSameStream) {
  const Key key = test_key();
  const Bytes input = jxtest::random_input(5'000'000, 3);
  for (int bits = 0; bits < 4; ++bits) {
    SCOPED_TRACE(testing::Message() << "options " << bits);
    Rng rng = kSeeded;
    const Bytes expected = reference_encode(key, rng, options_of(bits), input);
    const Outcome encoded = encode_in_pieces(key, options_of(bits), input, 100'003, 8);
    ASSERT_EQ(describe(encoded.status), "ok");
    ASSERT_EQ(encoded.output, expected);
    const Outcome decoded = decode_in_pieces(key, expected, 65'536, 8);
    ASSERT_EQ(describe(decoded.status), "ok");
    ASSERT_EQ(decoded.output, input);
  }
}

TEST(ChunksTest, WholeBytesGiveTheStreamOfTheFileAndBack) {
  const Key key = test_key();
  for (int bits = 0; bits < 4; ++bits) {
    for (std::size_t size : jxtest::kEdgeSizes) {
      SCOPED_TRACE(testing::Message() << "options " << bits << " size " << size);
      const Bytes input = sample_input(size);
      Context encoder(key, kSeeded);
      encoder.set_options(options_of(bits));
      const auto stream = encoder.encode_bytes(input);
      ASSERT_TRUE(stream) << stream.error().detailed_form();
      Rng rng = kSeeded;
      ASSERT_EQ(*stream, reference_encode(key, rng, options_of(bits), input));
      Context decoder(key, kSeeded);
      const auto plain = decoder.decode_bytes(*stream);
      ASSERT_TRUE(plain) << plain.error().detailed_form();
      ASSERT_EQ(*plain, input);
    }
  }
}

// A malformed stream fails with the error that decoding its file gives. Held whole it gives
// nothing; handed in pieces it gives at most the blocks before its end, never the last one,
// whose length only the footer tells.
TEST(ChunksTest, MalformedStreamsFailAsTheirFilesDo) {
  const Key key = test_key();
  const Bytes plain = sample_input(600);
  for (const MalformedStream& row : malformed_streams(key)) {
    SCOPED_TRACE(row.name);
    Context whole(key, kSeeded);
    const auto decoded = whole.decode_bytes(row.stream);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message(), row.message);
    for (std::size_t piece : {std::size_t{7}, row.stream.size() + 1}) {
      SCOPED_TRACE(testing::Message() << "pieces of " << piece);
      const Outcome outcome = decode_in_pieces(key, row.stream, piece, 2);
      ASSERT_FALSE(outcome.status);
      EXPECT_EQ(outcome.status.error().kind(), ErrorKind::InvalidData);
      EXPECT_EQ(outcome.status.error().message(), row.message);
      EXPECT_LE(outcome.output.size(), 2 * 256u);
      EXPECT_TRUE(std::equal(outcome.output.begin(), outcome.output.end(), plain.begin()));
    }
  }
}

// The first error ends the stream, and every later call gives it again; so does the end of a
// finished stream.
TEST(ChunksTest, AStreamEndsAtItsFirstErrorOrItsFinish) {
  const Key key = test_key();
  const Bytes input = sample_input(2'000'000);
  int calls = 0;
  const Sink failing = [&calls](std::span<const std::uint8_t>) -> Status {
    if (++calls == 2) return Error::os(ENOSPC);
    return Success{};
  };
  for (std::size_t threads : {1u, 2u}) {
    SCOPED_TRACE(testing::Message() << "threads " << threads);
    calls = 0;
    Context context(key, kSeeded);
    Encoder encoder(context, {.threads = threads});
    Status status = Success{};
    for (std::size_t at = 0; at < input.size() && status; at += 65536) {
      status = encoder.update(std::span(input).subspan(at, 65536), failing);
    }
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code(), ENOSPC);
    EXPECT_EQ(encoder.update(input, failing).error().code(), ENOSPC);
    EXPECT_EQ(encoder.finish(failing).error().code(), ENOSPC);
    EXPECT_EQ(calls, 2);
  }

  Context context(key, kSeeded);
  Encoder encoder(context);
  ASSERT_TRUE(encoder.finish(ignore));
  const Status again = encoder.update(input, ignore);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "the stream has been finished");
}

// An exception of the sink goes on to the caller of the call that gave the sink its bytes, and
// ends the stream: later calls say so.
TEST(ChunksTest, AnExceptionOfTheSinkEndsTheStream) {
  const Bytes input = sample_input(2'000'000);
  const Sink throwing = [](std::span<const std::uint8_t>) -> Status {
    throw std::runtime_error("the sink gave up");
  };
  for (std::size_t threads : {1u, 2u, 8u}) {
    SCOPED_TRACE(testing::Message() << "threads " << threads);
    Context context(test_key(), kSeeded);
    Encoder encoder(context, {.threads = threads});
    bool thrown = false;
    for (std::size_t at = 0; at < input.size() && !thrown; at += 100'000) {
      try {
        static_cast<void>(encoder.update(std::span(input).subspan(at, 100'000), throwing));
      } catch (const std::runtime_error&) {
        thrown = true;
      }
    }
    if (!thrown) {
      EXPECT_THROW(static_cast<void>(encoder.finish(throwing)), std::runtime_error);
    }
    EXPECT_EQ(encoder.update(input, throwing).error().message(),
              "the stream stopped at an exception of its sink or progress report");
    EXPECT_EQ(encoder.finish(throwing).error().message(),
              "the stream stopped at an exception of its sink or progress report");
  }
}

// Once begun, a stream runs on its own copy of its context's secrets: moving the context, or
// setting its options, while other threads work on the stream changes nothing of it.
TEST(ChunksTest, AContextChangedMidStreamLeavesTheStreamAsItIs) {
  const Key key = test_key();
  const Bytes input = sample_input(1'000'000);
  Rng rng = kSeeded;
  const Bytes stream = reference_encode(key, rng, Options{}, input);
  struct Change {
    const char* name;
    std::function<void(std::optional<Context>&)> apply;
  };
  const Change changes[] = {
      {"moved", [](std::optional<Context>& context) { Context taken(std::move(*context)); }},
      {"inflating",
       [](std::optional<Context>& context) { context->set_options({.inflate = true}); }},
      {"partial", [](std::optional<Context>& context) { context->set_options({.partial = true}); }},
  };
  for (const Change& change : changes) {
    for (std::size_t threads : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << change.name << ", threads " << threads);
      std::optional<Context> encoding(std::in_place, key, kSeeded);
      Encoder encoder(*encoding, {.threads = threads});
      const Outcome encoded =
          through(encoder, input, input.size() / 2, [&] { change.apply(encoding); });
      ASSERT_TRUE(encoded.status) << encoded.status.error().message();
      EXPECT_TRUE(encoded.output == stream);

      std::optional<Context> decoding(std::in_place, key, kSeeded);
      Decoder decoder(*decoding, {.threads = threads});
      const Outcome decoded =
          through(decoder, stream, stream.size() / 2 + 1, [&] { change.apply(decoding); });
      ASSERT_TRUE(decoded.status) << decoded.status.error().message();
      EXPECT_TRUE(decoded.output == input);
    }
  }
}

// A sink that hands its own coder more input gets an error instead of waiting for itself.
TEST(ChunksTest, ASinkThatCallsItsOwnCoderGetsAnError) {
  Context context(test_key(), kSeeded);
  Encoder encoder(context);
  std::optional<Status> inner;
  const Sink calling_back = [&](std::span<const std::uint8_t>) -> Status {
    inner = encoder.update(sample_input(1), ignore);
    return Success{};
  };
  ASSERT_TRUE(encoder.update(sample_input(1000), calling_back));
  ASSERT_TRUE(encoder.finish(calling_back));
  ASSERT_TRUE(inner.has_value());
  ASSERT_FALSE(*inner);
  EXPECT_EQ(inner->error().message(), "a sink called its own coder");
}

// A context serves one stream, whichever way it is handed in, and a decoder needs a key whose
// table is a permutation.
TEST(ChunksTest, AContextServesOneStreamEveryWay) {
  Context served(test_key(), kSeeded);
  ASSERT_TRUE(served.encode_bytes(sample_input(10)));
  Encoder encoder(served);
  EXPECT_EQ(encoder.update(sample_input(10), ignore).error().message(),
            "a context serves one stream");
  Decoder decoder(served);
  EXPECT_EQ(decoder.update(sample_input(10), ignore).error().message(),
            "a context serves one stream");
  EXPECT_EQ(served.decode_bytes(sample_input(10)).error().message(), "a context serves one stream");

  Key broken = test_key();
  broken.k[0] = broken.k[1];
  Context context(broken, kSeeded);
  Decoder refusing(context);
  const Status status = refusing.finish(ignore);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "the key is not a permutation");
}

// An encoder dropped before its end stops its threads and leaves its context spent.
TEST(ChunksTest, AnEncoderDroppedMidStreamStops) {
  const Key key = test_key();
  const Bytes input = sample_input(3'000'000);
  Context context(key, kSeeded);
  {
    Encoder encoder(context, {.threads = 4});
    ASSERT_TRUE(encoder.update(input, ignore));
  }
  EXPECT_FALSE(Encoder(context).finish(ignore));
}

// A coder moved from serves no stream; the one moved to goes on with it.
TEST(ChunksTest, ACoderMovedFromServesNoStream) {
  Context context(test_key(), kSeeded);
  Encoder encoder(context);
  ASSERT_TRUE(encoder.update(sample_input(1000), ignore));
  Encoder moved(std::move(encoder));
  // NOLINTBEGIN(bugprone-use-after-move)
  EXPECT_EQ(encoder.update(sample_input(10), ignore).error().message(),
            "a coder moved from serves no stream");
  EXPECT_EQ(encoder.finish(ignore).error().message(), "a coder moved from serves no stream");
  // NOLINTEND(bugprone-use-after-move)
  EXPECT_TRUE(moved.finish(ignore));
}

}  // namespace
}  // namespace jx
