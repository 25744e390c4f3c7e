// A bot slot as the mode controllers see it: the bot's brain (bots/) joins the match through
// this, so the match's rules do not depend on how a bot decides what to do.
#pragma once

#include "platform/core/content.h"

namespace sk {

class Character;

class ArenaBot : public Component {
 public:
  Ref<Character> character;   // the bot's fighter, a child of this root
  bool cameraOnThis = false;  // the dead player's camera follows this bot

  // Copies a hero template as this bot's fighter, on a team, and starts the waiting routine.
  virtual void CreateCharacter(const Template& hero, int team) = 0;
  virtual void StartBattle() = 0;
  virtual void EndGame() = 0;
};

}  // namespace sk
