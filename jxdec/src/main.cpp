// jxdec: decrypts every stream file NAME.jxd named on the command line back into NAME, with
// the key of a key file or of a password; with --stdout, one stream file or standard input
// to standard output.

#include <cstdio>

#include "jx/signal_cleanup.h"
#include "jxcli/args.h"
#include "jxcli/codec_program.h"
#include "jxcli/core_dumps.h"
#include "jxcli/file_size_limit.h"

namespace {

int run(int argc, char** argv) {
  jxcli::forbid_core_dumps();
  jxcli::fail_writes_past_file_size_limit();
  jx::install_signal_cleanup();
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  return jxcli::run_codec_program(jxcli::Codec::Decoder, jxcli::arguments_of(argc, argv));
}

}  // namespace

int main(int argc, char** argv) { return jxcli::guarded("jxdec", run, argc, argv); }
