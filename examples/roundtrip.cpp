// Encrypts a file with a key made from a password, decrypts it back and checks the bytes.
// Run it in any writable directory; it leaves letter.txt, letter.txt.jxd and letter.out there.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "jx/jx.h"

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int fail(const char* what, const jx::Error& error) {
  std::fprintf(stderr, "%s failed: %s\n", what, error.detailed_form().c_str());
  return 1;
}

int main() {
  const std::string letter = "Attack at dawn.\nBring the maps.\n";
  std::ofstream("letter.txt", std::ios::binary) << letter;

  // The same password always gives the same key. Its code tables depend on the key alone:
  // built once, they serve every stream of the key, on any thread.
  const jx::Key key = jx::Key::new_from_string("correct horse battery staple");
  const auto tables = jx::CodeTables::build(key, jx::CodeTables::Use::Both);

  // A Context is the state of one stream. Encrypting draws from a generator that the
  // operating system seeds, one for each stream; decrypting draws nothing, so any seed will do.
  auto encoder = jx::Context::from_os(key, tables);
  if (!encoder) return fail("seeding", encoder.error());
  encoder->set_options({.partial = true, .inflate = false});
  if (auto done = encoder->encode_file("letter.txt", "letter.txt.jxd", jx::IfExists::Replace);
      !done) {
    return fail("encrypting", done.error());
  }
  jx::Context decoder(key, jx::Rng(jx::Rng::Seed{}), tables);
  if (auto done = decoder.decode_file("letter.txt.jxd", "letter.out", jx::IfExists::Replace);
      !done) {
    return fail("decrypting", done.error());
  }
  if (read_all("letter.out") != letter) return fail("comparing", jx::Error::custom("differs"));
  std::printf("letter.txt went through letter.txt.jxd into letter.out: the same bytes\n");
  return 0;
}
