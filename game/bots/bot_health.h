// The health of a fighter that leaves the match when it dies: it leaves a corpse and a death
// effect, may drop a health pickup, and does not respawn. Which templates carry it is a content
// decision; death by an enemy base still goes through the ordinary death and respawn.
#pragma once

#include "game/heroes/health_controller.h"

namespace sk {

class BotHealth : public HealthController {
 public:
  TemplateRef HealthItem;  // the pickup a dying fighter may drop
  TemplateRef xac;         // the corpse

  static void Describe(Fields<BotHealth>& f);
  void Death(Damage* otherDamage) override;
};

}  // namespace sk
