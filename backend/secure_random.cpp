/*
 * Fills a buffer from the kernel's getrandom and returns it as hex text.
 */
#include "backend/secure_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "backend/sha256.h"

namespace sk {

std::string RandomHex(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop asks
  // again for the rest.
  while (got < count) {
    ssize_t n = getrandom(bytes.data() + got, count - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::perror("getrandom");
      std::abort();
    }
    got += std::size_t(n);
  }
  return ToHex(bytes.data(), bytes.size());
}

}  // namespace sk
