/*
 * Gives the arena its competitive rules through the mode hooks that ArenaManager calls. SpawnBot
 * lets the remaining members join only after the first team and the player are in, and a dead
 * player's camera falls back to a base when FollowTeamMate finds nobody to follow.
 */
#include "game/match/arena_competitive_controller.h"

#include "game/camera/camera_controller.h"
#include "game/match/arena_manager.h"
#include "game/match/home_conrtoller.h"

namespace sk {

ArenaCompetitiveController* ArenaCompetitiveController::instan = nullptr;

void ArenaCompetitiveController::Describe(Fields<ArenaCompetitiveController>& f) {
  f("aIControllersTeam0", &ArenaCompetitiveController::aIControllersTeam0)(
      "aIControllersTeam1", &ArenaCompetitiveController::aIControllersTeam1);
}

void ArenaCompetitiveController::OnCreate() {
  if (instan && instan != this) world().Destroy(&instan->object());
  instan = this;
}

void ArenaCompetitiveController::OnDestroyed() {
  if (instan == this) instan = nullptr;
}

void ArenaCompetitiveController::SpawnBot() {
  if (SpawnFirstTeamAndPlayer()) StartRoutine(Joining());
}

void ArenaCompetitiveController::GetTeamMate() {
  ArenaManager* arena = ArenaManager::instan;
  if (!arena || FollowTeamMate()) return;
  size_t gate = arena->playerTeam == 1 ? 1 : 0;
  if (arena->cameraController && gate < arena->homeConrtollers.size() && arena->homeConrtollers[gate])
    arena->cameraController->targetLook = &arena->homeConrtollers[gate]->object();
}

void ArenaCompetitiveController::BeginEndGame() { EndBotsAndFighters(); }

// Grows in a straight line by 20 seconds over a whole match: with base 5, 150 seconds into 300
// gives 5 + 10 = 15. The caller must keep matchLength above zero.
int ArenaCompetitiveController::RespawnDelay(float E, int matchLength, int base) const {
  return int(float(base) + 20.0f * E / float(matchLength));
}

}  // namespace sk
