/*
 * Drives the flame by switching two damage volumes on and off: bulletPrefap for the body's shots,
 * bulletFPS for the held button. `StartRun` gives both their owner and damage beforehand.
 */
#include "game/heroes/pyro_controller.h"

#include "game/heroes/character.h"

namespace sk {

void PyroController::Describe(Fields<PyroController>& f) {
  DescribeBase(f);
  f("bulletFPS", &PyroController::bulletFPS);
}

void PyroController::StartRun() {
  float perStep = StatDamage() / kStepsPerHit;
  // Either volume may be absent; the other is still set up.
  for (Damage* d : {bulletPrefap.obj ? bulletPrefap.obj->Get<Damage>() : nullptr, bulletFPS.get()}) {
    if (!d) continue;
    d->character = character;
    d->damage = perStep;
  }
}

void PyroController::_Shoot() {
  CharacterControllerM::_Shoot();
  Show(bulletPrefap.obj, true);
}

void PyroController::_EndShoot() { Show(bulletPrefap.obj, false); }

void PyroController::UITouchFireDown() {
  if (IsDead()) return;
  CharacterControllerM::UITouchFireDown();
  // Played once per press, not in `Fire`, which only keeps the flame on.
  PlayShootSound();
}

void PyroController::UITouchFireUp() {
  CharacterControllerM::UITouchFireUp();
  EndFire();
}

void PyroController::Fire() {
  if (bulletFPS) bulletFPS->object().SetActive(true);
}

void PyroController::EndFire() {
  if (bulletFPS) bulletFPS->object().SetActive(false);
}

}  // namespace sk
