/*
 * Fires single projectiles, from the first shoot point for the body and from shotPointFPS for the
 * player, and swaps gun and microphone for the pose.
 */
#include "game/heroes/scout_controller.h"

#include "platform/animation/animator_component.h"

namespace sk {

void ScoutController::Describe(Fields<ScoutController>& f) {
  DescribeBase(f);
  f("mic", &ScoutController::mic)("gun", &ScoutController::gun);
}

void ScoutController::_Shoot() {
  CharacterControllerM::_Shoot();
  SceneObject* muzzle = shootPoints.empty() ? nullptr : shootPoints[0].get();
  ShootProjectile(muzzle, StatDamage(), muzzle);
}

void ScoutController::Fire() {
  // The clip logic lives in `FireFromClip`; the lambda supplies only the shot, with no flash
  // object, unlike `_Shoot`.
  FireFromClip([this] { ShootProjectile(shotPointFPS.get(), StatDamage(), nullptr); });
}

void ScoutController::Ultimate() { PoseOnlyUltimate(); }

void ScoutController::Fun() { PoseWithProp("Rap", true, gun, mic); }

void ScoutController::ReCanUltimate() {
  CharacterControllerM::ReCanUltimate();
  PoseWithProp("Rap", false, gun, mic);
}

}  // namespace sk
