// Invariants of our own code, checked in debug builds: a broken rule stops at its cause, with
// the file, the line and what was expected, instead of surfacing calls later as a wrong index or
// a stray value. Release builds compile them out. Outside input is never checked this way: it
// gets a clear error where it enters.
#pragma once

#ifdef NDEBUG
#define SK_ASSERT(condition, what) ((void)0)
#else
#include <cstdio>
#include <cstdlib>
#define SK_ASSERT(condition, what)                                                                   \
  ((condition) ? (void)0                                                                             \
               : (std::fprintf(stderr, "%s:%d: invariant broken: %s (%s)\n", __FILE__, __LINE__, what, \
                               #condition),                                                          \
                  std::abort()))
#endif
