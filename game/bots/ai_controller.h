// A bot root's brain in the competitive mode: takes a fighter over and decides what it does.
#pragma once

#include "platform/core/content.h"

namespace sk {

class Character;

class AIController : public Component {
 public:
  Ref<Character> character;  // the bot's fighter, a child of this root
  int team = 0;
  bool cameraOnThis = false;

  static void Describe(Fields<AIController>& f) { f("team", &AIController::team); }

  // Copies a hero template as this bot's fighter, on a team, with a nickname.
  virtual void CreateCharacter(const Template& hero, int team);
  virtual void StartBattle() {}
  virtual void EndGame() {}
};

}  // namespace sk
