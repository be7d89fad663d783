/*
 * Seeds the generator from the operating system: from_os fills a 32-byte seed from getentropy or
 * /dev/random, loads it as four big-endian words, bytes 24 to 31 the counter and the rest x, y and
 * z, and wipes it on both paths; get steps the state by rng_step, and the destructor wipes it.
 */
#include "jx/rng.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "jx/byte_order.h"
#include "jx/error.h"
#include "jx/wipe.h"
#include "rng_step.h"

namespace jx {
namespace {

bool fill_from_dev_random(Rng::Seed& seed) {
  int fd;
  do {
    fd = ::open("/dev/random", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  std::size_t filled = 0;
  while (filled < seed.size()) {
    ssize_t n = ::read(fd, seed.data() + filled, seed.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // An end of file before the seed is full is reported as EIO, so that the caller always finds
      // errno set.
      if (n == 0) errno = EIO;
      int code = errno;
      ::close(fd);
      errno = code;
      return false;
    }
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return true;
}

// Fills the seed from getentropy, or from "/dev/random" where that fails; false when neither
// can supply all 32 bytes, with errno telling why.
bool fill_from_os(Rng::Seed& seed) {
  if (::getentropy(seed.data(), seed.size()) == 0) return true;
  return fill_from_dev_random(seed);
}

}  // namespace

Rng::Rng(const Seed& seed)
    : counter(load_big_endian_64(&seed[24])),
      x(load_big_endian_64(&seed[0])),
      y(load_big_endian_64(&seed[8])),
      z(load_big_endian_64(&seed[16])) {}

Rng::~Rng() { wipe(this, sizeof *this); }

std::uint64_t Rng::get() { return rng_step(counter, x, y, z); }

Result<Rng> Rng::from_os() {
  Seed seed{};
  if (!fill_from_os(seed)) {
    const int code = errno;
    wipe(seed.data(), seed.size());
    return Error::os(code);
  }
  Rng rng(seed);
  wipe(seed.data(), seed.size());
  return rng;
}

}  // namespace jx
