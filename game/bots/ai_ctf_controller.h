// A bot root's brain in Capture The Flag. It sets up, waits, builds, dies and parks like the
// competitive brain; in the battle it walks to a first patrol point and from then on follows
// its objective: steal the enemy briefcase, carry it home, chase whoever carries its own, and
// defend its base against the intruder the base remembers. In a fight it turns on the carrier
// of its own briefcase when that one is nearer.
//
// The objective is reported to MatchEvents::onBot as the routine "steal", "carry", "chase" or
// "defend" whenever it changes, besides the routines of the competitive brain.
#pragma once

#include "game/bots/ai_controller.h"

namespace sk {

class HealthController;

class AICTFController : public AIController {
 public:
  ObjRef target;             // the current objective: a patrol point, a briefcase, a base or an enemy
  bool goingToVali = false;  // past the first patrol point: the briefcases are the objective

  AICTFController();
  static void Describe(Fields<AICTFController>& f);

  void Relive() override;
  // The carrier's speed changed (briefcase taken or let go): the agent follows.
  void UpdateSpeed(float speed) override;

 protected:
  void ResumeDecision(const std::string& reason) override;
  void StartFirstDecision() override;

 private:
  struct Objective {
    SceneObject* target = nullptr;
    const char* routine = "patrol";
    std::string reason;
    bool build = false;                     // the Engineer builds instead
    HealthController* intruder = nullptr;   // defend the base against it
  };
  Objective Choose();
  bool CanBuild() const;
  bool Carrying() const;
  Routine Moment();
  Routine Attack();
};

}  // namespace sk
