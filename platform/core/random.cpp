/*
 * Expands one 64-bit seed into four words of state and draws floats and integers from it. The same
 * seed and order of calls give the same sequence.
 */
#include "platform/core/random.h"

namespace sk {
namespace {
uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

// The generator would stay stuck on an all-zero state; SplitMix yields four different words, so
// even seed 0 works.
void Random::Seed(uint64_t seed) {
  uint64_t x = seed;
  for (auto& s : s_) s = SplitMix(x);
}

// xoshiro256**
uint64_t Random::NextU64() {
  uint64_t result = Rotl(s_[1] * 5, 7) * 9;
  uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = Rotl(s_[3], 45);
  return result;
}

float Random::Range(float lo, float hi) {
  // 24 random bits over 2^24 - 1 steps reach both ends exactly.
  uint32_t bits = static_cast<uint32_t>(NextU64() >> 40);
  float u = static_cast<float>(bits) / 16777215.0f;
  return lo + (hi - lo) * u;
}

namespace {
// The upper end is excluded: for 3 to 7 the span is 4, and r = 10 gives 3 + 2 = 5.
int RangeOf(uint64_t r, int lo, int hi) {
  uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo);
  return lo + static_cast<int>(r % span);
}
}  // namespace

int Random::Range(int lo, int hi) {
  // An empty range would divide by zero below; returning here also uses up no draw.
  if (hi <= lo) return lo;
  return RangeOf(NextU64(), lo, hi);
}

}  // namespace sk
