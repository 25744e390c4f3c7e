#include "game/heroes/character_movement.h"

#include <algorithm>

#include "game/heroes/character.h"

namespace sk {

void CharacterMovement::Describe(Fields<CharacterMovement>& f) {
  f("gravity", &CharacterMovement::gravity)("groundDistance", &CharacterMovement::groundDistance)(
      "jumpHeight", &CharacterMovement::jumpHeight)("groundCheck", &CharacterMovement::groundCheck)(
      "groundMask", &CharacterMovement::groundMask)("rotationSpeed", &CharacterMovement::rotationSpeed)(
      "FPS", &CharacterMovement::FPS)("TPS", &CharacterMovement::TPS);
}

void CharacterMovement::OnCreate() {
  if (!character) character = Get<Character>();
}

void CharacterMovement::Move(Vec3 input) {
  if (character && character->death) return;
  lastInput = input;
}

void CharacterMovement::Jump() {
  if (character && character->death) return;
  if (isGrounded && !isJump) isJump = true;
}

void CharacterMovement::Look(Vec3 delta) {
  if (character && character->death) return;
  amountX += delta.x * rotationSpeed;
  amountY = std::clamp(amountY - delta.y * rotationSpeed, -80.0f, 80.0f);
  object().SetLocalRotation(Quat::Euler(0, amountX, 0));
  if (FPS) FPS->SetLocalRotation(Quat::Euler(amountY, 0, 0));
}

void CharacterMovement::SetFPSMode() {
  if (character) character->FPSMode = true;
  if (FPS) FPS->SetActive(true);
  if (TPS) TPS->SetActive(false);
}

void CharacterMovement::SetTPSMode() {
  if (character) character->FPSMode = false;
  if (FPS) FPS->SetActive(false);
  if (TPS) TPS->SetActive(true);
}

void CharacterMovement::EndGame() {
  if (character) character->death = true;
  velocity = {};
  lastInput = {};
}

}  // namespace sk
