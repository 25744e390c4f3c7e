#include "platform/animation/ik.h"

#include <algorithm>

namespace sk::anim {

Vec3 ReachableHandPosition(const HandGoal& goal, Vec3 shoulder, float armLength, Vec3 animatedHand) {
  float w = std::clamp(goal.positionWeight, 0.0f, 1.0f);
  if (w <= 0.0f) return animatedHand;  // no goal: the animation keeps the hand wherever it put it
  Vec3 wanted = Lerp(animatedHand, goal.position, w);
  float reach = std::max(armLength, 0.0f);
  Vec3 d = wanted - shoulder;
  float dist = d.Magnitude();
  if (dist <= reach) return wanted;
  return shoulder + d / dist * reach;
}

Quat HandRotation(const HandGoal& goal, Quat animatedRotation) {
  float w = std::clamp(goal.rotationWeight, 0.0f, 1.0f);
  if (w <= 0.0f) return animatedRotation;
  return Quat::Slerp(animatedRotation, goal.rotation, w);
}

Vec3 GazeDirection(const GazeGoal& gaze, Vec3 eye, Vec3 animatedForward) {
  Vec3 fwd = animatedForward.Normalized();
  float w = std::clamp(gaze.weight, 0.0f, 1.0f);
  Vec3 toTarget = (gaze.position - eye).Normalized();
  if (w <= 0.0f || toTarget.SqrMagnitude() == 0.0f) return fwd;
  if (fwd.SqrMagnitude() == 0.0f) return toTarget;
  // Turn through the rotation between the two, so a half weight looks half way round
  // rather than along a shortened chord.
  Quat full = Quat::FromToRotation(fwd, toTarget);
  return (Quat::Slerp(Quat::Identity(), full, w) * fwd).Normalized();
}

}  // namespace sk::anim
