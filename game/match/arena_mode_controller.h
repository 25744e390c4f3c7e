// What the two mode controllers share: the bot slots of both teams, how they join the match
// (the enemy team at once when the player is on team 1, then the player, then four team-mates
// one by one, then the enemy team when the player is on team 0), how they start and stop with
// the battle, and how a dead player's camera finds a living team-mate.
#pragma once

#include <vector>

#include "game/match/arena_bot.h"
#include "platform/core/content.h"

namespace sk {

class ArenaModeController : public Component {
 public:
  std::vector<Ref<ArenaBot>> aIControllersTeam0;
  std::vector<Ref<ArenaBot>> aIControllersTeam1;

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
