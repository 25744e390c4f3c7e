// What happened in a match, for whoever listens: the simulator's trace and summary, and tests.
// The game only reports; nothing in it depends on a listener being there.
#pragma once

#include <functional>
#include <string>

#include "platform/core/world.h"

namespace sk {

class Character;

class MatchEvents : public Service {
 public:
  std::function<void(const Character&)> onSpawn;
  std::function<void(int attacker, int victim, float amount)> onDamage;
  std::function<void(int victim, int killer)> onDeath;
  std::function<void(int id)> onRespawn;
  std::function<void(const std::string& end, const std::string& result)> onEnd;
  std::function<void(int id, const std::string& routine, const std::string& reason)> onBot;
  // Capture The Flag: a briefcase changed state (team = its owner; state 0 home, 1 carried,
  // 2 dropped; by = the fighter involved, -1 for none; why = pickup, death, timeout, delivery),
  // and a delivery, counted or not.
  std::function<void(int team, int state, int by, const std::string& why)> onBriefcase;
  std::function<void(int team, int by, bool counted)> onCapture;
};

inline MatchEvents* Events(World& w) { return w.service<MatchEvents>(); }

}  // namespace sk
