// Uses the library as a program that embeds it would, with the programs' clean-up on signals:
// encrypts COUNT fifos in DIRECTORY at once (in0 ... into in0.jxd ...), on a thread each,
// feeding each a little and keeping it open, so that every output stays pending until a
// signal ends the program.
//
//   pending_outputs COUNT DIRECTORY
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "jx/jx.h"
#include "jxcli/signal_cleanup.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int count = std::atoi(argv[1]);
  const std::string directory = argv[2];
  jx::RunSettings settings;
  settings.threads = 1;
  settings.temporary_names = &jxcli::install_signal_cleanup();
  const jx::Key key = jx::Key::new_from_string("pending");
  const auto tables = jx::CodeTables::build(key, jx::CodeTables::Use::Encode);
  const std::vector<std::uint8_t> some(1000, 'x');
  for (int i = 0; i < count; ++i) {
    const std::string input = directory + "/in" + std::to_string(i);
    if (::mkfifo(input.c_str(), 0600) != 0) return 1;
    std::thread([input, key, tables, settings] {
      auto context = jx::Context::from_os(key, tables);
      if (!context) std::abort();
      static_cast<void>(
          context->encode_file(input, input + ".jxd", jx::IfExists::Refuse, settings));
    }).detach();
    const int writer = ::open(input.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the reader
    if (writer < 0 || ::write(writer, some.data(), some.size()) < 0) return 1;
  }
  for (;;) ::pause();
}
