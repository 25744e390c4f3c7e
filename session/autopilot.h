// Flies the player's fighter through the HUD's own inputs, as a person would: the joystick
// (SetDirection), the look surface (a drag through RoateCharacterDrag::Aim), the fire button
// (ButtonFireDown / ButtonFireUp) and the ultimate button (_Roll). The pilot is bot-like: it
// patrols the arena's patrol points along the navigation mesh, turns to the nearest visible
// enemy, closes to its hero's attack distance, fires in bursts when its aim is on, and stays out
// of the enemy's base. It reacts, turns and aims no better than a bot does. A whole match then
// exercises the player's first-person path. In Capture The Flag it goes for the enemy briefcase,
// carries it home without stopping to fight, and chases whoever carries its own.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/random.h"
#include "platform/core/ref.h"

namespace sk {

class World;
class Character;
class GUIController;

class Autopilot {
 public:
  Autopilot(World& world, uint64_t seed);
  // Once per frame, before the world advances.
  void Update();

  // Seconds the fire button was held, for the summary and tests.
  double fireSeconds() const { return fireSeconds_; }

 private:
  Character* FindEnemy(Character& me);
  void Patrol(Character& me, GUIController& hud, float dt);
  void Fight(Character& me, GUIController& hud, Character& enemy, float dt);
  void Look(Character& me, GUIController& hud, Vec3 at, float dt);
  void Stick(Character& me, GUIController& hud, Vec3 worldDirection, float amount);
  void Fire(GUIController& hud, bool down);
  void NewGoal(Character& me);
  bool InEnemyBase(const Character& me, Vec3 p) const;
  // Capture The Flag: where the briefcases send the pilot (false: nowhere, it patrols).
  bool Objective(const Character& me, Vec3& at) const;
  void GoTo(Character& me, Vec3 at);

  World& world_;
  Random random_;
  bool firing_ = false;
  double fireSeconds_ = 0;
  Ref<Character> enemy_;
  double nextScan_ = 0;
  double seenAt_ = 0;
  double burstUntil_ = 0, pauseUntil_ = 0;
  float wobblePhase_ = 0;
  Vec3 goal_;
  bool hasGoal_ = false;
  std::vector<Vec3> corners_;
  size_t corner_ = 0;
  double nextPlan_ = 0;
  Vec3 lastPos_;
  double lastMoveCheck_ = 0;
  double strafeUntil_ = 0;
  float strafeSide_ = 1;
  bool homesRead_ = false;
  struct Box {
    int team;
    Vec3 min, max;
  };
  std::vector<Box> homes_;
};

}  // namespace sk
