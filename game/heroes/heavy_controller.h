// Heavy: a gun with rotating barrels and no clip; the pre-battle pose sings into a microphone.
#pragma once

#include <vector>

#include "game/heroes/character_controller_m.h"

namespace sk {

class BulletController;

class HeavyController : public CharacterControllerM {
 public:
  ObjRef mic;  // shown during the pose
  ObjRef gun;  // hidden during the pose
  Ref<BulletController> bullet;  // the last projectile fired
  std::vector<ObjRef> shotPointsFPS;  // first-person barrels, fired in turn

  static void Describe(Fields<HeavyController>& f);

  void _Shoot() override;
  void UITouchFireDown() override;
  void UITouchFireUp() override;
  void Fire() override;
  void Ultimate() override;
  void Fun() override;
  void ReCanUltimate() override;
};

}  // namespace sk
