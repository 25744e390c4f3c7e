// Sniper: a slow, hard-hitting gun that never reloads; no pose (its ultimate before the battle
// only shows the third-person view for the cooldown).
#pragma once

#include "game/heroes/character_controller_m.h"

namespace sk {

class SniperController : public CharacterControllerM {
 public:
  static void Describe(Fields<SniperController>& f) { DescribeBase(f); }
  void _Shoot() override;
  void Fire() override;
  void _EndShoot() override { CharacterControllerM::_EndShoot(); }
};

}  // namespace sk
