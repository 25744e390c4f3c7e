#include "game/heroes/medic_controller.h"

#include "game/heroes/character.h"
#include "platform/animation/animator_component.h"

namespace sk {

void MedicController::OnSprayStart() {
  if (AnimatorComponent* a = CurrentAnimator()) a->SetBool("Fire", true);
  // Played as the source's own clip, not a one-shot, so that letting go can stop it.
  if (shootSound && character && character->audioSource) {
    character->audioSource->clip = shootSound;
    character->audioSource->loop = false;
    character->audioSource->Play();
  }
}

void MedicController::OnSprayStop() {
  if (character && character->audioSource) character->audioSource->Stop();
}

void MedicController::UITouchFireUp() {
  SprayController::UITouchFireUp();
  if (AnimatorComponent* a = CurrentAnimator()) a->SetBool("Fire", false);
}

}  // namespace sk
