/*
 * Runs a bot in Capture The Flag as two coroutines that hand over to each other: Moment walks to
 * target, Attack fights. Once goingToVali is set, Moment asks Choose for an objective on each
 * frame without a fight, and gives way to Attack or to the Engineer's build when an enemy or a
 * ready ultimate turns up. Attack ends through ResumeDecision, which starts Moment again. The two
 * share target, isAttack and the enemies list of FieldOfView. Both stop on death or at match end
 * without starting a successor, so a respawn has to go through Relive.
 */
#include "game/bots/ai_ctf_controller.h"

#include <cstring>

#include "game/bots/ai_run_around.h"
#include "game/bots/bot_movement.h"
#include "game/bots/field_of_view.h"
#include "game/common/types.h"
#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
#include "game/heroes/health_controller.h"
#include "game/match/arena_ctf_controller.h"
#include "game/match/home_ctf_controller.h"
#include "game/match/vali_controller.h"
#include "platform/animation/animator_component.h"
#include "platform/core/world.h"
#include "platform/navigation/nav_scene.h"
#include "platform/physics/physics_scene.h"

namespace sk {

// Set before the shared set-up reads them: an attack distance of 10 gives a stopping distance of 9
// instead of 8.5, and a hero speed of 5 gives the agent 4.75 instead of 4.5.
AICTFController::AICTFController() {
  stoppingFactor_ = 0.9f;
  speedFactor_ = 0.95f;
}

void AICTFController::Describe(Fields<AICTFController>& f) {
  f("agent", &AIController::agent)("isRobot", &AIController::isRobot)("sphereCollider", &AIController::sphereCollider)(
      "botMoment", &AIController::botMoment);
}

bool AICTFController::CanBuild() const {
  return character && character->heroID == kHeroEngineer && character->characterController &&
         character->characterController->canUltimate && engineerCanBuild_;
}

bool AICTFController::Carrying() const {
  return character && character->characterController && character->characterController->isHoldVali;
}

void AICTFController::StartFirstDecision() {
  goingToVali = false;
  // Moment walks to target and picks no objective until goingToVali is set, so the patrol point
  // must be stored first.
  target = patrolPoint_;
  StartDecision(Moment(), "patrol", "battle started");
}

void AICTFController::ResumeDecision(const std::string& reason) {
  if (!goingToVali) {
    StartDecision(Moment(), "patrol", reason);
    return;
  }
  // This choice only supplies the routine name and reason for the trace; Moment chooses again when
  // it runs and takes target from that.
  Objective o = Choose();
  StartDecision(Moment(), o.routine, reason + "; " + o.reason);
}

void AICTFController::Relive() {
  // Set before the base call, which resumes through ResumeDecision: a respawned bot goes straight
  // for the briefcases and skips the first patrol point.
  goingToVali = true;
  AIController::Relive();
}

void AICTFController::UpdateSpeed(float speed) {
  if (agent) agent->SetSpeed(speed * 0.9f);
}

// Which objective the briefcases give now. Reads the state only; Moment acts on it.
AICTFController::Objective AICTFController::Choose() {
  // With no mode, character, briefcase or base, this default goes back with a null target, and
  // Moment keeps the target it has.
  Objective o;
  ArenaCTFController* mode = ArenaCTFController::instan;
  if (!mode || !character) return o;
  // Team 1 uses index 1 and any other value index 0, so e is the opposing side.
  size_t t = character->team == 1 ? 1 : 0, e = 1 - t;
  ValiController* own = mode->valies[t].get();
  ValiController* theirs = mode->valies[e].get();
  HomeCTFController* home = mode->homes[t].get();
  if (!own || !theirs || !home) return o;
  if (Carrying()) {
    o.target = &home->object();
    o.routine = "carry";
    o.reason = "carries the enemy briefcase home";
    return o;
  }
  auto steal = [&](const char* why) {
    o.target = &theirs->object();
    o.routine = "steal";
    o.reason = why;
    o.build = CanBuild();
  };
  const Vec3 me = object().position();
  float d1 = Distance(me, theirs->object().position());
  if (own->state == ValiController::kDropped) {
    steal("own briefcase on the ground");
    // Clears the flag steal() took from CanBuild: no turret is built while the own briefcase lies
    // on the ground.
    o.build = false;
  } else if (own->state == ValiController::kCarried) {
    float d2 = Distance(me, own->object().position());
    // With the enemy briefcase 10 m away and the own one 15 m away, the bot steals; at 15 and 10
    // it chases. If a teammate already holds the enemy briefcase, it chases at either distance.
    if (d1 < d2 && theirs->state != ValiController::kCarried) {
      steal("enemy briefcase nearer than the carrier");
    } else {
      o.target = &own->object();
      o.routine = "chase";
      Character* c = own->hoilder.get();
      o.reason = c ? "enemy " + std::to_string(c->playerID) + " carries the own briefcase"
                   : std::string("the own briefcase is carried");
    }
  } else {
    steal(theirs->state == ValiController::kCarried ? "escorts the teammate who carries the enemy briefcase"
                                                    : "own briefcase at home");
    // Building comes before defending, and an intruder counts only when no farther away than the
    // enemy briefcase: at 8 m against 12 m the bot turns back, at 14 m it goes on.
    if (!o.build)
      if (HealthController* in = home->Intruder(); in && Distance(me, in->object().position()) <= d1) {
        o.target = &in->object();
        o.routine = "defend";
        o.intruder = in;
        o.reason = Who(in) + " in the base";
      }
  }
  return o;
}

Routine AICTFController::Moment() {
  for (;;) {
    if (Dead() || MatchOver()) co_return;
    // Attack returns on death with isAttack still set; clearing it while strafing is on lets
    // BotMovement::Move drive the walking animation again.
    if (aIRunAround && !aIRunAround->idle) isAttack = false;
    if (HealthController* e = LivingEnemy(); e && !Carrying()) {
      // Range excludes its upper bound for integers, so a ready Engineer builds about half the
      // time and otherwise fights.
      if (CanBuild() && world().random().Range(0, 2) == 0) {
        co_await WaitSeconds(world().random().Range(0.0f, 5.0f));
        StartDecision(EngineerUltimate(), "build", Who(e) + " in view, ultimate ready");
        co_return;
      }
      if (agent) {
        // Attack moves only the destination, so the fighting distance is set here. An attack
        // distance of 10 with scale 1 stops the agent at 9, inside the 11 at which Attack starts
        // aiming.
        agent->SetStoppingDistance(character->distanceActtack * 0.9f * Level().standOffScale);
        agent->SetDestination(e->object().position());
      }
      target = &e->object();
      StartDecision(Attack(), "engage", Who(e) + " in view");
      co_return;
    }
    if (!goingToVali) {
      // Moment keeps the stopping distance at 1, so after its first pass the point counts as
      // reached within 2 m.
      if (agent && DistanceToDestination() < agent->stoppingDistance + 1) {
        goingToVali = true;
        Objective o = Choose();
        Enter(o.routine, "first patrol point reached; " + o.reason);
      }
    } else {
      Objective o = Choose();
      if (o.build) {
        StartDecision(EngineerUltimate(), "build", "ultimate ready, no enemy in view");
        co_return;
      }
      if (o.intruder && FieldOfView) {
        // The base saw it: the next step engages it even when the view scan never did.
        if (FieldOfView->enemies.empty())
          FieldOfView->enemies.push_back(o.intruder);
        else
          FieldOfView->enemies[0] = o.intruder;
      }
      if (o.target) target = o.target;
      // Compares the text and reports changes only; calling Enter every frame would flood the
      // trace.
      if (std::strcmp(o.routine, routine().c_str()) != 0) Enter(o.routine, o.reason);
    }
    if (agent) {
      // Undoes the longer distance of a fight, which would halt the bot short of a briefcase.
      agent->SetStoppingDistance(1);
      if (target) agent->SetDestination(target->position());
    }
    MoveInput();
    co_await WaitFrame();
  }
}

Routine AICTFController::Attack() {
  isAttack = true;
  ArenaCTFController* mode = ArenaCTFController::instan;
  size_t t = character && character->team == 1 ? 1 : 0;
  for (;;) {
    if (Dead() || MatchOver()) co_return;
    MoveInput();
    HealthController* e = LivingEnemy();
    // A bot that has just picked the enemy briefcase up takes it home instead of fighting on.
    bool leave = Carrying();
    if (e && !leave) {
      // StartRunAround clears idle, so this starts strafing once per fight rather than every
      // frame.
      if (aIRunAround && aIRunAround->idle) aIRunAround->StartRunAround();
      ValiController* own = mode ? mode->valies[t].get() : nullptr;
      Character* carrier = own && own->state == ValiController::kCarried ? own->hoilder.get() : nullptr;
      HealthController* ch = carrier && !carrier->death ? carrier->healthController.get() : nullptr;
      // The distance is taken to the briefcase, not its holder: 6 m against 9 m to the current
      // enemy switches the fight. The ch != e test keeps the switch from being reported again each
      // frame.
      if (ch && ch != e && FieldOfView &&
          Distance(object().position(), own->object().position()) < Distance(object().position(), e->object().position())) {
        FieldOfView->enemies[0] = ch;
        e = ch;
        target = &e->object();
        Enter("engage", "turns on " + Who(e) + ", the carrier of the own briefcase");
      }
      if (agent) agent->SetDestination(e->object().position());
      if (DistanceToDestination() < character->distanceActtack + 1) AimAtEnemy(e);
      CharacterControllerM* weapon = character->characterController.get();
      if (weapon && weapon->canUltimate) weapon->Ultimate();
      co_await WaitFrame();
      continue;
    }
    // Picking up the briefcase outranks the other reasons; an entry still at the front of the list
    // that LivingEnemy no longer returns is reported as dead.
    std::string why = leave ? "carries the enemy briefcase"
                      : FieldOfView && !FieldOfView->enemies.empty() && FieldOfView->enemies.front()
                          ? Who(FieldOfView->enemies.front().get()) + " is dead"
                          : "no enemy in view";
    if (botMoment && botMoment->aim) botMoment->EndAim();
    if (mode && mode->homes[t] && mode->homes[t]->enemyAttack) mode->homes[t]->ResetCollider();
    isAttack = false;
    // Levels the tilt that BotMovement::Aim wrote, since walking never sets "H".
    if (botMoment && botMoment->animator) botMoment->animator->SetFloat("H", 0);
    // As after a competitive fight: the fighter comes back under its root.
    if (aIRunAround) aIRunAround->StopRunAround();
    // Comes after the clean-up, because it starts the next routine, which must not inherit the
    // fight's state.
    ResumeDecision(why);
    co_return;
  }
}

}  // namespace sk
