#include "game/match/arena_ctf_controller.h"

#include <cmath>

#include "game/bots/ai_ctf_controller.h"
#include "game/camera/camera_controller.h"
#include "game/common/match_events.h"
#include "game/common/types.h"
#include "game/heroes/character.h"
#include "game/heroes/character_movement.h"
#include "game/match/arena_manager.h"
#include "game/match/home_ctf_controller.h"
#include "game/match/match_properties.h"
#include "game/match/vali_controller.h"
#include "game/profile/game_manager_all.h"
#include "platform/ui/ui.h"

namespace sk {

ArenaCTFController* ArenaCTFController::instan = nullptr;

void ArenaCTFController::Describe(Fields<ArenaCTFController>& f) {
  f("direcValies", &ArenaCTFController::direcValies)("aIControllersTeam0", &ArenaCTFController::aIControllersTeam0)(
      "aIControllersTeam1", &ArenaCTFController::aIControllersTeam1)("homes", &ArenaCTFController::homes)(
      "valies", &ArenaCTFController::valies)("valiStates", &ArenaCTFController::valiStates)(
      "statesSprite", &ArenaCTFController::statesSprite)("txtCaptureTeam", &ArenaCTFController::txtCaptureTeam)(
      "playTo", &ArenaCTFController::playTo);
}

void ArenaCTFController::OnCreate() {
  if (instan && instan != this) world().Destroy(&instan->object());
  instan = this;
  world().targetFrameRate = 60;
  hints = {"For mobile optimization, in Capture The Flag mode, when a team steals the Flag once, it will win "
           "immediately.",
           "If the time is up and no team has stolen the flag, the result will be graded according to the normal "
           "score."};
}

void ArenaCTFController::OnBegin() { teamWin = -1; }

void ArenaCTFController::OnDestroyed() {
  if (instan == this) instan = nullptr;
}

void ArenaCTFController::Join(AICTFController* bot, int team) {
  ArenaManager* arena = ArenaManager::instan;
  if (!bot || !arena || arena->heroes.empty()) return;
  bot->object().SetActive(true);
  int i = world().random().Range(0, int(arena->heroes.size()));
  if (arena->heroes[size_t(i)]) bot->CreateCharacter(*arena->heroes[size_t(i)].tmpl, team);
}

void ArenaCTFController::Rename(AICTFController* bot) {
  if (bot && bot->character && GameManagerAll::instan)
    bot->character->SetInfor(GameManagerAll::instan->GetARandomName());
}

void ArenaCTFController::SpawnBot() {
  ArenaManager* arena = ArenaManager::instan;
  if (!arena) return;
  if (arena->playerTeam != 0)
    for (auto& b : aIControllersTeam0) {
      Join(b.get(), 0);
      Rename(b.get());
    }
  arena->SpawnPlayer();
  if (arena->playerCharacter) player = &arena->playerCharacter->object();
  StartRoutine(Joining());
}

Routine ArenaCTFController::Joining() {
  ArenaManager* arena = ArenaManager::instan;
  bool onTeam1 = arena && arena->playerTeam != 0;
  auto& mates = onTeam1 ? aIControllersTeam1 : aIControllersTeam0;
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
  if (ArenaManager::instan) ArenaManager::instan->timeWaitBattle = 10;
}

void ArenaCTFController::StartBattle() {
  for (auto* team : {&aIControllersTeam0, &aIControllersTeam1})
    for (auto& b : *team)
      if (b && b->object().activeInHierarchy()) b->StartBattle();
}

void ArenaCTFController::GetTeamMate() {
  ArenaManager* arena = ArenaManager::instan;
  if (!arena) return;
  auto& mates = arena->playerTeam != 0 ? aIControllersTeam1 : aIControllersTeam0;
  for (auto& b : mates) {
    if (b && b->object().activeInHierarchy() && b->character && !b->character->death) {
      if (arena->cameraController) arena->cameraController->targetLook = &b->object();
      b->cameraOnThis = true;
      return;
    }
  }
  size_t t = arena->playerTeam == 1 ? 1 : 0;
  if (arena->cameraController && homes[t]) arena->cameraController->targetLook = &homes[t]->object();
}

void ArenaCTFController::SetValiState(int team, int state) {
  if (team < 0 || team > 1 || state < 0 || state > 2) return;
  if (auto& img = valiStates[size_t(team)]) img->SetSprite(statesSprite[size_t(state)]);
}

bool ArenaCTFController::OnCaptureDone(int _team, int by) {
  ArenaManager* arena = ArenaManager::instan;
  bool counted = true;
  // A delivery after the final whistle would change a result already shown.
  if (arena && arena->endGame) counted = false;
  float now = float(world().time().time);
  if (now < nextTime) counted = false;
  if (_team < 0 || _team > 1) counted = false;
  if (counted) {
    nextTime = now + kCaptureGuard;
    captureOfTeams[size_t(_team)] += 1;
    if (auto& l = txtCaptureTeam[size_t(_team)]) l->SetText(std::to_string(captureOfTeams[size_t(_team)]));
  }
  if (auto* ev = Events(world()); ev && ev->onCapture) ev->onCapture(_team, by, counted);
  if (counted && captureOfTeams[size_t(_team)] >= playTo) {
    teamWin = _team;
    if (arena) {
      arena->endReason = "capture";
      arena->BeginEndGame();
    }
  }
  return counted;
}

void ArenaCTFController::BeginEndGame() {
  ArenaManager* arena = ArenaManager::instan;
  if (teamWin != -1 && arena && arena->audioSource) {
    int playerTeam = arena->playerCharacter ? arena->playerCharacter->team : arena->playerTeam;
    arena->audioSource->PlayOneShot(teamWin == playerTeam ? arena->victory : arena->lose);
  }
  for (auto* team : {&aIControllersTeam0, &aIControllersTeam1})
    for (auto& b : *team)
      if (b && b->object().activeInHierarchy()) b->EndGame();
  if (MatchProperties::instance)
    for (auto& c : MatchProperties::instance->characters)
      if (c && c->characterMovement) c->characterMovement->EndGame();
}

float ArenaCTFController::ArrowAngle(Vec3 d) { return std::atan2(d.z, d.x) * 57.29578f; }

void ArenaCTFController::OnFrame() {
  SceneObject* p = player.get();
  if (!p) return;
  Vec3 me = p->position();
  for (size_t k = 0; k < 2; ++k) {
    if (!valies[k] || !direcValies[k]) continue;
    Vec3 at = valies[k]->object().position();
    at.y = me.y;
    Vec3 local = p->InverseTransformDirection(at - me);
    direcValies[k]->SetRotation(Quat::Euler(0, 0, ArrowAngle(local)));
  }
}

}  // namespace sk
