// Encrypts standard input to standard output, or with -d decrypts it, handing the library
// CHUNK bytes at a time, as a program does with data that arrives piece by piece:
//
//   chunks [-d] [-p] [-i] KEYFILE CHUNK < in > out
//
// Its streams are those that `jxenc -k KEYFILE [-p] [-i] --stdout < in` makes when the
// operating system gives both the same generator seed, and `jxdec` reads them back.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "jx/jx.h"

int usage() {
  std::fputs("usage: chunks [-d] [-p] [-i] KEYFILE CHUNK < in > out\n", stderr);
  return 2;
}

int fail(const char* what, const jx::Error& error) {
  std::fprintf(stderr, "chunks: %s: %s\n", what, error.message_form().c_str());
  return 1;
}

// Hands standard input to `coder` (a jx::Encoder or a jx::Decoder) in pieces of `chunk`
// bytes, the last one shorter, and its output to standard output.
template <class Coder>
int run(Coder& coder, std::size_t chunk) {
  const jx::Sink to_stdout = [](std::span<const std::uint8_t> bytes) -> jx::Status {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
      return jx::Error::os(errno);
    }
    return jx::Success{};
  };
  std::vector<std::uint8_t> piece(chunk);
  for (;;) {
    const std::size_t got = std::fread(piece.data(), 1, piece.size(), stdin);
    if (std::ferror(stdin)) return fail("reading", jx::Error::os(errno));
    if (got == 0) break;
    if (auto done = coder.update(std::span(piece).first(got), to_stdout); !done) {
      return fail("in the stream", done.error());
    }
  }
  if (auto done = coder.finish(to_stdout); !done) return fail("at its end", done.error());
  if (std::fflush(stdout) != 0) return fail("writing", jx::Error::os(errno));
  return 0;
}

int main(int argc, char** argv) {
  bool decrypt = false;
  jx::Options options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "-d") {
      decrypt = true;
    } else if (argument == "-p") {
      options.partial = true;
    } else if (argument == "-i") {
      options.inflate = true;
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.size() != 2) return usage();
  char* end = nullptr;
  const unsigned long long chunk = std::strtoull(positional[1].c_str(), &end, 10);
  if (*end != '\0' || chunk == 0 || chunk > (1ULL << 30)) return usage();

  jx::Key key;
  if (auto imported = key.import_from(positional[0]); !imported) {
    return fail(positional[0].c_str(), imported.error());
  }
  // A table that is not a permutation loses bytes: its streams could never be read back.
  if (!key.is_permutation()) {
    return fail(positional[0].c_str(), jx::Error::custom("not a key: its table is no permutation"));
  }
  if (decrypt) {
    // Decrypting draws nothing from the generator, so any seed will do.
    jx::Context context(key, jx::Rng(jx::Rng::Seed{}),
                        jx::CodeTables::build(key, jx::CodeTables::Use::Decode));
    jx::Decoder decoder(context);
    return run(decoder, chunk);
  }
  auto context = jx::Context::from_os(key, jx::CodeTables::build(key, jx::CodeTables::Use::Encode));
  if (!context) return fail("seeding the generator", context.error());
  context->set_options(options);
  jx::Encoder encoder(*context);
  return run(encoder, chunk);
}
