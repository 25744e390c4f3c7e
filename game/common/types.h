// Numbers and names shared by every part of the game.
#pragma once

#include <cstdint>

namespace sk {

// The game's modes by the number the profile keeps them under (the match counter, the match
// length, the arena scene = number + 1); the one place a mode's number is written. What a mode
// does is its controller's (game/match/arena_mode_controller.h), never a test of this number.
constexpr int kModeCompetitive = 0;
constexpr int kModeCaptureTheFlag = 1;
constexpr int kModeCount = 2;

// Player ids 0..4 are team 0 and 5..9 team 1; this killer id stands for the enemy base and
// credits no kill.
constexpr int kEnemyBaseKillerId = 15;
constexpr int kFightersPerTeam = 5;
constexpr int kFightersPerMatch = 10;

// Hero ids with a fixed meaning.
constexpr int kHeroMedic = 5;
constexpr int kHeroEngineer = 6;
constexpr int kHeroScout = 7;

// Damage types: 3 sets the victim alight on every hit, 1 leaves a killed body burning.
constexpr uint16_t kDamageTypeBurnOnHit = 3;
constexpr uint16_t kDamageTypeBurnOnKill = 1;

inline int EnemyTeamOf(int team) { return team == 0 ? 1 : 0; }

}  // namespace sk
