// The turret's brain, switched on when the turret is completed: it scans around, turns towards
// the first enemy in its detection sphere and fires while aimed. The gun's firing animation
// raises `_Shoot` while its "Shoot" flag is on, which is the turret's rate of fire.
#pragma once

#include <array>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/core/content.h"

namespace sk {

class Character;
class HealthController;
class TurretHealthController;
class SphereVolume;
class AnimatorComponent;
class ColliderComponent;

class EngineerTurretController : public Component {
 public:
  Ref<Character> character;  // the owner; the Engineer who completes it takes over
  ObjRef topTurret;          // the turning head
  std::array<Vec3, 4> targetLookArows{};  // idle look points around the head
  Vec3 target;
  float speedRotate = 90;  // degrees per second
  float defaultSpeedRota = 90;
  Quat targetRotate;
  float stopTime = 1;  // s of the current idle pause
  std::vector<Ref<HealthController>> enemies;  // only the first is targeted
  Ref<SphereVolume> sphereCollider;  // the detection trigger
  bool shooting = false;
  Ref<AnimatorComponent> gunAnimator;  // bool "Shoot", trigger "Death"
  ObjRef shootPoint;
  TemplateRef bulletPrefap;
  float damage = 8;
  bool death = false;
  bool realdy = false;  // completed
  Ref<TurretHealthController> turretHealthController;
  Ref<AudioSourceComponent> audioSource;
  const AudioClip* shootSound = nullptr;

  static void Describe(Fields<EngineerTurretController>& f);
  void OnCreate() override;
  void OnBegin() override;
  static void DescribeMethods(Methods& m);
  void OnTriggerBegin(ColliderComponent& other) override;
  void OnTriggerEnd(ColliderComponent& other) override;

  // Forgets every enemy and detects afresh: whoever is still inside is reported again at the
  // next physics step (dead and hidden fighters are left out).
  void ResetCollider();
  void _Shoot();

  // Degrees of yaw within which the head counts as aimed.
  static constexpr float kAimedDegrees = 3;

 private:
  Routine Scan();
  Vec3 HeadPosition() const;
  Quat LookFromHead(Vec3 at) const;
  bool Eligible(const HealthController* h) const;
};

}  // namespace sk
