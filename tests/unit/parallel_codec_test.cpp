// Streams spread over threads: the same bytes as one thread writes, for every thread count,
// size and option, and the same errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "child_process.h"
#include "codec_samples.h"
#include "engine/block_kernel.h"
#include "engine/function_sink.h"
#include "engine/memory_source.h"
#include "engine/stream_runs.h"
#include "jx/context.h"
#include "jx/file.h"
#include "jx/thread_count.h"
#include "keys.h"
#include "sanitizers.h"
#include "scratch_fixture.h"

namespace jx {
namespace {

using jxtest::Bytes;
using jxtest::describe;
using jxtest::in_child;
using jxtest::kSanitized;
using jxtest::kSeeded;
using jxtest::limit_file_size;
using jxtest::options_of;
using jxtest::put_big_endian_at;
using jxtest::random_input;
using jxtest::stall_short_writes;
using jxtest::test_key;

constexpr std::size_t kBatch = 256 * 256;  // input bytes of a full batch with inflate,
                                           // a quarter of one without
// Regular files smaller than this stay on one thread.
constexpr std::size_t kParallelFrom = kSmallestThreadedInput;
const std::size_t kThreadCounts[] = {1, 2, 8};

// Where a stream's input comes from: a regular file, or a pipe fed by another thread, which
// goes to the threads whatever its size.
enum class Source { File, Pipe };

// The streams here run to tens of megabytes, rewritten many times: in memory where there is
// a memory file system, so that the disk's writeback does not set the pace.
class ParallelCodecTest : public jxtest::ScratchTest {
 protected:
  ParallelCodecTest() : ScratchTest(jxtest::Scratch::Backing::memory) {}

