// Medic: a beam that hurts enemies and heals teammates. Two beam volumes ("ThrowFire", per physics step of overlap): one on the body, switched by the attack clip's events, and one on the first-person rig, on while the fire button is held.
#pragma once

#include "game/heroes/character_controller_m.h"

namespace sk {

class MedicController : public CharacterControllerM {
 public:
  Ref<Damage> bulletFPS;  // the first-person beam volume

  static void Describe(Fields<MedicController>& f);

  void StartRun() override;
  void _Shoot() override;
  void _EndShoot() override;
  void UITouchFireDown() override;
  void UITouchFireUp() override;
  void Fire() override;
  void EndFire();

  // A beam volume deals the hero's damage spread over this many physics steps.
  static constexpr float kStepsPerHit = 15;
};

}  // namespace sk
