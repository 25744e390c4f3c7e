/*
 * Scores flag deliveries and ends the match when a team reaches playTo. A delivery enters through
 * OnCaptureDone, which filters it, counts it, reports it and, on a win, stores the winner before
 * asking ArenaManager to end the match; BeginEndGame then picks the sound from that winner.
 * Separately, OnFrame turns two arrows toward the flags, using the player object that SpawnBot
 * stored.
 */
#include "game/match/arena_ctf_controller.h"

#include <cmath>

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

// -1 means no team has won by captures.
void ArenaCTFController::OnBegin() { teamWin = -1; }

void ArenaCTFController::OnDestroyed() {
  if (instan == this) instan = nullptr;
}

void ArenaCTFController::SpawnBot() {
  if (!SpawnFirstTeamAndPlayer()) return;
  ArenaManager* arena = ArenaManager::instan;
  // OnFrame measures the arrows from this object and does nothing while it is unset.
  if (arena->playerCharacter) player = &arena->playerCharacter->object();
  StartRoutine(Joining());
}

void ArenaCTFController::GetTeamMate() {
  ArenaManager* arena = ArenaManager::instan;
  if (!arena || FollowTeamMate()) return;
  // With no teammate to follow, the camera looks at the player's own home.
  size_t t = arena->playerTeam == 1 ? 1 : 0;
  if (arena->cameraController && homes[t]) arena->cameraController->targetLook = &homes[t]->object();
}

void ArenaCTFController::SetValiState(int team, int state) {
  // Both values index fixed arrays: two teams, three state sprites.
  if (team < 0 || team > 1 || state < 0 || state > 2) return;
  if (auto& img = valiStates[size_t(team)]) img->SetSprite(statesSprite[size_t(state)]);
}

bool ArenaCTFController::OnCaptureDone(int _team, int by) {
  ArenaManager* arena = ArenaManager::instan;
  bool counted = true;
  // A delivery after the final whistle would change a result already shown.
  if (arena && arena->endGame) counted = false;
  float now = float(world().time().time);
  // Deliveries within kCaptureGuard of the last counted one are refused, whichever team makes
  // them. A refused one does not extend the wait.
  if (now < nextTime) counted = false;
  if (_team < 0 || _team > 1) counted = false;
  if (counted) {
    nextTime = now + kCaptureGuard;
    captureOfTeams[size_t(_team)] += 1;
    if (auto& l = txtCaptureTeam[size_t(_team)]) l->SetText(std::to_string(captureOfTeams[size_t(_team)]));
  }
  // Listeners hear of refused deliveries too, and tell them apart by the last argument.
  if (auto* ev = Events(world()); ev && ev->onCapture) ev->onCapture(_team, by, counted);
  if (counted && captureOfTeams[size_t(_team)] >= playTo) {
    // Set before the match is ended, because BeginEndGame reads it to choose between the victory
    // and defeat sounds.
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
  // A match that ends without a capture winner gets no sound from here.
  if (teamWin != -1 && arena && arena->audioSource) {
    // The fighter's own team decides; the arena's setting stands in when there is no fighter.
    int playerTeam = arena->playerCharacter ? arena->playerCharacter->team : arena->playerTeam;
    arena->audioSource->PlayOneShot(teamWin == playerTeam ? arena->victory : arena->lose);
  }
  EndBotsAndFighters();
}

// Angle in degrees on the ground plane, counted from +x toward +z: (1, 0, 0) gives 0, (0, 0, 1)
// gives 90 and (-1, 0, 0) gives 180. The factor converts radians to degrees.
float ArenaCTFController::ArrowAngle(Vec3 d) { return std::atan2(d.z, d.x) * 57.29578f; }

void ArenaCTFController::OnFrame() {
  SceneObject* p = player.get();
  if (!p) return;
  Vec3 me = p->position();
  for (size_t k = 0; k < 2; ++k) {
    if (!valies[k] || !direcValies[k]) continue;
    Vec3 at = valies[k]->object().position();
    // Levelled to the player's height, so a flag above or below does not affect the direction.
    at.y = me.y;
    // Taken into the player's own axes, so the arrow also turns when the player does: a flag
    // straight along the player's local z gives 90 degrees.
    Vec3 local = p->InverseTransformDirection(at - me);
    direcValies[k]->SetRotation(Quat::Euler(0, 0, ArrowAngle(local)));
  }
}

}  // namespace sk
