/*
 * Ignores SIGXFSZ, so a write past the file size limit fails instead of ending the process.
 */
#include "jxcli/file_size_limit.h"

#include <signal.h>

namespace jxcli {

void fail_writes_past_file_size_limit() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace jxcli
