#include "game/heroes/soldier_controller.h"

#include "platform/animation/animator_component.h"

namespace sk {

void SoldierController::Describe(Fields<SoldierController>& f) {
  DescribeBase(f);
  f("mic", &SoldierController::mic)("gun", &SoldierController::gun);
}

void SoldierController::_Shoot() {
  CharacterControllerM::_Shoot();
  SceneObject* muzzle = shootPoints.empty() ? nullptr : shootPoints[0].get();
  // The flash shows at the muzzle the body is pointing with, which may differ from the one
  // the shot leaves from.
  SceneObject* flash = nextShootPoint >= 0 && size_t(nextShootPoint) < shootPoints.size()
                           ? shootPoints[size_t(nextShootPoint)].get()
                           : muzzle;
  ShootProjectile(muzzle, StatDamage(), flash);
}

void SoldierController::Fire() {
  FireFromClip([this] { ShootProjectile(shotPointFPS.get(), StatDamage(), shotPointFPS.get()); });
}

void SoldierController::Ultimate() { PoseOnlyUltimate(); }

void SoldierController::Fun() { PoseWithProp("Sing", true, gun, mic); }

void SoldierController::ReCanUltimate() {
  CharacterControllerM::ReCanUltimate();
  PoseWithProp("Sing", false, gun, mic);
}

}  // namespace sk
