// Demoman: lobs grenades (bulletPrefap is the grenade template) from a clip.
#pragma once

#include "game/heroes/character_controller_m.h"

namespace sk {

class DemomanController : public CharacterControllerM {
 public:
  static void Describe(Fields<DemomanController>& f) { DescribeBase(f); }
  void _Shoot() override;
  void Fire() override;

 private:
  void Throw(SceneObject* muzzle);
};

}  // namespace sk
