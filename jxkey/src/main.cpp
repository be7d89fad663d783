// jxkey: makes one key, from randomness, a file's contents or a password, and writes it to
// the key file NAME.jxk.

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "jx/file.h"
#include "jx/jx.h"
#include "jxcli/signal_cleanup.h"
#include "jxcli/args.h"
#include "jxcli/core_dumps.h"
#include "jxcli/file_size_limit.h"
#include "jxcli/key_source.h"
#include "jxcli/keygen_args.h"
#include "jxcli/progress.h"
#include "jxcli/seeding.h"

namespace {

// Prefixes refusals and is passed to finish and guarded.
constexpr const char* kProgram = "jxkey";

// A key, or the status with which the run ends without one.
struct Derived {
  // Empty when derivation failed; status then holds the exit code that run passes to finish.
  std::optional<jx::Key> key;
  int status = 0;
};

Derived without_key(int status) { return {std::nullopt, status}; }

// Takes the next positional argument; nothing, with the refusal printed, when none is left.
std::optional<std::string> take(jxcli::KeygenCommand& command, const char* what) {
  // Positional arguments are consumed from the front: the source or password first, then NAME,
  // which run reads after derivation.
  if (command.positional.empty()) {
    jxcli::refuse(stdout, kProgram, std::string("no ") + what + " given");
    return std::nullopt;
  }
  std::string taken = command.positional.front();
  // The entry is wiped before pop_front, so the buffer that leaves the list holds no password; the
  // copy in taken goes to the caller.
  jx::wipe(command.positional.front());  // it may be a password
  command.positional.pop_front();
  return taken;
}

jx::Key random_key(jx::Rng& rng) {
  std::array<std::uint8_t, jx::Key::kSeedSize> seed;
  // Each byte is the low 8 bits of one rng.get() call, so kSeedSize calls fill the seed.
  for (auto& byte : seed) byte = static_cast<std::uint8_t>(rng.get());
  jx::Key key = jx::Key::new_from_seed(seed);
  // The seed is wiped once new_from_seed has made the key from it.
  jx::wipe(seed.data(), seed.size());
  return key;
}

Derived file_key(jxcli::KeygenCommand& command) {
  const std::optional<std::string> path = take(command, "SOURCE");
  // A missing SOURCE is a usage error; a file that cannot be opened or read gives status 1.
  if (!path) return without_key(jxcli::kUsageError);
  auto source = jx::File::open_read(*path);
  if (!source) {
    std::printf("Error: %s\n", source.error().detailed_form().c_str());
    return without_key(1);
  }
  jxcli::ProgressMeter meter(*path, jxcli::ProgressMeter::stderr_is_terminal());
  auto key = jxcli::key_from_source(*source, [&meter](std::uint64_t done) { meter.update(done); });
  // The meter is cleared right after the key is read, whether or not reading succeeded, before any
  // message is printed.
  meter.clear();
  if (!key) {
    std::printf("Error: %s\n", key.error().message_form().c_str());
    return without_key(1);
  }
  return {std::move(*key), 0};
}

Derived inline_key(jxcli::KeygenCommand& command) {
  std::optional<std::string> password = take(command, "PASSWORD");
  if (!password) return without_key(jxcli::kUsageError);
  return {jx::Key::new_from_string(std::move(*password)), 0};
}

Derived prompted_key() {
  std::optional<jx::PasswordOutcome> entered = jxcli::enter_password();
  if (!entered) return without_key(1);
  // An entry that produced no password prints its failure text to stderr after stdout is flushed,
  // so earlier stdout lines come first, and stops with kStop; no entry at all gives status 1.
  if (!entered->password) {
    std::fflush(stdout);
    std::fputs(entered->failure.c_str(), stderr);
    return without_key(jxcli::kStop);
  }
  return {jx::Key::new_from_string(std::move(*entered->password)), 0};
}

Derived derive_key(jxcli::KeygenCommand& command, jx::Rng& rng) {
  // Prompt mode breaks out of the switch, so a mode value outside the four cases also prompts.
  switch (command.mode()) {
    case jxcli::KeygenMode::Random:
      return {random_key(rng), 0};
    case jxcli::KeygenMode::File:
      return file_key(command);
    case jxcli::KeygenMode::Inline:
      return inline_key(command);
    case jxcli::KeygenMode::Prompt:
      break;
  }
  return prompted_key();
}

int run(int argc, char** argv) {
  // Core dumps are forbidden before any key material exists in memory.
  jxcli::forbid_core_dumps();
  jxcli::fail_writes_past_file_size_limit();
  jx::RunSettings settings;
  // The signal cleanup registry reaches export_to through settings.
  settings.temporary_names = &jxcli::install_signal_cleanup();
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  std::vector<std::string> arguments = jxcli::arguments_of(argc, argv);
  // The generator is made before the arguments are checked, so a failure here stops even the usage
  // message.
  std::optional<jx::Rng> rng = jxcli::generator_from_os();
  if (!rng) return jxcli::kStop;
  if (arguments.empty()) {
    std::fputs("  Usage: jxkey [-r | -f source | -i password] name\n", stdout);
    return jxcli::finish(kProgram, jxcli::kUsageError);
  }
  if (auto problem = jxcli::first_argument_problem(arguments)) {
    return jxcli::finish(kProgram, jxcli::refuse(stdout, kProgram, *problem));
  }
  jxcli::KeygenCommand command = jxcli::scan_keygen_arguments(arguments);
  // The command keeps its own strings, which take wipes as it consumes them.
  for (auto& argument : arguments) jx::wipe(argument);  // copies of a password among them
  const Derived derived = derive_key(command, *rng);
  if (!derived.key) return jxcli::finish(kProgram, derived.status);
  // NAME is the first positional argument left after derivation; any after it are ignored.
  if (command.positional.empty()) {
    std::fputs("jxkey: no NAME given\n", stdout);
    return jxcli::finish(kProgram, jxcli::kUsageError);
  }
  // The key file is NAME with ".jxk" appended.
  if (auto written = derived.key->export_to(command.positional.front() + ".jxk", settings);
      !written) {
    std::printf("Cannot write key file: %s\n", written.error().message_form().c_str());
    return jxcli::finish(kProgram, 1);
  }
  return jxcli::finish(kProgram, 0);
}

}  // namespace

int main(int argc, char** argv) { return jxcli::guarded(kProgram, run, argc, argv); }
