// The intruder volume of a team's base in Capture The Flag: it remembers the last enemy
// fighter or turret that came in, so that the defending bots go for it even unseen.
#pragma once

#include "platform/core/content.h"

namespace sk {

class ColliderComponent;
class HealthController;

class HomeCTFController : public Component {
 public:
  int team = 0;                        // whose base this is
  Ref<ColliderComponent> boxCollider;  // the base's trigger volume
  Ref<HealthController> enemyAttack;   // the last enemy that came in and is still counted

  static void Describe(Fields<HomeCTFController>& f);
  void OnTriggerBegin(ColliderComponent& other) override;
  void OnTriggerEnd(ColliderComponent& other) override;

  // Forgets the intruder; whoever is still inside is found again at the next physics step.
  void ResetCollider();
  // The remembered intruder while it is alive and visible. A dead or hidden one is forgotten
  // here: its body leaves the volume without an exit, and a defender sent after it would
  // follow it to its respawn point in the other base.
  HealthController* Intruder();
};

}  // namespace sk
