// The rules of the competitive team match: the teams join one by one, the bots start and stop
// with the battle, and a dead player's camera follows a living teammate.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "game/common/types.h"
#include "game/match/arena_mode_controller.h"

namespace sk {

class ArenaCompetitiveController : public ArenaModeController {
 public:
  static ArenaCompetitiveController* instan;
  std::array<std::string, 2> hints{
      "When all members of one of the teams die, the match is immediately over",
      "Do not run into the enemy team's home, you will be shot very painfully"};
  // The first match's hint of what wins.
  std::string goalHint = "Goal: outscore the enemy team before the time is up, or down all five at once";

  static void Describe(Fields<ArenaCompetitiveController>& f);
  void OnCreate() override;
  void OnDestroyed() override;

  int Number() const override { return kModeCompetitive; }
  const char* SummaryName() const override { return "competitive"; }
  void SpawnBot() override;
  void GetTeamMate() override;
  void BeginEndGame() override;
  std::string GoalHint() const override { return goalHint; }
  std::array<std::string, 2> RuleHints() const override { return hints; }
  int RespawnDelay(float elapsed, int matchLength, int base) const override;
  bool EndsOnWipeout() const override { return true; }
};

}  // namespace sk
