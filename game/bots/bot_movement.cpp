/*
 * Stands in for the fighter's own movement component on the bot root. SetCharacter must come
 * first: it borrows the fighter's animator, body and ground test, which Aim and Move then drive.
 * Death, respawn and speed changes run the shared movement code or store the value, then go to the
 * brain that CaptureMode selects.
 */
#include "game/bots/bot_movement.h"

#include "game/bots/ai_controller.h"
#include "game/bots/ai_ctf_controller.h"
#include "game/match/arena_mode_controller.h"
#include "game/common/types.h"
#include "game/heroes/character.h"
#include "game/match/arena_manager.h"
#include "platform/animation/animator_component.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics_scene.h"

namespace sk {

void BotMovement::Describe(Fields<BotMovement>& f) {
  f("AIController", &BotMovement::AIController)("aICTFController", &BotMovement::aICTFController)(
      "isBot", &CharacterMovement::isBot);
}

void BotMovement::SetCharacter(Character* c) {
  character = c;
  CharacterMovement* own = c ? c->object().Get<CharacterMovement>() : nullptr;
  // If the fighter's component is this one, there is nothing to borrow, and it must not be treated
  // as the one to switch off.
  if (own == this) own = nullptr;
  if (own) {
    animator = own->animator ? own->animator : own->TPSAnimatoe;
    m_Rigidbody = own->m_Rigidbody;
    // The navigation agent moves the root, so physics must not push the fighter's body as well.
    if (m_Rigidbody) m_Rigidbody->SetFreeze(phys::kFreezeAll);
    groundCheck = own->groundCheck;
    groundMask = own->groundMask;
    own->SetEnabled(false);
  }
  if (c) c->characterMovement = this;
  // A bot has a single animator: its body's.
  TPSAnimatoe = animator;
  FPSAnimator = animator;
  SetEnabled(true);
}

// Signed tilt for the "H" parameter, positive when the target is higher: an angle of 20 gives 25
// upwards and -25 downwards. The angle includes any sideways offset, so it is a pure tilt only
// once the fighter faces the target.
float BotMovement::AimTilt(const SceneObject& fighter, Vec3 target) {
  Vec3 from = fighter.position();
  float a = Angle(fighter.forward(), target - from);
  float s = from.y - target.y < 0 ? 1.0f : -1.0f;
  return s * a * 1.25f;
}

void BotMovement::Aim(SceneObject* target) {
  if (!character || character->death) return;
  aim = true;
  enemy = target;
  if (animator) {
    animator->SetBool("Aim", true);
    animator->SetLayerWeight(1, 1);
    animator->SetBool("Shoot", true);
    if (target) animator->SetFloat("H", AimTilt(character->object(), target->position()));
  }
}

void BotMovement::Move(Vec3 input) {
  if (!character) return;
  if (character->death) {
    if (animator) animator->SetFloat("Y", 0);
    return;
  }
  if (aim && enemy) {
    Vec3 e = enemy->position();
    // Uses the root's own height, so the root turns without leaning.
    object().LookAt({e.x, object().position().y, e.z});
  }
  sk::AIController* brain = aICTFController ? aICTFController.get() : AIController.get();
  // In a fight AIRunAround writes "Y" from the strafing direction; writing it here too would
  // overwrite that.
  if (brain && brain->isAttack) return;
  float dt = world().time().deltaTime;
  // The normalized length is 1 for movement and 0 for standing still, whatever the speed.
  if (animator) animator->SetFloat("Y", input.Normalized().Magnitude(), 0.01f, dt);
}

void BotMovement::Death(int type) {
  CharacterMovement::Death(type);
  if (CaptureMode()) {
    if (aICTFController) aICTFController->Death();
  } else if (AIController) {
    AIController->Death();
  }
}

void BotMovement::Respawn() {
  CharacterMovement::Respawn();
  if (CaptureMode()) {
    if (aICTFController) aICTFController->Relive();
  } else if (AIController) {
    AIController->Relive();
  }
}

void BotMovement::UpdateSpeed(float s) {
  speed = s;
  if (CaptureMode() && aICTFController) aICTFController->UpdateSpeed(s);
}

// Outside an arena (a test's small world) a capture brain's root is in the capture mode.
bool BotMovement::CaptureMode() const {
  ArenaManager* arena = ArenaManager::instan;
  if (!arena) return bool(aICTFController);
  // An arena without a mode counts as not capture, so events go to AIController.
  return arena->Mode() && arena->Mode()->CaptureBrains();
}

}  // namespace sk
