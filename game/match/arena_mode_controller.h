// A game mode as the arena sees it: the operations the arena calls, each mode's controller
// answering them its own way, and what the modes share: the bot slots of both teams, how they
// join the match (the enemy team at once when the player is on team 1, then the player, then
// four team-mates one by one, then the enemy team when the player is on team 0), how they start
// and stop with the battle, and how a dead player's camera finds a living team-mate.
//
// The arena takes the one mode controller of its scene when it starts and asks nothing else
// about the mode; a new mode is one class derived from this and its arena scene.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "game/match/arena_bot.h"
#include "platform/core/content.h"

namespace sk {

class Character;

class ArenaModeController : public Component {
 public:
  std::vector<Ref<ArenaBot>> aIControllersTeam0;
  std::vector<Ref<ArenaBot>> aIControllersTeam1;

  // The mode's number in the profile (its match counter, its match length, its arena scene).
  virtual int Number() const = 0;
  // The mode's name in the simulator's summary.
  virtual const char* SummaryName() const = 0;
  // The player and the bots join the match.
  virtual void SpawnBot() = 0;
  // The dead player's camera finds something to watch.
  virtual void GetTeamMate() = 0;
  // The match has ended: the bots and fighters stop, the mode plays its own ending.
  virtual void BeginEndGame() = 0;
  // The first match's hint of what wins, and the board's two hints.
  virtual std::string GoalHint() const = 0;
  virtual std::array<std::string, 2> RuleHints() const = 0;
  // The respawn delay after E seconds of an L-second match whose delay starts at B.
  virtual int RespawnDelay(float elapsed, int matchLength, int base) const = 0;
  // Whether a team downed all at once ends the match.
  virtual bool EndsOnWipeout() const { return false; }
  // The team the mode itself declared the winner of (a capture), or -1: the score decides.
  virtual int DecidedWinner() const { return -1; }
  // The captures of both teams and the target, for modes that count them; nullptr otherwise.
  virtual const std::array<int, 2>* Captures() const { return nullptr; }
  virtual int PlayTo() const { return 0; }
  // Whether the bots of this mode think with the capture brain.
  virtual bool CaptureBrains() const { return false; }
  // Where `fighter` should head for the mode's objective; false when it has none (fight/patrol).
  virtual bool Objective(const Character& fighter, Vec3& at) const {
    (void)fighter;
    (void)at;
    return false;
  }

  void StartBattle();

 protected:
  // The first team (when the player is on team 1) and the player's fighter; false outside an
  // arena. The caller then starts Joining().
  bool SpawnFirstTeamAndPlayer();
  Routine Joining();
  // Points the dead player's camera at the first living team-mate; false when there is none.
  bool FollowTeamMate();
  // Every bot of the match stops, and so does every fighter's movement.
  void EndBotsAndFighters();

 private:
  void Join(ArenaBot* bot, int team);
  void Rename(ArenaBot* bot);
};

}  // namespace sk
