// Practice targets for the simulator's --target flag: enemy fighters of chosen heroes stood in
// front of the player's spawn, driven by no one. They take hits, die and respawn by the game's
// own rules, so a run can show a shot's whole way: hit, damage, kill, respawn.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sk {

class World;

// Checks the hero ids against the arena's hero list and arranges for the targets to stand in
// place when the battle starts (once every fighter of the match has joined, so they take the
// player ids after the ten of the match and leave the teams' ids alone). False with a message
// on a bad hero id.
bool StartPracticeTargets(World& world, const std::vector<int>& heroes, std::string& error);

// Writes what a victim's screen reads for each death to the trace, as a "killed" event after the
// "death" one ("Killed by Soldier", "Killed by Enemy Home"). Only the player has a screen (its
// line is also traced as the label txtKilled); for a bot or a target this is the record of it.
// `trace` takes each line of the run's trace.
void TraceKillMessages(World& world, std::function<void(const std::string&)> trace);

// Metres in front of the player at its spawn: clear of the team's own base, whose volume would
// hurt an enemy standing in it.
constexpr float kPracticeTargetDistance = 9;
// Metres between targets standing side by side.
constexpr float kPracticeTargetSpacing = 2.5f;

}  // namespace sk
