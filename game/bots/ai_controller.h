// A bot root's brain in the competitive mode: it makes the bot's fighter from a hero template,
// walks it to its waiting point (or lets it stand) until the battle, then patrols, engages what the
// view scan reports, builds turrets (Engineer), stops at death and resumes at respawn, and
// parks at the end of the match.
//
// One decision routine runs at a time (waiting, patrol, engage, build); each ends by starting
// the next. Every change of routine is reported to MatchEvents::onBot with the bot's player id
// and the reason, so a stuck or oscillating bot can be found by reading the trace.
#pragma once

#include <string>

#include "game/match/arena_bot.h"
#include "platform/core/content.h"

namespace sk {

class Character;
class NavAgent;
class SphereVolume;
class BotMovement;
class FieldOfView;
class AIRunAround;
class HealthController;

class AIController : public ArenaBot {
 public:
  Ref<NavAgent> agent;
  float defaultSpeedAI = 0;  // m/s, the agent's speed after set-up, restored at respawn
  bool isRobot = false;      // keeps the template's name and agent speed
  Ref<SphereVolume> sphereCollider;
  Ref<BotMovement> botMoment;
  bool isAttack = false;      // in the engage routine; BotMovement::Move reads it

  static void Describe(Fields<AIController>& f);
  void OnBegin() override;

  void CreateCharacter(const Template& hero, int team) override;
  void StartBattle() override;
  void EndGame() override;
  void Death();
  virtual void Relive();
  // The fighter's walking speed changed; a brain whose agent must keep pace follows it.
  virtual void UpdateSpeed(float) {}

  // The decision routine running now: "waiting", "patrol", "engage", "build", "dead", "parked"
  // (empty before set-up); the reason it was entered.
  const std::string& routine() const { return routine_; }
  const std::string& reason() const { return reason_; }
  bool engineerCanBuild() const { return engineerCanBuild_; }
  Vec3 defaultPosition() const { return defaultPos; }

 protected:
  // What the capture brain changes in the set-up: the stopping distance and the agent's speed
  // as fractions of the hero's attack distance and speed.
  float stoppingFactor_ = 0.85f;
  float speedFactor_ = 0.9f;
  // The routine the bot goes back to after a fight, a build or a respawn: patrol here, the
  // objective in the capture mode.
  virtual void ResumeDecision(const std::string& reason);
  // The first routine of the battle, once the first patrol point is chosen.
  virtual void StartFirstDecision();

  // The level of the bots in this match (Normal outside an arena).
  const BotLevel& Level() const;
  // Aims at an enemy in a fight, once the level's reaction time has passed since it came into
  // view (a fight that pauses for longer than a frame or two starts the wait again).
  void AimAtEnemy(HealthController* e);

  Routine WaitMatch();
  Routine Moment();
  Routine SpyMoment();
  Routine EngineerUltimate();
  Routine WaitCanBuild();
  Routine WaitAgenNavMesh();

  void StartBuildTimer();
  void StopBuildTimer();
  void Enter(const std::string& routine, const std::string& reason);
  void StartDecision(Routine r, const std::string& routine, const std::string& reason);
  void MoveInput();
  void SetWaitingPoint();
  bool SetPatrolPoint();
  float DistanceToDestination() const;
  bool Dead() const;
  bool MatchOver() const;
  HealthController* LivingEnemy() const;
  std::string Who(const HealthController* h) const;

  ObjRef path;  // the scene object tagged "PatrolPath"; its children are the patrol points
  ObjRef patrolPoint_;  // the point SetPatrolPoint chose last
  Vec3 input;   // the last movement input: the agent's horizontal velocity
  Vec3 defaultPos;
  Ref<sk::FieldOfView> FieldOfView;
  bool engineerCanBuild_ = false;
  Ref<sk::AIRunAround> aIRunAround;
  std::string routine_, reason_;
  RoutineId decision_ = 0;
  RoutineId buildTimer_ = 0;
  const HealthController* sighted_ = nullptr;
  double sightedAt_ = 0, lastAimCall_ = -1;
  Vec3 sightedPos_, sightedVelocity_;
};

}  // namespace sk
