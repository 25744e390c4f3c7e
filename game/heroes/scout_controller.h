// Scout: a fast gun with a clip; the pre-battle pose raps into a microphone.
#pragma once

#include "game/heroes/character_controller_m.h"

namespace sk {

class ScoutController : public CharacterControllerM {
 public:
  ObjRef mic;  // shown during the pose
  ObjRef gun;  // hidden during the pose

  static void Describe(Fields<ScoutController>& f);

  void _Shoot() override;
  void Fire() override;
  void Ultimate() override;
  void Fun() override;
  void ReCanUltimate() override;
};

}  // namespace sk