  // Runs one stream operation of a fresh context over `input` from the source, and gives its
  // status and output.
  std::pair<std::string, Bytes> run(bool encoding, const Bytes& input, Source source,
                                    std::size_t threads, Options options = {}) {
    Context context(key_, kSeeded, tables_);
    context.set_options(options);
    RunSettings settings;
    settings.threads = threads;
    File output(::open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    Status status = Success{};
    auto operate = [&](File& from) {
      status = encoding ? context.encode_stream(from, output, settings)
                        : context.decode_stream(from, output, settings);
    };
    if (source == Source::File) {
      write("in", input);
      File from = File::open_read(path("in")).value();
      operate(from);
    } else {
      int fds[2];
      EXPECT_EQ(::pipe(fds), 0);
      std::thread feeder([&] {
        File to(fds[1]);
        static_cast<void>(to.write_all(input));
      });
      File from(fds[0]);
      operate(from);
      from.close();  // a feeder that the stream stopped reading from sees a broken pipe
      feeder.join();
    }
    output.close();
    return {describe(status), read_bytes("out")};
  }

  Bytes encode(const Bytes& input, Source source, std::size_t threads, Options options) {
    auto [status, stream] = run(true, input, source, threads, options);
    EXPECT_EQ(status, "ok");
    return stream;
  }

  Key key_ = test_key();
  std::shared_ptr<const CodeTables> tables_ = CodeTables::build(key_, CodeTables::Use::Both);
};

TEST(ParallelBlockCodeTest, BlockLengthsAreThoseOfThePlans) {
  std::mt19937_64 random(7);
  Key key = test_key();
  BlockPlan plan;
  for (int round = 0; round < 2000; ++round) {
    key.a = random();
    key.b = random();
    key.c = random();
    key.s = random();
    const std::uint64_t block = round < 1000 ? random() : static_cast<std::uint64_t>(round);
    for (bool partial : {false, true}) {
      plan_block(key, partial, block, plan, best_kernel_code());
      ASSERT_EQ(block_length(key, partial, block), plan.length) << round;
    }
  }
}

// Sizes at the edges of blocks and of batches, from pipes (any size goes to the threads) and
// from files large enough to.
struct SizeCase {
  Source source;
  std::size_t size;
};

std::vector<SizeCase> size_cases() {
  std::vector<SizeCase> cases;
  const auto piped = jxtest::edge_sizes_and({
      kBatch - 1, kBatch, kBatch + 1, 2 * kBatch + 129, 4 * kBatch - 1, 4 * kBatch, 4 * kBatch + 1,
      20 * kBatch + 300,  // around the ring of batches more than once
  });
  for (std::size_t size : piped) cases.push_back({Source::Pipe, size});
  for (std::size_t size :
       {kParallelFrom, kParallelFrom + 1, kParallelFrom + kBatch - 256, 3 * kParallelFrom + 255}) {
    cases.push_back({Source::File, size});
  }
  return cases;
}

TEST_F(ParallelCodecTest, EveryThreadCountWritesTheSameStream) {
  for (const SizeCase& size_case : size_cases()) {
    // Under a sanitizer the streams of a megabyte and more are left to the plain builds, and
    // the cases around every edge are kept.
    if (kSanitized && size_case.size >= kParallelFrom) continue;
    const Bytes input = random_input(size_case.size, static_cast<unsigned>(size_case.size));
    for (int bits = 0; bits < 4; ++bits) {
      SCOPED_TRACE(testing::Message() << "size " << size_case.size << " options " << bits
                                      << (size_case.source == Source::Pipe ? " pipe" : " file"));
      const Bytes single = encode(input, Source::File, 1, options_of(bits));
      for (std::size_t threads : kThreadCounts) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        ASSERT_EQ(encode(input, size_case.source, threads, options_of(bits)), single);
        const auto [status, output] = run(false, single, size_case.source, threads);
        ASSERT_EQ(status, "ok");
        ASSERT_EQ(output, input);
      }
    }
  }
}

// A thread count past all use runs on as many threads as can help, with the memory of as
// many batches, and writes the same stream.
TEST_F(ParallelCodecTest, AnyThreadCountIsServed) {
  const Bytes input = random_input(20 * kBatch + 300, 5);
  const Bytes single = encode(input, Source::File, 1, options_of(3));
  for (const std::size_t threads : {std::size_t{1000000}, SIZE_MAX}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(encode(input, Source::Pipe, threads, options_of(3)), single);
  }
}

// Streams cut short or with a footer that does not fit: refused with the message one thread
// gives, from pipes (a file's size is checked before any thread starts).
TEST_F(ParallelCodecTest, MalformedStreamsFailAsOnOneThread) {
  const Bytes input = random_input(5 * kBatch + 1000, 1);
  for (int bits : {0, 1, 2}) {
    const Bytes good = encode(input, Source::File, 1, options_of(bits));
    auto with_footer = [&](std::uint64_t total) {
      Bytes stream = good;
      put_big_endian_at(stream, stream.size() - 8, total);
      return stream;
    };
    const std::size_t stored = bits & 2 ? 1024 : 256;
    const std::pair<std::string, Bytes> cases[] = {
        {"cut inside a block", Bytes(good.begin(), good.end() - 8 - stored / 2)},
        {"cut inside the footer", Bytes(good.begin(), good.end() - 3)},
        {"cut at a batch's end", Bytes(good.begin(), good.begin() + 37 + 256 * 1024)},
        {"footer too large", with_footer(input.size() + 257)},
        {"footer one too large", with_footer(input.size() + 256 + 1)},
        {"footer of zero", with_footer(0)},
        {"cut to the header", Bytes(good.begin(), good.begin() + 37)},
    };
    for (const auto& [name, stream] : cases) {
      SCOPED_TRACE(testing::Message() << name << ", options " << bits);
      const std::string single = run(false, stream, Source::Pipe, 1).first;
      EXPECT_NE(single, "ok");
      for (std::size_t threads : {std::size_t{2}, std::size_t{8}}) {
        EXPECT_EQ(run(false, stream, Source::Pipe, threads).first, single) << threads;
      }
    }
  }
}

// Each batch of a 2 MiB input goes out in one write of a full batch, the header gathered
// with the first; the size limit cuts one short, and the shorter write that continues it
// stalls, as does the footer's, so that the stream stalls where the limit is.
TEST_F(ParallelCodecTest, StalledWritesAreNamedAsOnOneThread) {
  write("in", random_input(2 * kParallelFrom, 2));
  const std::string regular =
      R"(Custom { kind: Other, error: "Cannot write a complete (regular) block" })";
  const std::string expanded =
      R"(Custom { kind: Other, error: "Cannot write a complete (expanded) block" })";
  const std::string footer = R"(Custom { kind: Other, error: "Cannot write footer" })";
  struct Row {
    bool inflate;
    rlim_t limit;
    std::string expected;
    std::uint64_t stored;
  };
  const std::uint64_t regular_blocks = 37 + 2 * kParallelFrom;
  const std::uint64_t expanded_blocks = 37 + 8 * kParallelFrom;
  const Row rows[] = {
      {false, 37 + 5 * kBatch + 1000, regular, 37 + 5 * kBatch + 1000},
      {false, regular_blocks, footer, regular_blocks},
      {false, regular_blocks + 5, footer, regular_blocks},
      {true, 37 + 4 * 5 * kBatch + 1000, expanded, 37 + 4 * 5 * kBatch + 1000},
      {true, expanded_blocks + 3, footer, expanded_blocks},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "inflate " << row.inflate << " limit " << row.limit);
    const std::uint32_t full_write = 4 * kBatch;
    const std::string result = in_child([&] {
      File input = File::open_read(path("in")).value();
      File output(::open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      limit_file_size(row.limit);
      if (!stall_short_writes(output.fd(), full_write)) return std::string("no filter");
      Context context(key_, kSeeded, tables_);
      context.set_options({.inflate = row.inflate});
      return describe(context.encode_stream(input, output, {.threads = 2}));
    });
    if (result == "no filter") GTEST_SKIP() << "system call filters are not available";
    EXPECT_EQ(result, row.expected);
    EXPECT_EQ(read_bytes("out").size(), row.stored);
  }
}

// A stream whose output has gone ends at once, though its input stays open and idle: the
// stop reaches the stage that waits on the input.
TEST_F(ParallelCodecTest, AStopWakesTheStageWaitingOnInput) {
  ::signal(SIGPIPE, SIG_IGN);
  const Bytes plain = random_input(300000, 3);  // more than a batch, then nothing more
  const Bytes stream = encode(random_input(2 * 300000, 4), Source::File, 1, {});
  for (bool encoding : {true, false}) {
    for (std::size_t threads : kThreadCounts) {
      SCOPED_TRACE(testing::Message()
                   << (encoding ? "encoding" : "decoding") << ", " << threads << " threads");
      int input[2], output[2];
      ASSERT_EQ(::pipe(input), 0);
      ASSERT_EQ(::pipe(output), 0);
      ::close(output[0]);  // nobody reads the stream
      File from(input[0]), to(output[1]), feeding(input[1]);
      std::thread feeder([&] {
        static_cast<void>(feeding.write_all({encoding ? plain.data() : stream.data(), 300000}));
      });
      Context context(key_, kSeeded, tables_);
      auto ended = std::async(std::launch::async, [&] {
        return encoding ? context.encode_stream(from, to, {.threads = threads})
                        : context.decode_stream(from, to, {.threads = threads});
      });
      const bool at_once = ended.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
      feeder.join();
      feeding.close();  // lets a stream still waiting end, so that the test does not hang
      EXPECT_TRUE(at_once);
      EXPECT_EQ(describe(ended.get()),
                R"(Os { code: 32, kind: BrokenPipe, message: "Broken pipe" })");
    }
  }
}

TEST_F(ParallelCodecTest, ReadErrorsEndTheStreamWithTheirMessage) {
  std::filesystem::create_directory(path("directory"));
  for (bool encoding : {true, false}) {
    File directory(::open(path("directory").c_str(), O_RDONLY | O_CLOEXEC));
    File output(::open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    Context context(key_, kSeeded, tables_);
    const Status status = encoding ? context.encode_stream(directory, output, {.threads = 8})
                                   : context.decode_stream(directory, output, {.threads = 8});
    EXPECT_EQ(describe(status),
              R"(Os { code: 21, kind: IsADirectory, message: "Is a directory" })");
  }
}

// An exception of the sink stops the stream at once and comes out to the caller, though the
// input stays open and idle.
TEST_F(ParallelCodecTest, AnExceptionOfTheSinkStopsTheStreamAtOnce) {
  const Bytes plain = random_input(300000, 5);  // more than a batch, then nothing more
  const Bytes stream = encode(random_input(2 * 300000, 6), Source::File, 1, {});
  const Sink throwing = [](std::span<const std::uint8_t>) -> Status {
    throw std::runtime_error("the sink gave up");
  };
  for (bool encoding : {true, false}) {
    for (std::size_t threads : kThreadCounts) {
      SCOPED_TRACE(testing::Message()
                   << (encoding ? "encoding" : "decoding") << ", " << threads << " threads");
      int input[2];
      ASSERT_EQ(::pipe(input), 0);
      File from(input[0]), feeding(input[1]);
      std::thread feeder([&] {
        static_cast<void>(feeding.write_all({encoding ? plain.data() : stream.data(), 300000}));
      });
      Context context(key_, kSeeded, tables_);
      auto ended = std::async(std::launch::async, [&] {
        return encoding ? context.encode_stream(from, throwing, {.threads = threads})
                        : context.decode_stream(from, throwing, {.threads = threads});
      });
      const bool at_once = ended.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
      feeder.join();
      feeding.close();  // lets a stream still waiting end, so that the test does not hang
      EXPECT_TRUE(at_once);
      EXPECT_THROW(static_cast<void>(ended.get()), std::runtime_error);
    }
  }
}

// Input that meets a lack of memory as it is read into a batch, on any thread: the stream
// ends with the OutOfMemory error, its batches untouched after. (A decoding reads its header
// first, on the calling thread, where the operation's own rule turns a lack of memory into
// that error.)
TEST_F(ParallelCodecTest, ALackOfMemoryInAFillStopsTheStream) {
  class ShortOfMemory final : public StreamSource {
   public:
    ShortOfMemory(const Bytes& bytes, int failing)
        : bytes_(MemorySource::whole(bytes)), failing_(failing) {}
    Result<std::size_t> read(Parts parts) override {
      if (++reads_ == failing_) throw std::bad_alloc();
      return bytes_.read(parts);
    }

   private:
    MemorySource bytes_;
    int failing_;
    int reads_ = 0;
  };
  const Bytes plain = random_input(3'000'000, 7);
  const Bytes stream = encode(plain, Source::File, 1, {});
  for (bool encoding : {true, false}) {
    for (std::size_t threads : kThreadCounts) {
      for (int failing : {2, 3, 6}) {
        SCOPED_TRACE(testing::Message() << (encoding ? "encoding" : "decoding") << ", " << threads
                                        << " threads, read " << failing);
        ShortOfMemory source(encoding ? plain : stream, failing);
        std::size_t written = 0;
        const Sink counting = [&written](std::span<const std::uint8_t> bytes) -> Status {
          written += bytes.size();
          return Success{};
        };
        FunctionSink sink(counting);
        Context context(key_, kSeeded, tables_);
        const RunSettings settings{.threads = threads};
        const Status status = encoding ? encode_source(context, source, sink, settings)
                                       : decode_source(context, source, sink, settings);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().kind(), ErrorKind::OutOfMemory);
      }
    }
  }
}

}  // namespace
}  // namespace jx
