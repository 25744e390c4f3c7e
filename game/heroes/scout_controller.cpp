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
  if (Now() < timeNextShot || isReloading) return;
  timeNextShot = Now() + timeShot;
  ShootProjectile(shotPointFPS.get(), StatDamage(), nullptr);
  bulletInClip -= 1;
  if (AnimatorComponent* a = CurrentAnimator()) a->SetTrigger("Fire");
  PlayShootSound();
  if (bulletInClip <= 0) Reload();
}

void ScoutController::Ultimate() {
  if (!UseUltimate()) return;
  if (!BattleStarted()) Fun();
}

void ScoutController::Fun() {
  Pose("Rap", true);
  Show(gun, false);
  Show(mic, true);
}

void ScoutController::ReCanUltimate() {
  CharacterControllerM::ReCanUltimate();
  Show(gun, true);
  Pose("Rap", false);
  Show(mic, false);
}

}  // namespace sk
