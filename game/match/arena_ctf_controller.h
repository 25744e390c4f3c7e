// The rules of Capture The Flag: the teams join as in the competitive mode but with
// capture-mode bot brains; a team scores by carrying the other team's briefcase into its own
// base, and the first to reach the target wins at once. After a counted capture that team's
// next capture waits a pause out; the other team's never does. The HUD shows where both
// briefcases are.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "game/common/types.h"
#include "game/match/arena_mode_controller.h"

namespace sk {

class HomeCTFController;
class ValiController;
class Image;
class Label;

class ArenaCTFController : public ArenaModeController {
 public:
  static ArenaCTFController* instan;
  std::array<ObjRef, 2> direcValies;  // HUD arrows: element k points towards briefcase k
  std::array<Ref<HomeCTFController>, 2> homes;  // each team's intruder volume
  std::array<Ref<ValiController>, 2> valies;    // each team's briefcase
  int teamWin = -1;
  std::array<Ref<Image>, 2> valiStates;             // HUD icon of each team's briefcase
  std::array<const Sprite*, 3> statesSprite{};       // at home, carried, dropped
  std::array<Ref<Label>, 2> txtCaptureTeam;          // HUD capture counters
  std::array<std::string, 2> hints;
  int playTo = 2;  // captures needed to win
  std::array<int, 2> captureOfTeams{0, 0};

  // Seconds of game time after a team's counted capture before that team's next one counts.
  static constexpr float kCaptureGuard = 10;

  static void Describe(Fields<ArenaCTFController>& f);
  void OnCreate() override;
  // Both teams' briefcases and bases must be wired: without them no capture can count.
  void CheckWiring(std::vector<std::string>& problems) const override;
  void OnBegin() override;
  void OnFrame() override;
  void OnDestroyed() override;

  int Number() const override { return kModeCaptureTheFlag; }
  const char* SummaryName() const override { return "ctf"; }
  void SpawnBot() override;
  void GetTeamMate() override;
  void SetValiState(int team, int state);
  // Whether a delivery by `team` would count now: the match is on and the team's pause is over.
  // The delivery volume asks first and leaves the briefcase with its carrier until it can.
  bool CanCount(int team) const;
  // Counts a delivery for `_team` (by = the carrier's id, for the record). True when counted.
  bool OnCaptureDone(int _team, int by = -1);
  // The board's hints, stating this arena's target.
  std::array<std::string, 2> RuleHints() const override;
  // The first match's hint of what wins, with this arena's target.
  std::string GoalHint() const override;
  void BeginEndGame() override;
  // The delay grows from a third of the match on, faster than in the competitive mode.
  int RespawnDelay(float elapsed, int matchLength, int base) const override;
  int DecidedWinner() const override { return teamWin; }
  const std::array<int, 2>* Captures() const override { return &captureOfTeams; }
  int PlayTo() const override { return playTo; }
  bool CaptureBrains() const override { return true; }
  // A carrier heads home; the others go for a carried own briefcase, else for the enemy's.
  bool Objective(const Character& fighter, Vec3& at) const override;

  // The arrow angle in degrees for a direction in the player's own frame: 0 right, 90 ahead.
  static float ArrowAngle(Vec3 localDirection);

 private:
  ObjRef player;
  // By team: the earliest game time at which its next capture counts. One clock per team, so
  // that one team's capture never throws away the other's delivery.
  std::array<float, 2> nextTime{0, 0};
};

}  // namespace sk
