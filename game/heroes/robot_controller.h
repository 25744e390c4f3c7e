// Robot: projectiles from several guns. A bot's guns each run their own firing animation, whose
// events reach `_Shoot(gunPoint)` through the gun relay; those animations follow the body's
// "Shoot" flag. The player's robot fires from its first-person muzzle at the shot interval.
#pragma once

#include <vector>

#include "game/heroes/character_controller_m.h"

namespace sk {

class RobotController : public CharacterControllerM {
 public:
  static void Describe(Fields<RobotController>& f) { DescribeBase(f); }
  void OnBegin() override;
  void OnFrame() override;

  // One shot from gun `gunPoint` (an index into shootPoints).
  void _Shoot(int gunPoint);
  using CharacterControllerM::_Shoot;
  void Fire() override;

 private:
  std::vector<Ref<AnimatorComponent>> guns_;
};

}  // namespace sk
