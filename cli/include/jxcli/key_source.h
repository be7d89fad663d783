#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "jx/file.h"
#include "jx/error.h"
#include "jx/jx.h"
#include "jx/key.h"

namespace jxcli {

// How a program asks for its key: where a password is typed and prompted for, whether it is
// typed twice, and the stream that takes the key file's import failure.
struct KeyRequest {
  jx::PasswordChannel channel;
  jx::Confirmation confirmation = jx::Confirmation::Twice;
  std::FILE* messages = stdout;
};

// The key for jxenc and jxdec: imported from the key file at `key_path`, or, when the path
// is empty, made from a password. When neither works, "Cannot import key file, parsing
// error" or the password's failure is printed, and there is no key.
std::optional<jx::Key> obtain_key(const std::string& key_path, const KeyRequest& request = {});

// The outcome of asking for a password: the password, or the failure text when two entries
// differed. A reading error is printed ("Cannot read password: ..." on standard error) and
// gives no outcome; an empty password is taken with a warning on standard error.
std::optional<jx::PasswordOutcome> enter_password(
    const jx::PasswordChannel& channel = {},
    jx::Confirmation confirmation = jx::Confirmation::Twice);

// The key of a file's contents: its bytes hashed as big-endian 32-bit words, a final group
// of 1 to 3 bytes filled with zeros. `on_progress`, when given, is told the count of bytes
// hashed after each read.
jx::Result<jx::Key> key_from_source(
    jx::File& source, const std::function<void(std::uint64_t)>& on_progress = nullptr);

}  // namespace jxcli
