// Times a program's frames at its buffer swap, for the peers of bench/render/peers.sh that log
// no frame times: preloaded (LD_PRELOAD), it writes to the file SWAP_LOG names one line a
// frame, the milliseconds since the swap before (the first swap starts the clock).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static FILE* out;
static double last;
static int depth;

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void swapped(void) {
  double t = now_ms();
  if (!out) {
    const char* path = getenv("SWAP_LOG");
    if (!path || !(out = fopen(path, "w"))) return;
    setvbuf(out, NULL, _IOFBF, 1 << 16);
  } else {
    fprintf(out, "%.3f\n", t - last);
    fflush(out);  // the program may end by a signal
  }
  last = t;
}

__attribute__((destructor)) static void finish(void) {
  if (out) fflush(out);
}

// SDL programs swap through SDL; the rest through GLX. An SDL swap that goes through the GLX
// entry below counts once.
void SDL_GL_SwapWindow(void* window) {
  static void (*real)(void*);
  if (!real) real = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
  ++depth;
  real(window);
  --depth;
  swapped();
}

void glXSwapBuffers(void* display, unsigned long drawable) {
  static void (*real)(void*, unsigned long);
  if (!real) real = (void (*)(void*, unsigned long))dlsym(RTLD_NEXT, "glXSwapBuffers");
  real(display, drawable);
  if (!depth) swapped();
}
