// Makes a bot's fighter look less mechanical: it strafes around the bot root while it fights
// and hops now and then. The navigation agent moves the bot root; this moves only the
// fighter's local position under it. Hero templates carry it disabled; the bot brain enables it.
#pragma once

#include <array>

#include "platform/core/content.h"

namespace sk {

class AnimatorComponent;
class BodyComponent;
class CharacterMovement;

class AIRunAround : public Component {
 public:
  bool idle = true;  // strafing is off
  Ref<AnimatorComponent> animator;

  static void Describe(Fields<AIRunAround>& f);
  void OnBegin() override;
  void OnFrame() override;
  void OnStep() override;

  // One strafing cycle: a new offset every 0.5 to 1 seconds while the fighter fights. Only one
  // cycle runs at a time; starting another while one runs does nothing.
  Routine RunArounds();
  void StartRunAround();
  // Stops strafing and eases the fighter back under the bot root.
  void StopRunAround();
  void StartJump();
  void StopJump();

  bool isJumping() const { return isJumping_; }
  bool strafing() const { return cycleRunning_; }
  Vec3 target() const { return target_; }
  // The strafing offsets, right, front, left, back of the bot root.
  static constexpr float kOffset = 1.2f;  // metres

 private:
  Routine HopTimer();
  Routine Landing();
  Routine BackToCentre();
  Routine Cycle();
  bool Dead() const;
  bool RoomFor(Vec3 local) const;

  Vec3 target_;
  float speed = 3;             // m/s, strafing
  float groundDistance = 0.3f;  // m, radius of the landing test
  std::array<Vec3, 4> targetsAround{Vec3{kOffset, 0, 0}, Vec3{0, 0, kOffset}, Vec3{-kOffset, 0, 0},
                                    Vec3{0, 0, -kOffset}};
  bool isJumping_ = false;
  bool isGrounded = false;
  float hopVelocity_ = 0;  // m/s, upwards
  Ref<CharacterMovement> characterMovement;
  int groundMask = 1;
  ObjRef groundCheck;
  Vec3 localPos;
  bool cycleRunning_ = false;
  RoutineId centring_ = 0;
};

}  // namespace sk
