// Moves a fighter: the character capsule, look drags, gravity and jumps, view modes and the
// animation parameters of moving, aiming, dancing, dying and reviving.
#pragma once

#include "platform/core/content.h"

namespace sk {

class Character;

class CharacterMovement : public Component {
 public:
  Ref<Character> character;
  bool aim = false;
  float speed = 5;  // m/s
  bool isBot = false;
  bool dancing = false;
  float gravity = -25;      // m/s^2
  float groundDistance = 0.4f;
  float jumpHeight = 5;
  ObjRef groundCheck;
  bool isGrounded = false;
  bool isJump = false;
  int groundMask = ~0;
  Vec3 velocity;
  float rotationSpeed = 0.25f;  // degrees per screen unit of drag
  ObjRef FPS;
  ObjRef TPS;
  float amountX = 0;
  float amountY = 0;

  static void Describe(Fields<CharacterMovement>& f);

  void OnCreate() override;

  virtual void Move(Vec3 input);
  virtual void Jump();
  virtual void UpdateSpeed(float newSpeed) { speed = newSpeed; }
  void Look(Vec3 delta);
  void SetFPSMode();
  void SetTPSMode();
  // Freezes the fighter for the end of the match and marks it dead; repeatable.
  void EndGame();

  Vec3 lastInput;
};

}  // namespace sk
