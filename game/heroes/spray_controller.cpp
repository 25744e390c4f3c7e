/*
 * Shared firing for continuous weapons: damage volumes are switched on and off instead of
 * launching projectiles, and derived heroes add effects through `OnSprayStart` and `OnSprayStop`.
 */
#include "game/heroes/spray_controller.h"

#include "game/heroes/character.h"

namespace sk {

void SprayController::StartRun() {
  // The stat is spread over kStepsPerHit contacts: 20 over 10 steps would give 2 each.
  float perStep = StatDamage() / kStepsPerHit;
  for (Damage* d : {bulletPrefap.obj ? bulletPrefap.obj->Get<Damage>() : nullptr, bulletFPS.get()}) {
    if (!d) continue;
    d->character = character;
    d->damage = perStep;
  }
}

void SprayController::_Shoot() {
  CharacterControllerM::_Shoot();
  Show(bulletPrefap.obj, true);
}

void SprayController::_EndShoot() {
  Show(bulletPrefap.obj, false);
  // `EndFire` calls this hook too, so overrides must bear a stop without a matching start.
  OnSprayStop();
}

void SprayController::UITouchFireDown() {
  if (IsDead()) return;
  CharacterControllerM::UITouchFireDown();
  OnSprayStart();
}

void SprayController::UITouchFireUp() {
  CharacterControllerM::UITouchFireUp();
  EndFire();
}

void SprayController::Fire() {
  if (bulletFPS) bulletFPS->object().SetActive(true);
}

void SprayController::EndFire() {
  if (bulletFPS) bulletFPS->object().SetActive(false);
  OnSprayStop();
}

}  // namespace sk
