#include "jxcli/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

namespace jxcli {

void hold_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    const int unusable = fd == STDIN_FILENO ? O_WRONLY : O_RDONLY;
    // The lowest free number is this one, the lower ones being open.
    const int held = ::open("/dev/null", unusable);
    if (held != fd && held >= 0) ::close(held);
  }
}

}  // namespace jxcli
