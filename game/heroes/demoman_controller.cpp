/*
 * Spawns a grenade from bulletPrefap, at one of shootPoints in _Shoot and at shotPointFPS in Fire,
 * then hands it its thrower and damage through SetupNade.
 */
#include "game/heroes/demoman_controller.h"

#include "game/heroes/demoman_nade_controller.h"
#include "platform/animation/animator_component.h"

namespace sk {

void DemomanController::Throw(SceneObject* muzzle) {
  SceneObject* g = SpawnAt(bulletPrefap.tmpl, muzzle);
  if (!g) return;
  if (auto* nade = g->Get<DemomanNadeController>()) nade->SetupNade(character.get(), damage);
}

void DemomanController::_Shoot() {
  CharacterControllerM::_Shoot();
  if (shootPoints.empty()) return;
  // An index past the end starts over: with two points, 2 becomes 0.
  if (nextShootPoint < 0 || nextShootPoint >= int(shootPoints.size())) nextShootPoint = 0;
  Throw(shootPoints[size_t(nextShootPoint)].get());
}

void DemomanController::Fire() {
  FireFromClip([this] { Throw(shotPointFPS.get()); });
}

}  // namespace sk
