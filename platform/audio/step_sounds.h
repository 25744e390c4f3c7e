// Footfalls of the fighters that run, read from the animation the game drives: a step each
// time a running figure's foot comes down (twice in each pass of its run clip), louder the
// faster it goes. The game's movement has no steps of its own; the window client plays these
// from where they fall.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/core/math.h"

namespace sk {

class AnimatorComponent;
class World;

struct Footfall {
  Vec3 where;
  float loudness = 1;  // 0.3 (a slow walk) to 1 (a full run)
};

class StepSounds {
 public:
  // The footfalls since the last call (none on the first sight of a runner).
  void Collect(const World& w, std::vector<Footfall>& out);

 private:
  struct Seen {
    double steps = 0;  // footfalls into its clip so far
    Vec3 where;
    double time = 0;
    uint64_t call = 0;
  };
  std::unordered_map<uint64_t, Seen> seen_;  // by the animated object's serial
  std::vector<AnimatorComponent*> animators_;  // this call's, kept to spare an allocation
  uint64_t call_ = 0;
};

}  // namespace sk
