#include "game/heroes/sniper_controller.h"

#include "platform/animation/animator_component.h"

namespace sk {

void SniperController::_Shoot() {
  CharacterControllerM::_Shoot();
  SceneObject* muzzle = shootPoints.empty() ? nullptr : shootPoints[0].get();
  ShootProjectile(muzzle, StatDamage(), muzzle);
}

// The clip never empties: only the shot interval limits the rate.
void SniperController::Fire() {
  if (Now() < timeNextShot || isReloading) return;
  timeNextShot = Now() + timeShot;
  ShootProjectile(shotPointFPS.get(), StatDamage(), nullptr);
  if (AnimatorComponent* a = CurrentAnimator()) a->SetTrigger("Fire");
  PlayShootSound();
}

}  // namespace sk
