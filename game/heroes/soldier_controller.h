// Soldier: a gun with a clip and a muzzle flash; the pre-battle pose sings into a microphone.
#pragma once

#include "game/heroes/character_controller_m.h"

namespace sk {

class SoldierController : public CharacterControllerM {
 public:
  ObjRef mic;  // shown during the pose
  ObjRef gun;  // hidden during the pose

  static void Describe(Fields<SoldierController>& f);

  void _Shoot() override;
  void Fire() override;
  void Ultimate() override;
  void Fun() override;
  void ReCanUltimate() override;
};

}  // namespace sk
