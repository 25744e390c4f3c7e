// The one random generator of a run. Every draw of the game comes from here, so a seed
// replays a whole match. The distributions are our own (not the standard library's), so the
// same seed gives the same draws with any compiler.
#pragma once

#include <cstdint>

namespace sk {

class Random {
 public:
  explicit Random(uint64_t seed = 1) { Seed(seed); }
  void Seed(uint64_t seed);

  // Uniform real in [lo, hi]: both ends can be drawn.
  float Range(float lo, float hi);
  // Uniform integer in [lo, hi): the upper end is never drawn. Returns lo when hi <= lo.
  int Range(int lo, int hi);
  // Uniform real in [0, 1].
  float Value() { return Range(0.0f, 1.0f); }
  uint64_t NextU64();

 private:
  uint64_t s_[4];
};

}  // namespace sk
