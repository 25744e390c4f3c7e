/*
 * Moves and turns a fighter, drives its animators and steers its hands by inverse kinematics. Move
 * probes the ground, settles landing and falling, walks, applies gravity and then reports the
 * motion to the animators; Look turns the body and tilts the first-person rig. Switching view
 * replaces the animator that the other methods write to. The character's death flag stops aiming,
 * looking and walking, though a body in the air still falls. The IK components at the end work
 * separately, writing hand and gaze targets to the animator during its IK pass.
 */
#include "game/heroes/character_movement.h"

#include <algorithm>
#include <cmath>

#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
#include "platform/animation/animator.h"
#include "platform/animation/animator_component.h"
#include "platform/physics/physics_scene.h"

namespace sk {

void CharacterMovement::Describe(Fields<CharacterMovement>& f) {
  f("TPSAnimatoe", &CharacterMovement::TPSAnimatoe)("FPSAnimator", &CharacterMovement::FPSAnimator)(
      "m_Rigidbody", &CharacterMovement::m_Rigidbody)("characterController", &CharacterMovement::characterController)(
      "gravity", &CharacterMovement::gravity)("groundDistance", &CharacterMovement::groundDistance)(
      "jumpHeight", &CharacterMovement::jumpHeight)("groundCheck", &CharacterMovement::groundCheck)(
      "groundMask", &CharacterMovement::groundMask)("rotationSpeed", &CharacterMovement::rotationSpeed)(
      "FPS", &CharacterMovement::FPS)("TPS", &CharacterMovement::TPS)("FPSMoment", &CharacterMovement::FPSMoment);
}

void CharacterMovement::OnCreate() {
  if (!character) character = Get<Character>();
  if (!characterController) characterController = Get<CapsuleMover>();
  // The third-person animator is preferred. CharacterControllerM::OnBegin copies this choice, so
  // it has to be made by then.
  if (!animator) animator = TPSAnimatoe ? TPSAnimatoe : FPSAnimator;
}

void CharacterMovement::OnBegin() {
  m_CamParentY = 0;
  LastFootStepTime = nextShootTime = float(world().time().time);
  // The speed comes from the hero's statistics and replaces any earlier value.
  if (character && character->characterStat) speed = character->characterStat->speed;
  if (FPS) {
    // Both angles start from the present pose, so the first Look continues from it instead of
    // snapping.
    amountX = object().euler().y;
    float p = FPS->localEuler().x;
    // Brings the angle into the signed range that Look clamps: 350 becomes -10 and 20 stays 20.
    // Left at 350, it would be clamped to 80.
    amountY = p > 180 ? p - 360 : p;
  }
}

void CharacterMovement::SetHandIK(bool on) {
  if (character && character->characterIK) {
    if (on)
      character->characterIK->SetIKOn();
    else
      character->characterIK->SetIKOff();
  }
}

void CharacterMovement::Aim() {
  if (character && character->death) return;
  aim = true;
  if (!animator) return;
  animator->SetBool("Aim", true);
  animator->SetFloat("AimH", 1);
  animator->SetLayerWeight(1, 1);
  animator->SetBool("Shoot", true);
}

// Unlike Aim, this has no death test, because Death and EndGame rely on it to lower the weapon.
void CharacterMovement::EndAim() {
  aim = false;
  if (animator) {
    animator->SetBool("Aim", false);
    animator->SetFloat("AimH", 0);
    animator->SetLayerWeight(1, 0);
    animator->SetBool("Shoot", false);
  }
  if (character && character->characterController) character->characterController->_EndShoot();
}

void CharacterMovement::Dance() {
  // The left hand lets go of the weapon target and the aiming layer drops out, so neither
  // overrides the dance.
  SetHandIK(false);
  if (animator) animator->SetLayerWeight(1, 0);
  dancing = true;
}

void CharacterMovement::EndDance() {
  SetHandIK(true);
  dancing = false;
}

void CharacterMovement::Death(int type) {
  SetHandIK(false);
  if (animator) {
    animator->SetLayerWeight(1, 0);
    // The type is set before the trigger so that the transition picks the right death.
    animator->SetInteger("DeathType", type);
    animator->SetTrigger("Death");
  }
  EndAim();
  dancing = false;
}

void CharacterMovement::Respawn() {
  // The character's death flag is not touched here; until it is cleared, Aim, Look and walking
  // stay blocked.
  if (animator) animator->SetTrigger("Relive");
  SetHandIK(true);
}

void CharacterMovement::Jump() {
  if (!isGrounded || isJump) return;  // a jump cannot start in the air
  // Launch speed that just reaches jumpHeight, from v² = 2gh. Gravity must be negative for the
  // root to exist: height 1 and gravity -9.81 give about 4.43 m/s.
  velocity.y = std::sqrt(jumpHeight * -2.0f * gravity);
  if (animator) animator->SetBool("Jump", true);
  isJump = true;
}

void CharacterMovement::EndJump() {
  if (animator) animator->SetBool("Jump", false);
  isJump = false;
}

void CharacterMovement::GravityStep(float dt) {
  // Velocity changes before the move, so the new speed already counts in this step; multiplying by
  // dt again turns it into a distance.
  velocity.y += gravity * dt;
  if (characterController) characterController->Move(velocity * dt);
}

// Needs a call every frame, even with zero input, since gravity acts only from here. The input's
// length scales the speed: 0.5 forward at 5 m/s over 0.02 s moves 0.05 m.
void CharacterMovement::Move(Vec3 input) {
  float dt = world().time().deltaTime;
  if (dt <= 0) return;
  auto* ps = world().service<PhysicsScene>();
  Vec3 feet = groundCheck ? groundCheck->position() : object().position();
  // The fighter's own capsule sits on its layer; the mask leaves triggers out.
  isGrounded = ps && ps->CheckSphere(feet, groundDistance, uint32_t(groundMask) & ~(1u << object().layer()));
  if (character && character->death) {
    // A fighter killed in the air falls until the probe touches ground, then rests.
    if (!isGrounded) GravityStep(dt);
    if (FPSAnimator) FPSAnimator->SetFloat("V", 0);
    return;
  }
  // The speed test protects a jump that has just begun: the probe may still touch the ground while
  // velocity.y is positive, and the jump must not end there. The small -2 keeps the capsule
  // pressed down instead of letting the fall speed build up.
  if (isGrounded && velocity.y < 0) {
    velocity.y = -2;
    if (isJump) EndJump();
  }
  // This blocks a jump in mid-air but leaves the animator's "Jump" bool alone.
  if (!isGrounded && !isJump) isJump = true;  // walking off a ledge counts as a jump
  // Uses the body's own axes, so walking follows the direction Look has turned it to.
  Vec3 d = (object().right() * input.x + object().forward() * input.z) * speed * dt;
  if (characterController) characterController->Move(d);
  GravityStep(dt);
  Vec3 flat{input.x, 0, input.z};
  if (FPSMoment) FPSMoment->SetFloat("V", flat.Magnitude());
  if (animator) {
    animator->SetFloat("V", flat.Magnitude());
    animator->SetFloat("X", input.x);
    animator->SetFloat("Y", input.z);
  }
}

void CharacterMovement::Look(Vec3 delta) {
  if (character && character->death) return;
  amountX += rotationSpeed * delta.x;
  // The limit keeps the view from tipping over. With rotationSpeed 2, a delta.y of 5 takes -75 to
  // -85, which is held at -80. No frame time is applied, so delta must be the movement of this
  // frame.
  amountY = std::clamp(amountY - rotationSpeed * delta.y, -80.0f, 80.0f);
  Vec3 e = object().localEuler();
  object().SetLocalEuler({e.x, amountX, e.z});
  if (FPS) {
    Vec3 fe = FPS->localEuler();
    FPS->SetLocalEuler({amountY, fe.y, fe.z});
  }
}

void CharacterMovement::SetFPSMode() {
  // If a rig has no animator the previous one stays in use, so animator is not replaced by null.
  if (FPSAnimator) animator = FPSAnimator;
  if (character) character->FPSMode = true;
  if (FPS) FPS->SetActive(true);
  if (TPS) TPS->SetActive(false);
}

void CharacterMovement::SetTPSMode() {
  if (TPSAnimatoe) animator = TPSAnimatoe;
  if (character) character->FPSMode = false;
  if (FPS) FPS->SetActive(false);
  if (TPS) TPS->SetActive(true);
}

void CharacterMovement::EndGame() {
  if (animator) {
    // Zeroed by hand, because once the death flag is set Move returns before it would update them.
    animator->SetFloat("V", 0);
    animator->SetFloat("X", 0);
    animator->SetFloat("Y", 0);
  }
  EndAim();
  if (character) {
    // Used here as a freeze: it blocks Move's walking, Aim and Look, and ends the hold-to-fire
    // loop.
    character->death = true;
    if (character->audioSource) character->audioSource->Stop();
  }
  if (animator) animator->SetLayerWeight(1, 0);
}

// ---------------------------------------------------------------- IK

namespace {
// A null target changes only the weights and leaves the last target in place; withRotation false
// leaves the hand's rotation and its weight untouched.
void SetHand(AnimatorComponent* a, anim::Hand h, SceneObject* target, float posW, float rotW, bool withRotation) {
  if (!a || !a->animator()) return;
  anim::Animator& an = *a->animator();
  if (target) an.SetHandPosition(h, target->position());
  an.SetHandPositionWeight(h, posW);
  if (withRotation) {
    if (target) an.SetHandRotation(h, target->rotation());
    an.SetHandRotationWeight(h, rotW);
  }
}
}  // namespace

void CharacterIK::Describe(Fields<CharacterIK>& f) {
  f("left_Hand_IKtarget", &CharacterIK::left_Hand_IKtarget)("IKWeight", &CharacterIK::IKWeight);
}
void CharacterIK::OnBegin() {
  character = Get<Character>();
  animator = Get<AnimatorComponent>();
}
void CharacterIK::OnIkPass(int) {
  // At weight 0 the pass writes nothing, which is why SetIKOff has to write the zero weights
  // itself.
  if (IKWeight > 0 && left_Hand_IKtarget)
    SetHand(animator.get(), anim::Hand::Left, left_Hand_IKtarget.get(), IKWeight, IKWeight, true);
}
void CharacterIK::SetIKOn() {
  if (!left_Hand_IKtarget) return;
  IKWeight = 1;
  SetHand(animator.get(), anim::Hand::Left, nullptr, 1, 1, true);
}
void CharacterIK::SetIKOff() {
  if (!left_Hand_IKtarget) return;
  IKWeight = 0;
  SetHand(animator.get(), anim::Hand::Left, nullptr, 0, 0, true);
}

void IK::Describe(Fields<IK>& f) { f("left_Hand_IKtarget", &IK::left_Hand_IKtarget)("IKWeight", &IK::IKWeight); }
void IK::OnBegin() { animator = Get<AnimatorComponent>(); }
void IK::OnIkPass(int) {
  // Steers the position only; the hand's rotation stays with the animation.
  if (left_Hand_IKtarget) SetHand(animator.get(), anim::Hand::Left, left_Hand_IKtarget.get(), IKWeight, 0, false);
}

namespace {
// Shared by the left and right components, which differ only in the hand they pass; T needs
// animator, ikActive and lookObj.
template <class T>
void ControlPass(T& c, SceneObject* hand, anim::Hand which) {
  AnimatorComponent* a = c.animator.get();
  if (!a || !a->animator()) return;
  anim::Animator& an = *a->animator();
  // Weights persist in the animator, so switching off means writing zeros, not just returning.
  if (!c.ikActive) {
    an.SetHandPositionWeight(which, 0);
    an.SetHandRotationWeight(which, 0);
    an.SetGazeWeight(0);
    return;
  }
  if (c.lookObj) {
    an.SetGazeWeight(1);
    an.SetGazePosition(c.lookObj->position());
  }
  if (hand) SetHand(a, which, hand, 1, 1, true);
}
}  // namespace

void IKControlLeft::Describe(Fields<IKControlLeft>& f) {
  f("ikActive", &IKControlLeft::ikActive)("leftHandObj", &IKControlLeft::leftHandObj)("lookObj", &IKControlLeft::lookObj);
}
void IKControlLeft::OnBegin() { animator = Get<AnimatorComponent>(); }
void IKControlLeft::OnIkPass(int) { ControlPass(*this, leftHandObj.get(), anim::Hand::Left); }

void IKControlRight::Describe(Fields<IKControlRight>& f) {
  f("ikActive", &IKControlRight::ikActive)("rightHandObj", &IKControlRight::rightHandObj)("lookObj", &IKControlRight::lookObj);
}
void IKControlRight::OnBegin() { animator = Get<AnimatorComponent>(); }
void IKControlRight::OnIkPass(int) { ControlPass(*this, rightHandObj.get(), anim::Hand::Right); }

}  // namespace sk
