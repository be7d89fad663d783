/*
 * Checks the codec end to end against a reference encoder and against the stream layout. A stream
 * is 5 header bytes ('J', 'X', 'D', 1 and the option bits), four 8-byte big-endian modifiers at
 * offsets 5, 13, 21 and 29, the blocks, and an 8-byte big-endian footer holding the input size.
 * Encodes seeded with kSeeded are compared byte for byte with reference_encode given its own copy
 * of the same generator. ContextAccess exposes the context's generator, modifiers and key so their
 * state after a run can be checked. Most tests repeat on every kernel code path through
 * on_each_code_path and run_with.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "code_paths.h"
#include "codec_samples.h"
#include "engine/context_access.h"
#include "jx/context.h"
#include "jx/file.h"
#include "keys.h"
#include "reference_encoder.h"
#include "scratch_fixture.h"

namespace jx {
namespace {

using jxtest::append_big_endian;
using jxtest::big_endian_at;
using jxtest::Bytes;
using jxtest::describe;
using jxtest::kEdgeSizes;
using jxtest::kSeeded;
using jxtest::malformed_streams;
using jxtest::MalformedStream;
using jxtest::on_each_code_path;
using jxtest::options_of;
using jxtest::put_big_endian_at;
using jxtest::run_with;
using jxtest::sample_input;
using jxtest::test_key;

// Encoding and decoding of files in a scratch directory.
using CodecTest = jxtest::ScratchTest;

TEST_F(CodecTest, StreamsMatchTheReferenceByteForByte) {
  const Key key = test_key();
  on_each_code_path([&](KernelCode code) {
    for (int bits = 0; bits < 4; ++bits) {
      for (std::size_t size : kEdgeSizes) {
        SCOPED_TRACE(testing::Message() << "options " << bits << " size " << size);
        const Bytes input = sample_input(size);
        write("in", input);
        auto context = std::make_unique<Context>(key, kSeeded);
        context->set_options(options_of(bits));
        run_with(code, *context);
        ASSERT_EQ(describe(context->encode_file(path("in"), path("in.jxd"), IfExists::Refuse)),
                  "ok");
        Rng expected_rng = kSeeded;
        // The reference gets its own copy of kSeeded, so afterwards expected_rng shows how far the
        // context's generator must have advanced.
        const Bytes expected = reference_encode(key, expected_rng, options_of(bits), input);
        ASSERT_EQ(read_bytes("in.jxd"), expected);
        EXPECT_EQ(ContextAccess::rng(*context).counter, expected_rng.counter);
        EXPECT_EQ(ContextAccess::rng(*context).z, expected_rng.z);
        // Modifiers 0 and 3 sit big-endian at offsets 5 and 29 of the stream, so the context must
        // keep the modifiers it wrote.
        EXPECT_EQ(ContextAccess::modifiers(*context)[0], big_endian_at(expected, 5));
        EXPECT_EQ(ContextAccess::modifiers(*context)[3], big_endian_at(expected, 29));
        // Removed so that the next Refuse encode can create "in.jxd" again.
        std::filesystem::remove(path("in.jxd"));
      }
    }
  });
}

TEST_F(CodecTest, PartialLengthsStayWithinTheirRange) {
  Rng rng = kSeeded;
  std::vector<std::size_t> lengths;
  const Bytes input = sample_input(400000);
  // lengths collects each block's requested length; options_of(1) sets partial, matching the
  // {.partial = true} given to the context below.
  const Bytes stream = reference_encode(test_key(), rng, options_of(1), input, &lengths);
  write("in", input);
  auto context = std::make_unique<Context>(test_key(), kSeeded);
  context->set_options({.partial = true});
  ASSERT_EQ(describe(context->encode_file(path("in"), path("in.jxd"), jx::IfExists::Refuse)), "ok");
  EXPECT_EQ(read_bytes("in.jxd"), stream);
  // Under partial, the requested lengths must span exactly 129 to 256 over the blocks of these
  // 400000 bytes.
  EXPECT_EQ(*std::min_element(lengths.begin(), lengths.end()), 129u);
  EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), 256u);
}

TEST_F(CodecTest, RoundTripsKeepSizesAndHeaders) {
  const Key key = test_key();
  // umask can only be read by setting it, so it is set to 0 and restored at once; mask then holds
  // the process's creation mask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  on_each_code_path([&](KernelCode code) {
    for (int bits = 0; bits < 4; ++bits) {
      const Options options = options_of(bits);
      // Inflating writes each 256-byte block as 1024 stream bytes.
      const std::size_t block_size = options.inflate ? 1024 : 256;
      for (std::size_t size : kEdgeSizes) {
        SCOPED_TRACE(testing::Message() << "options " << bits << " size " << size);
        const Bytes input = sample_input(size, 7);
        write("in", input);
        // A generator seeded from the OS makes the stream unknown in advance, so the checks below
        // derive everything from the encoder's own modifiers and key.
        auto encoder = std::make_unique<Context>(key, Rng::from_os().value());
        encoder->set_options(options);
        run_with(code, *encoder);
        ASSERT_EQ(describe(encoder->encode_file(path("in"), path("in.jxd"), IfExists::Refuse)),
                  "ok");

        // Blocks: as many as it takes for their requested lengths to hold the input.
        std::size_t blocks = 0;
        // reference_block gives block i's requested length from the key the encoder holds, and
        // blocks are counted until their lengths cover the input; for size 0 the loop never runs.
        for (std::size_t held = 0; held < size; ++blocks) {
          held += reference_block(ContextAccess::key(*encoder), options.partial, blocks).length;
        }
        const Bytes stream = read_bytes("in.jxd");
        // 45 = 5 header bytes + 4·8 modifier bytes + 8 footer bytes; for example, 3 blocks of 256
        // give 45 + 768 = 813 bytes.
        ASSERT_EQ(stream.size(), 45 + blocks * block_size);
        EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 5),
                  (Bytes{'J', 'X', 'D', 1, static_cast<std::uint8_t>(bits)}));
        EXPECT_EQ(big_endian_at(stream, 5), ContextAccess::modifiers(*encoder)[0]);
        EXPECT_EQ(big_endian_at(stream, 13), ContextAccess::modifiers(*encoder)[1]);
        EXPECT_EQ(big_endian_at(stream, 21), ContextAccess::modifiers(*encoder)[2]);
        EXPECT_EQ(big_endian_at(stream, 29), ContextAccess::modifiers(*encoder)[3]);
        EXPECT_EQ(big_endian_at(stream, stream.size() - 8), size);
        struct stat info;
        ASSERT_EQ(::stat(path("in.jxd").c_str(), &info), 0);
        // The encoded file gets mode 0666 less the umask, while the decoded output below must be
        // 0600.
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);

        // A zero seed with counter 0 lets the check below show that decoding never draws from the
        // generator.
        auto decoder = std::make_unique<Context>(key, Rng(Rng::Seed{}));
        run_with(code, *decoder);
        ASSERT_EQ(describe(decoder->decode_file(path("in.jxd"), path("out"), IfExists::Refuse)),
                  "ok");
        EXPECT_EQ(read_bytes("out"), input);
        // The decoder must take its options from the stream's header byte.
        EXPECT_EQ(decoder->options().bits(), bits);
        EXPECT_EQ(ContextAccess::rng(*decoder).counter, 0u) << "decoding drew on the generator";
        ASSERT_EQ(::stat(path("out").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // No temporary files remain after either direction.
        EXPECT_EQ(entries(), (std::vector<std::string>{"in", "in.jxd", "out"}));
        std::filesystem::remove(path("in.jxd"));
        std::filesystem::remove(path("out"));
      }
    }
  });
}

TEST_F(CodecTest, AllZeroPadGathersInShiftedKeyOrder) {
  // A zero generator gives zero modifiers and filler, and with a = c = 0 every rewritten key
  // word is 0: each block's pad is zero, its requested length under partial is 129, and the
  // swaps with position 0 leave the order k[255], k[0], ..., k[254].
  Key key = test_key();
  key.a = 0;
  key.c = 0;
  const Bytes input = sample_input(300);
  write("in", input);
  auto context = std::make_unique<Context>(key, Rng(Rng::Seed{}));
  context->set_options({.partial = true});
  ASSERT_EQ(describe(context->encode_file(path("in"), path("in.jxd"), jx::IfExists::Refuse)), "ok");
  Bytes expected = {'J', 'X', 'D', 1, 1};
  // Header with option bits 1 (partial), then zero bytes up to offset 37 for the four zero
  // modifiers.
  expected.resize(37);
  // Each block takes 129 input bytes, so 300 bytes start blocks at 0, 129 and 258; the last block
  // holds only 42 input bytes.
  for (std::size_t start : {std::size_t{0}, std::size_t{129}, std::size_t{258}}) {
    Bytes buffer(256);
    // With zero pad and filler, each block is its input bytes followed by zeros up to 256.
    for (std::size_t p = 0; p < 129 && start + p < input.size(); ++p) buffer[p] = input[start + p];
    expected.push_back(buffer[key.k[255]]);
    // Output position 0 takes buffer[k[255]] and position p takes buffer[k[p − 1]], the shifted
    // order described above.
    for (std::size_t p = 1; p < 256; ++p) expected.push_back(buffer[key.k[p - 1]]);
  }
  // The footer is the input size, 300, not the 3·129 = 387 bytes the blocks could hold.
  append_big_endian(expected, 300);
  EXPECT_EQ(read_bytes("in.jxd"), expected);
}

TEST_F(CodecTest, PipesInSmallPiecesGiveTheSameStreams) {
  const Key key = test_key();
  const Bytes input = sample_input(290000);
  // feed writes 97 bytes at a time and then closes its end, so the reader sees many short reads
  // and reaches end of file only after the last piece.
  auto feed = [](int fd, const Bytes& bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += 97) {
      const std::size_t n = std::min<std::size_t>(97, bytes.size() - at);
      ASSERT_EQ(::write(fd, bytes.data() + at, n), static_cast<ssize_t>(n));
    }
    ::close(fd);
  };
  for (int bits : {0, 3}) {
    SCOPED_TRACE(testing::Message() << "options " << bits);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // The writer runs on its own thread while the codec reads, since a pipe holds only a limited
    // amount; it is joined after the codec call returns.
    std::thread writer(feed, pipe_fds[1], std::cref(input));
    File from_pipe(pipe_fds[0]);
    File stream_file(::open(path("in.jxd").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    auto encoder = std::make_unique<Context>(key, kSeeded);
    encoder->set_options(options_of(bits));
    const Status encoded = encoder->encode_stream(from_pipe, stream_file);
    writer.join();
    ASSERT_EQ(describe(encoded), "ok");
    Rng rng = kSeeded;
    const Bytes stream = reference_encode(key, rng, options_of(bits), input);
    // Reading in 97-byte pieces must not change the stream, which must still match the reference
    // encode of the whole input.
    ASSERT_EQ(read_bytes("in.jxd"), stream);

    ASSERT_EQ(::pipe(pipe_fds), 0);
    std::thread stream_writer(feed, pipe_fds[1], std::cref(stream));
    File stream_pipe(pipe_fds[0]);
    File plain_file(::open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    auto decoder = std::make_unique<Context>(key, kSeeded);
    const Status decoded = decoder->decode_stream(stream_pipe, plain_file);
    stream_writer.join();
    ASSERT_EQ(describe(decoded), "ok");
    EXPECT_EQ(read_bytes("out"), input);
  }
}

// ---------------------------------------------------------------------------------------

TEST_F(CodecTest, MalformedStreamsAreRefusedWithoutOutput) {
  const Key key = test_key();
  // Each malformed stream must fail with InvalidData and its own message, leaving neither "out"
  // nor a temporary file.
  for (const MalformedStream& row : malformed_streams(key)) {
    SCOPED_TRACE(row.name);
    write("in.jxd", row.stream);
    auto context = std::make_unique<Context>(key, kSeeded);
    const Status decoded = context->decode_file(path("in.jxd"), path("out"), jx::IfExists::Refuse);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind(), ErrorKind::InvalidData);
    EXPECT_EQ(decoded.error().message(), row.message);
    EXPECT_EQ(entries(), std::vector<std::string>{"in.jxd"});
  }

  // Any footer within the last block is accepted; beyond the 600 input bytes come filler.
  Rng rng = kSeeded;
  // 600 bytes take 3 blocks of 256, 768 bytes of block data in all.
  const Bytes plain = reference_encode(key, rng, Options{}, sample_input(600));  // 3 blocks
  // 513 is one byte into the last block and 768 is its end; a footer anywhere in that range must
  // decode to exactly that many bytes.
  for (std::size_t size : {std::size_t{513}, std::size_t{600}, std::size_t{768}}) {
    SCOPED_TRACE(size);
    Bytes stream = plain;
    put_big_endian_at(stream, stream.size() - 8, size);
    write("in.jxd", stream);
    auto context = std::make_unique<Context>(key, kSeeded);
    ASSERT_EQ(describe(context->decode_file(path("in.jxd"), path("out"), jx::IfExists::Refuse)),
              "ok");
    const Bytes decoded = read_bytes("out");
    ASSERT_EQ(decoded.size(), size);
    const Bytes input = sample_input(600);
    // Only the first 600 bytes are compared, because past the real input the last block holds
    // filler.
    const auto compared = static_cast<std::ptrdiff_t>(std::min<std::size_t>(size, 600));
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.begin() + compared, input.begin()));
    std::filesystem::remove(path("out"));
  }
}

// A stream tells its progress now and then and at its end: counts that grow, of the input bytes
// done when encoding and of the stream bytes read when decoding, up to all of them.
TEST_F(CodecTest, ProgressCountsTheBytesDone) {
  // 10 MiB of random input, for which at least five reports are required below.
  const std::size_t size = 10 << 20;
  write("in", jxtest::random_input(size, 4));
  // Encoding passes run first, so the decoding passes read the in.jxd they wrote; Replace lets
  // every run overwrite the previous output.
  for (const bool decoding : {false, true}) {
    for (std::size_t threads : {1u, 2u}) {
      SCOPED_TRACE(testing::Message()
                   << (decoding ? "decoding" : "encoding") << ", threads " << threads);
      std::vector<std::uint64_t> counts;
      RunSettings settings{.threads = threads, .on_progress = [&counts](std::uint64_t done) {
                             counts.push_back(done);
                           }};
      Context context(test_key(), kSeeded);
      const Status done =
          decoding ? context.decode_file(path("in.jxd"), path("out"), IfExists::Replace, settings)
                   : context.encode_file(path("in"), path("in.jxd"), IfExists::Replace, settings);
      ASSERT_EQ(describe(done), "ok");
      // Decoding counts stream bytes read, so its total is the size of in.jxd rather than of the
      // input.
      const std::uint64_t total = decoding ? read_bytes("in.jxd").size() : size;
      ASSERT_GE(counts.size(), 5u);
      // greater_equal finds the first pair that does not strictly increase, so end() means every
      // report exceeds the one before.
      EXPECT_TRUE(std::adjacent_find(counts.begin(), counts.end(),
                                     std::greater_equal<std::uint64_t>()) == counts.end());
      EXPECT_GT(counts.front(), 0u);
      EXPECT_EQ(counts.back(), total);
    }
  }
}

TEST_F(CodecTest, DecodingRefusesAKeyThatIsNotAPermutation) {
  write("in", sample_input(100));
  auto encoder = std::make_unique<Context>(test_key(), kSeeded);
  ASSERT_EQ(describe(encoder->encode_file(path("in"), path("in.jxd"), jx::IfExists::Refuse)), "ok");
  Key key = test_key();
  // Copying k[1] into k[0] leaves one value missing, so k is no permutation.
  key.k[0] = key.k[1];
  auto decoder = std::make_unique<Context>(key, kSeeded);
  const Status decoded = decoder->decode_file(path("in.jxd"), path("out"), jx::IfExists::Refuse);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().kind(), ErrorKind::InvalidInput);
  EXPECT_EQ(decoded.error().message(), "the key is not a permutation");
  // The refusal comes before "out" is created.
  EXPECT_EQ(entries(), (std::vector<std::string>{"in", "in.jxd"}));
}

}  // namespace
}  // namespace jx
