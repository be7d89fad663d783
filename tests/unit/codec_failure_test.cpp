/*
 * Drives the codec's file and stream entry points into failures, and checks both the reported
 * error and what is left in the scratch directory. Each case prepares its inputs through the
 * ScratchTest fixture and runs a fresh Context seeded with kSeeded. It then compares describe()
 * strings or error kinds, and lists the directory to show which files survived. Size-limited runs
 * go through in_child, whose callback returns the described result, and the limit is set inside
 * that callback around the codec call. The stalled-write test also needs stall_short_writes and
 * skips itself when no filter can be installed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "codec_samples.h"
#include "jx/context.h"
#include "jx/file.h"
#include "keys.h"
#include "reference_encoder.h"
#include "scratch_fixture.h"

namespace jx {
namespace {

using jxtest::Bytes;
using jxtest::describe;
using jxtest::in_child;
using jxtest::kSeeded;
using jxtest::limit_file_size;
using jxtest::sample_input;
using jxtest::stall_short_writes;
using jxtest::test_key;

using CodecTest = jxtest::ScratchTest;

// Codec runs that fail: outputs in the way, missing or unreadable inputs, writes that fail
// or stall.

TEST_F(CodecTest, ExistingOutputsNeedForce) {
  write("in", sample_input(1000));
  auto encoder = std::make_unique<Context>(test_key(), kSeeded);
  // "in.jxd" comes from a kSeeded context, so `stream` equals what any later fresh kSeeded context
  // writes for the same input, which the "encode with force" row relies on.
  ASSERT_EQ(describe(encoder->encode_file(path("in"), path("in.jxd"), jx::IfExists::Refuse)), "ok");
  const Bytes stream = read_bytes("in.jxd");
  const Bytes old_bytes = {'o', 'l', 'd'};

  // The describe() form of the EEXIST error that a Refuse run must report when "out" already
  // exists.
  const std::string exists = R"(Os { code: 17, kind: AlreadyExists, message: "File exists" })";
  struct Row {
    const char* name;
    std::function<Status(Context&)> run;
    std::string result;
    Bytes output;  // what "out" holds afterwards
  };
  const Row rows[] = {
      {"encode",
       [&](Context& c) { return c.encode_file(path("in"), path("out"), jx::IfExists::Refuse); },
       exists, old_bytes},
      {"decode",
       [&](Context& c) { return c.decode_file(path("in.jxd"), path("out"), jx::IfExists::Refuse); },
       exists, old_bytes},
      {"decode with force",
       [&](Context& c) {
         return c.decode_file(path("in.jxd"), path("out"), jx::IfExists::Replace);
       },
       "ok", sample_input(1000)},
      {"encode with force",
       [&](Context& c) { return c.encode_file(path("in"), path("out"), jx::IfExists::Replace); },
       "ok", stream},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts with "out" holding "old": a Refuse row must leave those three bytes
    // untouched, and a Replace row must overwrite them completely.
    write("out", old_bytes);
    auto context = std::make_unique<Context>(test_key(), kSeeded);
    EXPECT_EQ(describe(row.run(*context)), row.result);
    EXPECT_EQ(read_bytes("out"), row.output);
    // Only the three named files remain, so neither a refused nor a replacing run leaves a
    // temporary file beside "out".
    EXPECT_EQ(entries(), (std::vector<std::string>{"in", "in.jxd", "out"}));
  }
}

TEST_F(CodecTest, MissingInputsCreateNothing) {
  auto context = std::make_unique<Context>(test_key(), kSeeded);
  for (bool force : {false, true}) {
    SCOPED_TRACE(force);
    // Even Replace must not create "out": a missing input fails with NotFound before any output
    // exists, as the entries() check below requires.
    const Status encoded = context->encode_file(
        path("missing"), path("out"), force ? jx::IfExists::Replace : jx::IfExists::Refuse);
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error().kind(), ErrorKind::NotFound);
    const Status decoded = context->decode_file(
        path("missing"), path("out"), force ? jx::IfExists::Replace : jx::IfExists::Refuse);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind(), ErrorKind::NotFound);
    EXPECT_TRUE(entries().empty());
  }
}

TEST_F(CodecTest, ReadingADirectoryFailsWithoutOutput) {
  std::filesystem::create_directory(path("dir"));
  auto context = std::make_unique<Context>(test_key(), kSeeded);
  const Status encoded = context->encode_file(path("dir"), path("out"), jx::IfExists::Refuse);
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error().kind(), ErrorKind::IsADirectory);
  // Directories are listed with a trailing slash; no "out" appears, so the failure comes before
  // the output is created.
  EXPECT_EQ(entries(), std::vector<std::string>{"dir/"});
}

TEST_F(CodecTest, WritesToAFullDeviceFail) {
  write("in", sample_input(1000));
  Rng rng = kSeeded;
  // A valid reference stream lets the decoding pass get as far as writing, instead of failing on
  // its input.
  write("in.jxd", reference_encode(test_key(), rng, Options{}, sample_input(1000)));
  const std::string full =
      R"(Os { code: 28, kind: StorageFull, message: "No space left on device" })";
  for (bool decoding : {false, true}) {
    SCOPED_TRACE(decoding);
    File input = File::open_read(path(decoding ? "in.jxd" : "in")).value();
    // Every write to /dev/full fails with ENOSPC, so both directions must report StorageFull.
    File device(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(device.is_open());
    auto context = std::make_unique<Context>(test_key(), kSeeded);
    const Status status =
        decoding ? context->decode_stream(input, device) : context->encode_stream(input, device);
    EXPECT_EQ(describe(status), full);
  }
}

TEST_F(CodecTest, FailedWritesLeaveNoTemporaryFile) {
  const Bytes input = sample_input(4096);  // a 4141-byte stream
  write("in", input);
  Rng rng = kSeeded;
  // 4096 input bytes fill 16 blocks of 256, so the stream is 45 + 16·256 = 4141 bytes, far past
  // the 1000-byte limit in either direction.
  write("stream", reference_encode(test_key(), rng, Options{}, input));
  for (bool decoding : {false, true}) {
    SCOPED_TRACE(decoding);
    const std::string result = in_child([&] {
      // The limit is set before the context is built, so the output write exceeds it and fails
      // with FileTooLarge.
      limit_file_size(1000);
      auto context = std::make_unique<Context>(test_key(), kSeeded);
      return describe(decoding
                          ? context->decode_file(path("stream"), path("out"), jx::IfExists::Refuse)
                          : context->encode_file(path("in"), path("out"), jx::IfExists::Refuse));
    });
    EXPECT_EQ(result, R"(Os { code: 27, kind: FileTooLarge, message: "File too large" })");
    // Only the two inputs remain: the partly written output is gone after the failure.
    EXPECT_EQ(entries(), (std::vector<std::string>{"in", "stream"}));
  }
}

TEST_F(CodecTest, StalledWritesAreNamedAfterThePartOfTheStream) {
  // The stream goes out in one write, which the size limit cuts short at `stored`; the write
  // that continues it accepts nothing.
  write("in", sample_input(1000));  // 4 blocks: 1069 bytes, or 4141 expanded
  const std::string header_stall =
      R"(Error { kind: WriteZero, message: "failed to write whole buffer" })";
  const std::string regular =
      R"(Custom { kind: Other, error: "Cannot write a complete (regular) block" })";
  const std::string expanded =
      R"(Custom { kind: Other, error: "Cannot write a complete (expanded) block" })";
  const std::string footer = R"(Custom { kind: Other, error: "Cannot write footer" })";
  struct Row {
    bool inflate;
    rlim_t stored;
    std::string expected;
  };
  // 1069 = 5 header bytes + 32 modifier bytes + 4·256 + 8 footer bytes. The header ends at 37 and
  // the footer starts at 1069 − 8 = 1061, so a limit below 37 stalls in the header, 37 to 1060 in
  // a block, and 1061 to 1068 in the footer. With inflation the footer starts at 4141 − 8 = 4133.
  const Row rows[] = {
      {false, 10, header_stall}, {false, 36, header_stall}, {false, 37, regular},
      {false, 500, regular},     {false, 1060, regular},    {false, 1061, footer},
      {false, 1068, footer},     {true, 20, header_stall},  {true, 37, expanded},
      {true, 4132, expanded},    {true, 4133, footer},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "inflate " << row.inflate << " stored " << row.stored);
    // The full stream size the filter watches for: 45 + 4·256, or 45 + 4·1024 when inflating.
    const std::uint32_t stream_size = row.inflate ? 4141 : 1069;
    const std::string result = in_child([&] {
      File input = File::open_read(path("in")).value();
      // The output is opened before the size limit is set, and its descriptor is the one handed to
      // the filter.
      File output(::open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      limit_file_size(row.stored);
      // A false return means the filter could not be installed, so the child reports "no filter"
      // instead of running the codec.
      if (!stall_short_writes(output.fd(), stream_size)) return std::string("no filter");
      auto context = std::make_unique<Context>(test_key(), kSeeded);
      context->set_options({.inflate = row.inflate});
      return describe(context->encode_stream(input, output));
    });
    if (result == "no filter") GTEST_SKIP() << "system call filters are not available";
    EXPECT_EQ(result, row.expected);
    // The output holds exactly the bytes the limit let through.
    EXPECT_EQ(read_bytes("out").size(), row.stored);
  }
}

}  // namespace
}  // namespace jx
