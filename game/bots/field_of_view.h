// A bot's view scan: once a second it looks around the bot root for the first enemy (fighter
// or turret) inside its view cone with a clear line of sight, which the brain then chases.
#pragma once

#include <vector>

#include "platform/core/content.h"

namespace sk {

class Character;
class HealthController;

class FieldOfView : public Component {
 public:
  float viewRadius = 25;      // metres
  float viewAngle = 140;      // degrees, full opening of the cone around the root's forward
  int targetMask = 1 << 8;    // layers of the candidates: fighters' bodies (and turrets)
  int obstacleMask = 1 | 2;   // layers that block the line of sight: world and gates
  // The visible enemy: at most one entry after a scan, empty while the bot is dead.
  std::vector<Ref<HealthController>> enemies;
  int team = 0;
  Ref<Character> character;

  static void Describe(Fields<FieldOfView>& f);

  // Scans every `delay` seconds for ever, the first scan one delay after the start.
  Routine FindTargetsWithDelay(float delay);
  // One scan now.
  void FindVisibleTargets();
  // The first listed enemy when it is still alive, else nullptr.
  HealthController* LivingEnemy() const;
};

}  // namespace sk
