// Moves a fighter: the character capsule, look drags, gravity and jumps, view modes and the
// animation parameters of moving, aiming, dancing, dying and reviving. The bot variant
// (BotMovement) overrides Move, Death, Respawn and UpdateSpeed.
#pragma once

#include "platform/core/content.h"

namespace sk {

class Character;
class AnimatorComponent;
class CapsuleMover;
class BodyComponent;

class CharacterMovement : public Component {
 public:
  Ref<Character> character;
  Ref<AnimatorComponent> animator;      // the one in use: first-person in first-person view
  Ref<AnimatorComponent> TPSAnimatoe;   // the third-person body's
  Ref<AnimatorComponent> FPSAnimator;   // the first-person rig's
  Ref<BodyComponent> m_Rigidbody;
  float runRotationSpeed = 0;
  float m_CamParentY = 0;
  float FootStepsRate = 0, LastFootStepTime = 0;
  float waitNextShoot = 0, nextShootTime = 0;
  bool aim = false;
  float speed = 5;  // m/s
  bool isBot = false;
  bool dancing = false;
  Ref<CapsuleMover> characterController;
  float gravity = -25;          // m/s^2
  float groundDistance = 0.4f;  // m, radius of the ground test
  float jumpHeight = 5;
  ObjRef groundCheck;
  bool isGrounded = false;
  bool isJump = false;
  int groundMask = ~0;  // layers that count as ground
  Vec3 velocity;        // only the vertical part changes
  bool hideCross = false;
  float rotationSpeed = 0.25f;  // degrees per screen unit of drag
  ObjRef FPS;
  ObjRef TPS;
  float amountX = 0;  // yaw, degrees
  float amountY = 0;  // pitch, degrees, -80..80
  Ref<AnimatorComponent> FPSMoment;

  static void Describe(Fields<CharacterMovement>& f);

  void OnCreate() override;
  void OnBegin() override;

  virtual void Aim();
  virtual void EndAim();
  virtual void Death(int type);
  virtual void Respawn();
  virtual void Jump();
  virtual void EndJump();
  virtual void Move(Vec3 input);
  virtual void UpdateSpeed(float newSpeed) { speed = newSpeed; }
  void Look(Vec3 delta);
  void Dance();
  void EndDance();
  void SetFPSMode();
  void SetTPSMode();
  // Freezes the fighter for the end of the match and marks it dead; repeatable.
  void EndGame();

 protected:
  void GravityStep(float dt);
  void SetHandIK(bool on);
};

// Puts the left hand on its weapon target during the IK pass.
class CharacterIK : public Component {
 public:
  Ref<Character> character;
  Ref<AnimatorComponent> animator;
  ObjRef left_Hand_IKtarget;
  float IKWeight = 1;  // 0 or 1
  static void Describe(Fields<CharacterIK>& f);
  void OnBegin() override;
  void OnIkPass(int layer) override;
  void SetIKOn();
  void SetIKOff();
};

// The plain variant: left hand position only.
class IK : public Component {
 public:
  Ref<AnimatorComponent> animator;
  ObjRef left_Hand_IKtarget;
  float IKWeight = 1;
  static void Describe(Fields<IK>& f);
  void OnBegin() override;
  void OnIkPass(int layer) override;
};

// Hand and gaze goals for props (guitar, microphone, violin).
class IKControlLeft : public Component {
 public:
  Ref<AnimatorComponent> animator;
  bool ikActive = true;
  ObjRef leftHandObj;
  ObjRef lookObj;
  static void Describe(Fields<IKControlLeft>& f);
  void OnBegin() override;
  void OnIkPass(int layer) override;
};

class IKControlRight : public Component {
 public:
  Ref<AnimatorComponent> animator;
  bool ikActive = true;
  ObjRef rightHandObj;
  ObjRef lookObj;
  static void Describe(Fields<IKControlRight>& f);
  void OnBegin() override;
  void OnIkPass(int layer) override;
};

}  // namespace sk
