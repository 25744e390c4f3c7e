/*
 * Fills the arena with bots around the player, then steers them as a group.
 * SpawnFirstTeamAndPlayer has to run before Joining, which brings in the rest with pauses and ends
 * by setting the arena's timeWaitBattle to 10. Starting, stopping and following touch just the
 * bots whose objects are active in the hierarchy, and Join is what switches a bot on.
 */
#include "game/match/arena_mode_controller.h"

#include "game/camera/camera_controller.h"
#include "game/heroes/character.h"
#include "game/heroes/character_movement.h"
#include "game/match/arena_manager.h"
#include "game/match/match_properties.h"
#include "game/profile/game_manager_all.h"

namespace sk {

void ArenaModeController::Join(ArenaBot* bot, int team) {
  ArenaManager* arena = ArenaManager::instan;
  if (!bot || !arena || arena->heroes.empty()) return;
  bot->object().SetActive(true);
  int i = world().random().Range(0, int(arena->heroes.size()));
  // An empty template entry leaves the bot active but gives it no character here, so Rename and
  // FollowTeamMate test character before using it.
  if (arena->heroes[size_t(i)]) bot->CreateCharacter(*arena->heroes[size_t(i)].tmpl, team);
}

void ArenaModeController::Rename(ArenaBot* bot) {
  if (bot && bot->character && GameManagerAll::instan)
    bot->character->SetInfor(GameManagerAll::instan->TakeARandomName());
}

bool ArenaModeController::SpawnFirstTeamAndPlayer() {
  ArenaManager* arena = ArenaManager::instan;
  if (!arena) return false;
  // When the player is on team 0 this loop is skipped, and the enemies come last, at the end of
  // Joining.
  if (arena->playerTeam != 0)
    for (auto& b : aIControllersTeam0) {
      Join(b.get(), 0);
      Rename(b.get());
    }
  arena->SpawnPlayer();
  return true;
}

Routine ArenaModeController::Joining() {
  ArenaManager* arena = ArenaManager::instan;
  bool onTeam1 = arena && arena->playerTeam != 0;
  auto& mates = onTeam1 ? aIControllersTeam1 : aIControllersTeam0;
  // The four waits add up to between 2 and 20 seconds before the last team-mate is in.
  for (int i = 0; i < 4; ++i) {
    co_await WaitSeconds(world().random().Range(0.5f, 5.0f));
    // An arena without bot roots has no one to join; the countdown then runs its full length.
    if (size_t(i) >= mates.size() || !mates[size_t(i)]) co_return;
    Join(mates[size_t(i)].get(), onTeam1 ? 1 : 0);
  }
  if (!onTeam1)
    for (auto& b : aIControllersTeam1) {
      Join(b.get(), 1);
      Rename(b.get());
    }
  // The arena is looked up again because the pointer taken at the top may have gone stale during
  // the waits.
  if (ArenaManager::instan) ArenaManager::instan->timeWaitBattle = 10;
}

void ArenaModeController::StartBattle() {
  for (auto* team : {&aIControllersTeam0, &aIControllersTeam1})
    for (auto& b : *team)
      if (b && b->object().activeInHierarchy()) b->StartBattle();
}

bool ArenaModeController::FollowTeamMate() {
  ArenaManager* arena = ArenaManager::instan;
  if (!arena) return false;
  auto& mates = arena->playerTeam != 0 ? aIControllersTeam1 : aIControllersTeam0;
  for (auto& b : mates) {
    // List order decides who is watched: the first bot that is active and has a living character
    // wins.
    if (b && b->object().activeInHierarchy() && b->character && !b->character->death) {
      if (arena->cameraController) arena->cameraController->targetLook = &b->object();
      b->cameraOnThis = true;
      return true;
    }
  }
  return false;
}

void ArenaModeController::EndBotsAndFighters() {
  for (auto* team : {&aIControllersTeam0, &aIControllersTeam1})
    for (auto& b : *team)
      if (b && b->object().activeInHierarchy()) b->EndGame();
  if (MatchProperties::instance)
    for (auto& c : MatchProperties::instance->characters)
      if (c && c->characterMovement) c->characterMovement->EndGame();
}

}  // namespace sk
