#include "jxcli/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

namespace jxcli {

void hold_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    // The lowest free number is this one, the lower ones being open. A path descriptor of
    // the root can be neither read nor written, and opened again as /dev/stdin and the like
    // it is a directory: nothing of it passes for data.
    const int held = ::open("/", O_PATH | O_CLOEXEC);
    if (held != fd && held >= 0) ::close(held);
  }
}

}  // namespace jxcli
