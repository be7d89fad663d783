// The key file: a key written to it and read back, the file layer's side of the key.

#include <algorithm>
#include <array>

#include "common/lack_of_memory.h"
#include "files/output_file.h"
#include "jx/byte_order.h"
#include "jx/file.h"
#include "jx/format.h"
#include "jx/key.h"
#include "key_words.h"

namespace jx {

// The layout is the magic, the version byte, the table k and then the key words. The file is
// created with mode 0600 exactly and replaces any file of that name only once it is complete.
Status Key::export_to(std::string path, const RunSettings& settings) const {
  std::array<std::uint8_t, format::kKeyFileSize> bytes;
  std::copy(format::kKeyMagic.begin(), format::kKeyMagic.end(), bytes.begin());
  bytes[format::kKeyVersionAt] = format::kKeyVersion;
  std::copy(k.begin(), k.end(), bytes.begin() + format::kKeyTableAt);
  store_words(*this, &bytes[format::kKeyWordsAt]);
  const Status written = reporting_lack_of_memory([&]() -> Status {
    auto output = OutputFile::create(path, 0600, true, settings.temporary_names);
    if (!output) return output.error();
    JX_TRY(output->write_all(bytes));
    return output->commit(IfExists::Replace, settings.directories);
  });
  // The key bytes are wiped whether or not the write succeeded.
  wipe(bytes.data(), bytes.size());
  return written;
}

Status Key::import_from(const std::string& path) {
  auto opened = File::open_read(path);
  if (!opened) return opened.error();
  File& file = opened.value();
  std::uint8_t header[format::kKeyTableAt];
  // The magic and version bytes are read into their offsets within header, and the table then
  // fills k.
  JX_TRY(file.read_exact({header, format::kMagicSize}));
  JX_TRY(file.read_exact({header + format::kKeyVersionAt, 1}));
  JX_TRY(file.read_exact(k));
  // Each word is 8 big-endian bytes. The buffer is wiped before any failure returns, and words
  // read before that failure keep their new values.
  for (std::uint64_t* word : words_of(*this)) {
    std::uint8_t bytes[8];
    auto read = file.read_exact(bytes);
    if (read) *word = load_big_endian_64(bytes);
    wipe(bytes, sizeof bytes);
    if (!read) return read;
  }
  return Success{};
}

}  // namespace jx
