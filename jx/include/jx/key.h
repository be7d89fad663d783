#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "jx/error.h"
#include "jx/run_settings.h"
#include "jx/wipe.h"

namespace jx {

// The key record: a byte permutation and four 64-bit words, 288 bytes of key material.
// The all-zero Key{} is the starting value before import_from.
struct Key {
  static constexpr std::size_t kSeedSize = 288;

  std::array<std::uint8_t, 256> k{};  // a permutation, except in the all-zero Key{}
  std::uint64_t a = 0, b = 0, c = 0, s = 0;

  Key() = default;
  Key(const Key&) = default;
  Key& operator=(const Key&) = default;
  ~Key();  // key material is wiped before its memory is released

  // The key of a 288-byte seed; the seed is the caller's to wipe.
  static Key new_from_seed(std::span<const std::uint8_t, kSeedSize> seed);
  // The key of a password: its Unicode scalar values hashed into a 288-byte seed. The text
  // is UTF-8; a part that is not counts as U+FFFD, so that such a text still gives one key
  // every time, though one it shares with the text that holds U+FFFD there. The text is
  // wiped and released.
  static Key new_from_string(std::string password);

  // Writes the 292-byte key file at `path`, mode 0600, through a temporary file in the same
  // directory, so a failure leaves any earlier file at `path` as it was; the settings' file
  // parts (directories, temporary_names) apply.
  Status export_to(std::string path, const RunSettings& settings = {}) const;
  // Fills this key field by field from the key file at `path`; magic and version are read
  // but not checked, and a failure leaves the fields reached so far replaced.
  Status import_from(const std::string& path);

  bool is_permutation() const;
  bool operator==(const Key&) const = default;
};

}  // namespace jx
