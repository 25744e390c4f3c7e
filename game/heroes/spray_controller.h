// The heroes whose weapon is a volume rather than a shot: a flame or a beam that deals its damage
// over the physics steps it overlaps a hit volume ("ThrowFire"). Two volumes: one on the body,
// switched by the attack clip's events, and one on the first-person rig, on while the fire
// button is held.
#pragma once

#include "game/heroes/character_controller_m.h"

namespace sk {

class SprayController : public CharacterControllerM {
 public:
  Ref<Damage> bulletFPS;  // the first-person volume

  template <class T>
  static void DescribeSpray(Fields<T>& f) {
    DescribeBase(f);
    f("bulletFPS", &SprayController::bulletFPS);
  }

  void StartRun() override;
  void _Shoot() override;
  void _EndShoot() override;
  void UITouchFireDown() override;
  void UITouchFireUp() override;
  void Fire() override;
  void EndFire();

  // A volume deals the hero's damage spread over this many physics steps.
  static constexpr float kStepsPerHit = 15;

 protected:
  // The fire button went down (the fighter alive): sound and rig.
  virtual void OnSprayStart() { PlayShootSound(); }
  // The spray stopped, by the button or by the attack clip.
  virtual void OnSprayStop() {}
};

}  // namespace sk
