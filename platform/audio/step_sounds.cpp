#include "platform/audio/step_sounds.h"

#include <algorithm>
#include <cmath>

#include "platform/animation/animator.h"
#include "platform/animation/animator_component.h"
#include "platform/core/world.h"

namespace sk {

namespace {
constexpr float kFullRun = 6.0f;   // m/s heard at full loudness
constexpr float kStandStill = 0.4f;  // m/s below which a running clip is running on the spot
}  // namespace

void StepSounds::Collect(const World& w, std::vector<Footfall>& out) {
  ++call_;
  const double now = w.time().time;
  animators_.clear();
  w.FindAllComponents(animators_);
  for (AnimatorComponent* ac : animators_) {
    const anim::Animator* a = ac->animator();
    if (!a || !ac->object().activeInHierarchy()) continue;
    anim::LayerStatus st = a->CurrentState(0);
    if (st.stateName != "Run") continue;
    // The run clip plants a foot a quarter and three quarters through each pass.
    double steps = std::floor(2 * st.normalizedTime - 0.5);
    Vec3 at = ac->object().position();
    auto [it, fresh] = seen_.try_emplace(ac->object().serial());
    Seen& s = it->second;
    // A runner seen again after a pause, or whose clip started over, steps from here on.
    bool carriedOn = !fresh && s.call + 1 == call_ && steps >= s.steps;
    if (carriedOn && steps > s.steps && now > s.time) {
      float speed = Distance(at, s.where) / float(now - s.time);
      if (speed >= kStandStill) out.push_back({at, std::clamp(speed / kFullRun, 0.3f, 1.0f)});
    }
    if (!carriedOn || steps > s.steps) s = {steps, at, now, call_};
    s.call = call_;
  }
  if (call_ % 120 == 0)
    for (auto it = seen_.begin(); it != seen_.end();) it = it->second.call + 1 < call_ ? seen_.erase(it) : std::next(it);
}

}  // namespace sk
