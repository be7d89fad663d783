/*
 * Turns a key file, a typed password or a stream of bytes into a jx::Key. obtain_key uses the key
 * file when a path is given and otherwise prompts through enter_password, which warns of an empty
 * password. key_from_source hashes the whole source and seeds a key from the digest. Failures are
 * printed and yield nothing.
 */
#include "jxcli/key_source.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "jx/hash.h"
#include "jx/jx.h"

namespace jxcli {

std::optional<jx::Key> obtain_key(const std::string& key_path, const KeyRequest& request) {
  if (!key_path.empty()) {
    jx::Key key;
    // A table that is not a permutation drops input bytes: its streams could never be read.
    if (!key.import_from(key_path) || !key.is_permutation()) {
      std::fputs("Cannot import key file, parsing error\n", request.messages);
      return std::nullopt;
    }
    return key;
  }
  // An empty key path is what selects the password prompt.
  std::optional<jx::PasswordOutcome> entered =
      enter_password(request.channel, request.confirmation);
  if (!entered) return std::nullopt;
  // A read that worked but gave no password carries its reason in `failure`, printed here.
  if (!entered->password) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", entered->failure.c_str());
    return std::nullopt;
  }
  return jx::Key::new_from_string(std::move(*entered->password));
}

std::optional<jx::PasswordOutcome> enter_password(const jx::PasswordChannel& channel,
                                                  jx::Confirmation confirmation) {
  jx::Result<jx::PasswordOutcome> entered = jx::get_password(channel, confirmation);
  std::fflush(stdout);  // the prompts come before whatever follows on standard error
  if (!entered) {
    std::fprintf(stderr, "Cannot read password: %s\n", entered.error().message_form().c_str());
    return std::nullopt;
  }
  // An empty password is still accepted and gives a key; only the warning marks it.
  if (entered->password && entered->password->empty()) {
    std::fputs("Warning: the password is empty; anyone can use the key it gives\n", stderr);
  }
  return std::move(*entered);
}

jx::Result<jx::Key> key_from_source(jx::File& source,
                                    const std::function<void(std::uint64_t)>& on_progress) {
  jx::Hash hash(jx::Key::kSeedSize);
  std::vector<std::uint8_t> chunk(1 << 16);
  std::size_t pending = 0;  // bytes of an unfinished word at the start of the chunk
  std::uint64_t done = 0;
  for (;;) {
    auto read = source.read_some(std::span(chunk).subspan(pending));
    if (!read) {
      jx::wipe(chunk);
      return read.error();
    }
    // Input reaches the hash in whole groups of 4 bytes, except for the final group at end of
    // input.
    const std::size_t available = pending + read.value();
    if (read.value() == 0) {
      hash.digest_bytes(std::span(chunk).first(available));  // a last group of 1 to 3 bytes
      break;
    }
    // With nothing pending and 10 bytes read, 8 are hashed and 2 are moved to the chunk's start,
    // where the next read appends to them.
    const std::size_t whole = available - available % 4;
    hash.digest_bytes(std::span(chunk).first(whole));
    done += read.value();
    if (on_progress) on_progress(done);
    pending = available - whole;
    std::copy(chunk.begin() + static_cast<std::ptrdiff_t>(whole),
              chunk.begin() + static_cast<std::ptrdiff_t>(available), chunk.begin());
  }
  // The chunk and the seed are wiped once the key is made, as the chunk is on the read error path.
  jx::wipe(chunk);
  std::vector<std::uint8_t> seed = hash.get();
  jx::Key key = jx::Key::new_from_seed(std::span(seed).first<jx::Key::kSeedSize>());
  jx::wipe(seed);
  return key;
}

}  // namespace jxcli
