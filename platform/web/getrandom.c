/* emscripten 3.1.6 declares getrandom() in <sys/random.h> but its libc has no body for it;
   getentropy() is there (the browser's crypto.getRandomValues), in pieces of at most 256 bytes. */
#include <errno.h>
#include <sys/random.h>
#include <unistd.h>

ssize_t getrandom(void* buf, size_t len, unsigned flags) {
  (void)flags;
  unsigned char* p = (unsigned char*)buf;
  size_t done = 0;
  while (done < len) {
    size_t n = len - done > 256 ? 256 : len - done;
    if (getentropy(p + done, n) != 0) return done ? (ssize_t)done : -1;
    done += n;
  }
  return (ssize_t)done;
}
