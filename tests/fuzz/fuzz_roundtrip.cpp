// Encoding then decoding gives the data back, under every pair of options and several thread
// counts, and every count writes the stream one thread writes. The first input byte holds
// the options (bits 0 and 1) and the thread count (bits 2 and 3), the next eight (when there)
// vary the generator's seed, the rest is the data.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "bytes.h"
#include "jx/context.h"
#include "jx/key.h"
#include "keys.h"
#include "memory_file.h"

namespace {

using jxtest::big_endian_at;
using jxtest::contents_of;
using jxtest::memory_file;

// The read end of a pipe that a thread fills with the bytes and closes; a pipe goes to the
// threads whatever its size.
class FedPipe {
 public:
  FedPipe(const std::uint8_t* data, std::size_t size) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    read_end_ = jx::File(fds[0]);
    feeder_ = std::thread([fd = fds[1], data, size] {
      jx::File write_end(fd);
      if (!write_end.write_all({data, size})) std::abort();
    });
  }
  ~FedPipe() { feeder_.join(); }
  FedPipe(const FedPipe&) = delete;
  FedPipe& operator=(const FedPipe&) = delete;

  jx::File& read_end() { return read_end_; }

 private:
  jx::File read_end_;
  std::thread feeder_;
};

constexpr std::size_t kThreadCounts[] = {1, 2, 3, 8};

// The key and its tables, built once; each stream gets a fresh context over them.
struct Codec {
  jx::Key key = jxtest::key_from_generator({'r', 'o', 'u', 'n', 'd'});
  std::shared_ptr<const jx::CodeTables> tables =
      jx::CodeTables::build(key, jx::CodeTables::Use::Both);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Codec codec;
  if (size == 0) return 0;
  jx::Rng::Seed seed{0x5e, 0xed};
  const std::size_t seeded = std::min<std::size_t>(size - 1, 8);
  std::copy(data + 1, data + 1 + seeded, seed.begin() + 8);
  const std::uint8_t* plain = data + 1 + seeded;
  const std::size_t plain_size = size - 1 - seeded;

  jx::Context encoder(codec.key, jx::Rng(seed), codec.tables);
  jx::Options options;
  options.set_bits(data[0]);
  encoder.set_options(options);
  jx::File input = memory_file({plain, plain_size});
  jx::File stream = memory_file();
  if (!encoder.encode_stream(input, stream, {.threads = 1})) std::abort();

  const std::vector<std::uint8_t> encoded = contents_of(stream);
  const std::size_t block = options.stored_block_size();
  if (encoded.size() < 45 || (encoded.size() - 45) % block != 0) std::abort();
  if (encoded[4] != (data[0] & 3)) std::abort();
  if (big_endian_at(encoded, encoded.size() - 8) != plain_size) std::abort();

  const std::size_t threads = kThreadCounts[data[0] >> 2 & 3];
  jx::Context threaded(codec.key, jx::Rng(seed), codec.tables);
  threaded.set_options(options);
  jx::File threaded_stream = memory_file();
  {
    FedPipe piped(plain, plain_size);
    if (!threaded.encode_stream(piped.read_end(), threaded_stream, {.threads = threads})) {
      std::abort();
    }
  }
  if (contents_of(threaded_stream) != encoded) std::abort();

  jx::Context decoder(codec.key, jx::Rng(jx::Rng::Seed{}), codec.tables);
  jx::File output = memory_file();
  {
    FedPipe piped(encoded.data(), encoded.size());
    if (!decoder.decode_stream(piped.read_end(), output, {.threads = threads})) std::abort();
  }
  const std::vector<std::uint8_t> decoded = contents_of(output);
  if (!std::equal(decoded.begin(), decoded.end(), plain, plain + plain_size)) std::abort();
  return 0;
}
