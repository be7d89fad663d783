// Preloaded into a program, makes the operating system's randomness the same on every run:
// getentropy fills its buffer with the bytes 1, 2, 3, ... so that two runs draw the same
// generator seed. With JX_SEED_COUNTER set, the first byte of the buffer counts the calls
// instead (0 for the first), so that each generator of a run has a seed of its own, the same
// for the same place in the order of the calls.
#include <stdlib.h>

#include <cerrno>
#include <cstddef>

namespace {

unsigned calls = 0;

}  // namespace

extern "C" {

int getentropy(void* buffer, size_t size) {
  if (size > 256) {
    errno = EIO;
    return -1;
  }
  auto* bytes = static_cast<unsigned char*>(buffer);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i + 1);
  if (getenv("JX_SEED_COUNTER") != nullptr && size > 0) {
    bytes[0] = static_cast<unsigned char>(calls);
  }
  ++calls;
  return 0;
}

}  // extern "C"
