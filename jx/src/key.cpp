#include "jx/key.h"

#include <string.h>

#include <bitset>

#include "jx/byte_order.h"
#include "jx/file.h"
#include "jx/format.h"
#include "jx/hash.h"
#include "jx/output_file.h"
#include "jx/utf8.h"
#include "lack_of_memory.h"
#include "wipe_traces.h"

namespace jx {
namespace {

// The words a, b, c and s as a seed and a key file hold them, one after another.
void load_words(Key& key, const std::uint8_t* bytes) {
  for (std::uint64_t* word : {&key.a, &key.b, &key.c, &key.s}) {
    *word = load_big_endian_64(bytes);
    bytes += 8;
  }
}

void store_words(const Key& key, std::uint8_t* bytes) {
  for (std::uint64_t word : {key.a, key.b, key.c, key.s}) {
    store_big_endian_64(word, bytes);
    bytes += 8;
  }
}

}  // namespace

Key::~Key() {
  wipe(k.data(), k.size());
  wipe(&a, sizeof a);
  wipe(&b, sizeof b);
  wipe(&c, sizeof c);
  wipe(&s, sizeof s);
}

Result<Key> Key::new_from_seed(std::vector<std::uint8_t> seed) {
  if (seed.size() < kSeedSize) {
    wipe(seed);
    return IoError::simple(ErrorKind::InvalidInput, "a key seed needs 288 bytes");
  }
  Key key;
  for (std::size_t i = 0; i < 256; ++i) key.k[i] = static_cast<std::uint8_t>(i);
  for (std::size_t i = 0; i < 256; ++i) std::swap(key.k[i], key.k[seed[i]]);
  load_words(key, &seed[256]);
  wipe(seed);
  return key;
}

Key Key::new_from_string(std::string password) {
  Hash hash(kSeedSize);
  for_each_scalar(password, [&](char32_t scalar) { hash.digest(scalar); });
  wipe(password);
  wipe_vector_registers();
  return new_from_seed(hash.get()).value();
}

Status Key::export_to(std::string path) const {
  std::array<std::uint8_t, format::kKeyFileSize> bytes;
  std::copy(format::kKeyMagic.begin(), format::kKeyMagic.end(), bytes.begin());
  bytes[format::kKeyVersionAt] = format::kKeyVersion;
  std::copy(k.begin(), k.end(), bytes.begin() + format::kKeyTableAt);
  store_words(*this, &bytes[format::kKeyWordsAt]);
  const Status written = reporting_lack_of_memory([&]() -> Status {
    auto output = OutputFile::create(path, 0600, true);
    if (!output) return output.error();
    JX_TRY(output->write_all(bytes));
    return output->commit(true);
  });
  wipe(bytes.data(), bytes.size());
  return written;
}

Status Key::import_from(const std::string& path) {
  auto opened = File::open_read(path);
  if (!opened) return opened.error();
  File& file = opened.value();
  std::uint8_t header[format::kKeyTableAt];
  JX_TRY(file.read_exact({header, format::kMagicSize}));
  JX_TRY(file.read_exact({header + format::kKeyVersionAt, 1}));
  JX_TRY(file.read_exact(k));
  for (std::uint64_t* word : {&a, &b, &c, &s}) {
    std::uint8_t bytes[8];
    auto read = file.read_exact(bytes);
    if (read) *word = load_big_endian_64(bytes);
    wipe(bytes, sizeof bytes);
    if (!read) return read;
  }
  return Done{};
}

bool Key::is_permutation() const {
  std::bitset<256> seen;
  for (std::uint8_t value : k) seen.set(value);
  return seen.all();
}

}  // namespace jx
