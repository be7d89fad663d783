// The stream decoder on arbitrary bytes, with the key of the password "fuzz" (the seed
// streams were made with it): it refuses a malformed stream, or gives exactly as many bytes
// as the footer says. The stream held whole in memory, and handed in pieces whose sizes the
// input's first byte chooses, end the same way with the same bytes.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "bytes.h"
#include "jx/context.h"
#include "jx/decoder.h"
#include "jx/format.h"
#include "jx/key.h"
#include "memory_file.h"

namespace {

using jxtest::big_endian_at;
using jxtest::memory_file;

std::uint64_t size_of(const jx::File& file) {
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) std::abort();
  return static_cast<std::uint64_t>(info.st_size);
}

// A fresh context per stream over the key's decoding tables, built once.
std::unique_ptr<jx::Context> decoder(const jx::Key& key) {
  static const auto tables = jx::CodeTables::build(key, jx::CodeTables::Use::Decode);
  return std::make_unique<jx::Context>(key, jx::Rng(jx::Rng::Seed{}), tables);
}

// Decodes the stream in pieces of 1 to 256 bytes, their sizes drawn from `seed`.
jx::Result<std::vector<std::uint8_t>> decode_in_pieces(const jx::Key& key,
                                                       std::span<const std::uint8_t> stream,
                                                       unsigned seed) {
  std::vector<std::uint8_t> plain;
  const jx::Sink gather = [&plain](std::span<const std::uint8_t> bytes) -> jx::Status {
    plain.insert(plain.end(), bytes.begin(), bytes.end());
    return jx::Success{};
  };
  auto context = decoder(key);
  jx::Decoder pieces(*context, {.threads = 1 + seed % 3});
  for (std::size_t at = 0; at < stream.size();) {
    seed = seed * 1103515245 + 12345;
    const std::size_t piece = std::min<std::size_t>(1 + (seed >> 16) % 256, stream.size() - at);
    JX_TRY(pieces.update(stream.subspan(at, piece), gather));
    at += piece;
  }
  JX_TRY(pieces.finish(gather));
  return plain;
}

// Whether two ways of decoding ended alike: with the same bytes, or with the same error.
bool alike(const jx::Result<std::vector<std::uint8_t>>& one,
           const jx::Result<std::vector<std::uint8_t>>& other) {
  if (one.has_value() != other.has_value()) return false;
  if (one) return *one == *other;
  return one.error().message() == other.error().message();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const jx::Key key = jx::Key::new_from_string("fuzz");
  const std::span<const std::uint8_t> stream(data, size);
  const auto whole = decoder(key)->decode_bytes(stream);
  if (!alike(whole, decode_in_pieces(key, stream, size > 0 ? data[0] : 0))) std::abort();
  jx::File input = memory_file(stream);
  jx::File output = memory_file();
  const jx::Status decoded = decoder(key)->decode_stream(input, output);
  if (decoded.has_value() != whole.has_value()) std::abort();
  if (!decoded) {
    if (decoded.error().kind() != jx::ErrorKind::InvalidData) std::abort();
    if (decoded.error().message() != whole.error().message()) std::abort();
    return 0;
  }
  if (jxtest::contents_of(output) != *whole) std::abort();
  constexpr std::size_t kFrame = jx::format::kHeaderSize + jx::format::kFooterSize;
  if (size < kFrame) std::abort();
  const std::size_t block = (data[4] & 2) != 0 ? 1024 : 256;
  const std::uint64_t blocks = (size - kFrame) / block;
  if ((size - kFrame) % block != 0) std::abort();
  const std::uint64_t total = big_endian_at({data, size}, size - 8);
  if (size_of(output) != total || total > 256 * blocks) std::abort();
  return 0;
}
