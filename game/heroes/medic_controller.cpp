#include "game/heroes/medic_controller.h"

#include "game/heroes/character.h"
#include "platform/animation/animator_component.h"

namespace sk {

void MedicController::Describe(Fields<MedicController>& f) {
  DescribeBase(f);
  f("bulletFPS", &MedicController::bulletFPS);
}

void MedicController::StartRun() {
  float perStep = StatDamage() / kStepsPerHit;
  for (Damage* d : {bulletPrefap.obj ? bulletPrefap.obj->Get<Damage>() : nullptr, bulletFPS.get()}) {
    if (!d) continue;
    d->character = character;
    d->damage = perStep;
  }
}

void MedicController::_Shoot() {
  CharacterControllerM::_Shoot();
  Show(bulletPrefap.obj, true);
}

void MedicController::_EndShoot() {
  Show(bulletPrefap.obj, false);
  if (character && character->audioSource) character->audioSource->Stop();
}

void MedicController::UITouchFireDown() {
  if (IsDead()) return;
  CharacterControllerM::UITouchFireDown();
  if (AnimatorComponent* a = CurrentAnimator()) a->SetBool("Fire", true);
  // Played as the source's own clip, not a one-shot, so that letting go can stop it.
  if (shootSound && character && character->audioSource) {
    character->audioSource->clip = shootSound;
    character->audioSource->loop = false;
    character->audioSource->Play();
  }
}

void MedicController::UITouchFireUp() {
  CharacterControllerM::UITouchFireUp();
  EndFire();
  if (AnimatorComponent* a = CurrentAnimator()) a->SetBool("Fire", false);
}

void MedicController::Fire() {
  if (bulletFPS) bulletFPS->object().SetActive(true);
}

void MedicController::EndFire() {
  if (bulletFPS) bulletFPS->object().SetActive(false);
  if (character && character->audioSource) character->audioSource->Stop();
}

}  // namespace sk
