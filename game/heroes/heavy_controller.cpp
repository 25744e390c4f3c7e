/*
 * Fires the heavy's shots along two paths that share one barrel index, nextShootPoint: `_Shoot`
 * walks shootPoints, while `Fire` walks shotPointsFPS at the shot interval. Either way `bullet` is
 * set from the newest projectile. The touch handlers switch the animator's "Fire" flag, and the
 * pose set by `Fun` is undone in `ReCanUltimate`.
 */
#include "game/heroes/heavy_controller.h"

#include "game/heroes/bullet_controller.h"
#include "platform/animation/animator_component.h"

namespace sk {

void HeavyController::Describe(Fields<HeavyController>& f) {
  DescribeBase(f);
  f("mic", &HeavyController::mic)("gun", &HeavyController::gun)("shotPointsFPS", &HeavyController::shotPointsFPS);
}

void HeavyController::_Shoot() {
  CharacterControllerM::_Shoot();
  if (shootPoints.empty()) return;
  // `Fire` advances the same index over a list that may be longer, so an index of 4 with 3 points
  // here restarts at 0.
  if (nextShootPoint < 0 || nextShootPoint >= int(shootPoints.size())) nextShootPoint = 0;
  SceneObject* muzzle = shootPoints[size_t(nextShootPoint)].get();
  nextShootPoint = (nextShootPoint + 1) % int(shootPoints.size());
  if (SceneObject* p = ShootProjectile(muzzle, damage, muzzle)) bullet = p->Get<BulletController>();
}

void HeavyController::UITouchFireDown() {
  // Only the press is refused when dead; a release after death still clears the "Fire" flag.
  if (IsDead()) return;
  CharacterControllerM::UITouchFireDown();
  if (AnimatorComponent* a = CurrentAnimator()) a->SetBool("Fire", true);
}

void HeavyController::UITouchFireUp() {
  CharacterControllerM::UITouchFireUp();
  if (AnimatorComponent* a = CurrentAnimator()) a->SetBool("Fire", false);
}

// The barrels turn in order, one shot per interval, for as long as the button is held.
void HeavyController::Fire() {
  if (Now() < timeNextShot || shotPointsFPS.empty()) return;
  // Counted from now, not from the time the shot was due, so a late call brings no burst to catch
  // up.
  timeNextShot = Now() + timeShot;
  if (nextShootPoint < 0 || nextShootPoint >= int(shotPointsFPS.size())) nextShootPoint = 0;
  SceneObject* muzzle = shotPointsFPS[size_t(nextShootPoint)].get();
  nextShootPoint = (nextShootPoint + 1) % int(shotPointsFPS.size());
  if (SceneObject* p = ShootProjectile(muzzle, damage, nullptr)) bullet = p->Get<BulletController>();
  PlayShootSound();
}

void HeavyController::Ultimate() { PoseOnlyUltimate(); }

void HeavyController::Fun() { PoseWithProp("Sing", true, gun, mic); }

void HeavyController::ReCanUltimate() {
  CharacterControllerM::ReCanUltimate();
  PoseWithProp("Sing", false, gun, mic);
}

}  // namespace sk
