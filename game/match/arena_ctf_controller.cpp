/*
 * Runs the capture rules on top of the arena's shared match flow. A delivery enters through
 * OnCaptureDone, which counts it, updates the HUD counter, reports it and, at the target, sets
 * teamWin and asks ArenaManager to end the match. ArenaManager then calls back into BeginEndGame
 * here, so teamWin has to be set by that time. Between those events OnFrame turns the briefcase
 * arrows, and Objective tells each bot where to go from the state of both briefcases.
 */
#include "game/match/arena_ctf_controller.h"

#include <algorithm>
#include <cmath>

#include "game/camera/camera_controller.h"
#include "game/common/match_events.h"
#include "game/common/types.h"
#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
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
  hints = RuleHints();
}

void ArenaCTFController::CheckWiring(std::vector<std::string>& problems) const {
  for (size_t t = 0; t < 2; ++t) {
    if (!homes[t]) problems.push_back("capture mode: homes[" + std::to_string(t) + "] (team " + std::to_string(t) + "'s base) is not set");
    if (!valies[t]) problems.push_back("capture mode: valies[" + std::to_string(t) + "] (team " + std::to_string(t) + "'s briefcase) is not set");
  }
}

std::array<std::string, 2> ArenaCTFController::RuleHints() const {
  if (playTo == 1)
    return {"For mobile optimization, in Capture The Flag mode, when a team steals the Flag once, it will win "
            "immediately.",
            "If the time is up and no team has stolen the flag, the result will be graded according to the normal "
            "score."};
  // The hint must say what this arena plays to: a player told that one capture wins would stop
  // at the first.
  std::string n = std::to_string(playTo);
  return {"In Capture The Flag mode, the first team to steal the Flag " + n + " times wins immediately.",
          "If the time is up before a team has stolen the flag " + n +
              " times, the result will be graded according to the normal score."};
}

void ArenaCTFController::OnBegin() {
  teamWin = -1;
  hints = RuleHints();  // the scene has set playTo by now
}

void ArenaCTFController::OnDestroyed() {
  // A controller that was replaced must not clear the pointer, which may already name its
  // successor.
  if (instan == this) instan = nullptr;
}

void ArenaCTFController::SpawnBot() {
  if (!SpawnFirstTeamAndPlayer()) return;
  ArenaManager* arena = ArenaManager::instan;
  // OnFrame measures the arrows from this object; while it is null they keep their last rotation.
  if (arena->playerCharacter) player = &arena->playerCharacter->object();
  StartRoutine(Joining());
}

void ArenaCTFController::GetTeamMate() {
  ArenaManager* arena = ArenaManager::instan;
  // A living teammate comes first. The player's own base is the target only when FollowTeamMate
  // returns false.
  if (!arena || FollowTeamMate()) return;
  size_t t = arena->playerTeam == 1 ? 1 : 0;
  if (arena->cameraController && homes[t]) arena->cameraController->targetLook = &homes[t]->object();
}

void ArenaCTFController::SetValiState(int team, int state) {
  // Both numbers index fixed arrays, so a team or state outside them is ignored.
  if (team < 0 || team > 1 || state < 0 || state > 2) return;
  if (auto& img = valiStates[size_t(team)]) img->SetSprite(statesSprite[size_t(state)]);
}

std::string ArenaCTFController::GoalHint() const {
  return "Goal: carry the enemy's briefcase to your own stand; the first team to " + std::to_string(playTo) +
         (playTo == 1 ? " capture wins" : " captures wins");
}

bool ArenaCTFController::CanCount(int team) const {
  if (team < 0 || team > 1) return false;
  // A delivery after the final whistle would change a result already shown.
  if (ArenaManager::instan && ArenaManager::instan->endGame) return false;
  // The times start at 0, so a team's first capture has no pause to wait out.
  return float(world().time().time) >= nextTime[size_t(team)];
}

bool ArenaCTFController::OnCaptureDone(int _team, int by) {
  ArenaManager* arena = ArenaManager::instan;
  // The pause keeps one delivery from being counted twice; it is the team's own, so a capture
  // by one team never discards the other's.
  bool counted = CanCount(_team);
  if (counted) {
    // A capture counted at game time 42 makes this team's next one count from 52 on.
    nextTime[size_t(_team)] = float(world().time().time) + kCaptureGuard;
    captureOfTeams[size_t(_team)] += 1;
    if (auto& l = txtCaptureTeam[size_t(_team)]) l->SetText(std::to_string(captureOfTeams[size_t(_team)]));
  }
  // Listeners hear of refused deliveries too, with counted false, and they hear of the winning one
  // before the match ends.
  if (auto* ev = Events(world()); ev && ev->onCapture) ev->onCapture(_team, by, counted);
  if (counted && captureOfTeams[size_t(_team)] >= playTo) {
    // Set before BeginEndGame, which leads back to this class to pick the victory or defeat sound
    // by teamWin.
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
  // With teamWin still -1 the clock ran out, and MatchClock has already played the sound by score;
  // playing one here would double it.
  if (teamWin != -1 && arena && arena->audioSource) {
    int playerTeam = arena->playerCharacter ? arena->playerCharacter->team : arena->playerTeam;
    arena->audioSource->PlayOneShot(teamWin == playerTeam ? arena->victory : arena->lose);
  }
  EndBotsAndFighters();
}

int ArenaCTFController::RespawnDelay(float E, int matchLength, int base) const {
  float L = float(matchLength), B = float(base);
  float third = float(matchLength / 3);  // integer division, as the delay curve is defined
  // Two slopes add up: 10 seconds over the whole match, and 30 per match length once a third has
  // passed. With length 300 and base 5, at 60 seconds it is 5 + 0 + 2 = 7; at 200 it is 5 + 10 +
  // 6.67, cut to 21. The lower clamp keeps the second slope from shortening the delay early on.
  return int(B + 30.0f * std::clamp((E - third) / L, 0.0f, 200.0f) + 10.0f * E / L);
}

// The tests run in order of urgency, and the first that fits wins: a carrier goes home even while
// its own briefcase is being carried off. Returns false, leaving `at` untouched, when a briefcase
// or the base is missing or there is nothing to go for.
bool ArenaCTFController::Objective(const Character& me, Vec3& at) const {
  size_t t = me.team == 1 ? 1 : 0;
  ValiController* own = valies[t].get();
  ValiController* theirs = valies[1 - t].get();
  HomeCTFController* home = homes[t].get();
  if (!own || !theirs || !home) return false;
  CharacterControllerM* weapon = me.characterController.get();
  if (weapon && weapon->isHoldVali) at = home->object().position();
  else if (own->state == ValiController::kCarried) at = own->object().position();
  else if (theirs->state != ValiController::kCarried) at = theirs->object().position();
  else return false;  // a teammate carries theirs and ours is safe: patrol
  return true;
}

// Only x and z count; (1, 0, 1), ahead and to the right, gives 45.
float ArenaCTFController::ArrowAngle(Vec3 d) { return std::atan2(d.z, d.x) * 57.29578f; }

void ArenaCTFController::OnFrame() {
  SceneObject* p = player.get();
  if (!p) return;
  Vec3 me = p->position();
  for (size_t k = 0; k < 2; ++k) {
    if (!valies[k] || !direcValies[k]) continue;
    Vec3 at = valies[k]->object().position();
    // Levelled with the player, so a briefcase on another floor does not tilt the direction before
    // it is turned into the player's frame.
    at.y = me.y;
    Vec3 local = p->InverseTransformDirection(at - me);
    direcValies[k]->SetRotation(Quat::Euler(0, 0, ArrowAngle(local)));
  }
}

}  // namespace sk
