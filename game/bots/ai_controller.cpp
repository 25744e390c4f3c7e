/*
 * Drives a bot with coroutines, of which decision_ holds the current one. CreateCharacter puts a
 * fighter under the bot's root and starts WaitMatch; StartBattle replaces that with Moment, the
 * patrol, which hands over to SpyMoment when a living enemy comes into view or to EngineerUltimate
 * to build, and both hand back. The agent moves the root, MoveInput passes its direction to
 * botMoment, and AimAtEnemy steers the weapon. Death and EndGame do not stop the decision: the
 * patrol and fight loops leave by their own checks of Dead and MatchOver, and Relive starts the
 * patrol again.
 */
#include "game/bots/ai_controller.h"

#include <algorithm>

#include "game/bots/ai_run_around.h"
#include "game/bots/bot_movement.h"
#include "game/bots/field_of_view.h"
#include "game/common/match_events.h"
#include "game/common/types.h"
#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
#include "game/heroes/character_movement.h"
#include "game/heroes/engineer_controller.h"
#include "game/heroes/engineer_turret_controller.h"
#include "game/heroes/health_controller.h"
#include "game/heroes/scout_controller.h"
#include "game/match/arena_manager.h"
#include "game/profile/game_manager_all.h"
#include "platform/animation/animator_component.h"
#include "platform/core/world.h"
#include "platform/navigation/nav_scene.h"
#include "platform/physics/physics_scene.h"

namespace sk {

void AIController::Describe(Fields<AIController>& f) {
  f("agent", &AIController::agent)("isRobot", &AIController::isRobot)("sphereCollider", &AIController::sphereCollider)(
      "botMoment", &AIController::botMoment);
}

// ---------------------------------------------------------------- reporting

std::string AIController::Who(const HealthController* h) const {
  if (!h || !h->character) return "an enemy";
  // A health whose character sits on its own object is the fighter itself; otherwise it belongs to
  // something that fighter owns. With playerID 3 the answers are "enemy 3" and "the turret of 3".
  if (h->character.get() == h->object().Get<Character>()) return "enemy " + std::to_string(h->character->playerID);
  return "the turret of " + std::to_string(h->character->playerID);
}

void AIController::Enter(const std::string& routine, const std::string& reason) {
  routine_ = routine;
  reason_ = reason;
  if (auto* ev = Events(world()); ev && ev->onBot)
    ev->onBot(character && character->registered ? int(character->playerID) : -1, routine, reason);
}

// One decision routine at a time: the one before is stopped (when it starts its successor
// itself, it ends right after anyway).
void AIController::StartDecision(Routine r, const std::string& routine, const std::string& reason) {
  // The handle is not cleared when a routine ends by itself, so this may be asked to stop one that
  // has already finished.
  if (decision_) StopRoutine(decision_);
  Enter(routine, reason);
  decision_ = StartRoutine(std::move(r));
}

// ---------------------------------------------------------------- helpers

bool AIController::Dead() const { return !character || character->death; }

bool AIController::MatchOver() const { return ArenaManager::instan && ArenaManager::instan->endGame; }

HealthController* AIController::LivingEnemy() const { return FieldOfView ? FieldOfView->LivingEnemy() : nullptr; }

void AIController::MoveInput() {
  input = agent ? agent->velocity() : Vec3{};
  input.y = 0;
  // Only the direction is passed on, not the speed: a velocity of (3, 1, 4) is flattened to (3, 0,
  // 4), of length 5, and arrives as (0.6, 0, 0.8).
  if (botMoment) botMoment->Move(input.Normalized());
}

float AIController::DistanceToDestination() const {
  // Without an agent the distance is 0, which callers read as having arrived.
  return agent ? Distance(object().position(), agent->destination()) : 0.0f;
}

void AIController::SetWaitingPoint() {
  ArenaManager* arena = ArenaManager::instan;
  if (!arena || !agent || !character) return;
  // The cast turns a negative team into a huge index, so the one bound check below refuses it too.
  size_t t = size_t(character->team);
  if (t >= arena->tranformTeams.size() || !arena->tranformTeams[t]) return;
  SceneObject* area = arena->tranformTeams[t].get();
  // The point nearest the bot's root, not a random one: bots that crossed the area to random
  // points walked through each other and through the player standing at its centre.
  SceneObject* nearest = nullptr;
  // At most the first five children count as waiting points, and on a tie the earlier one stays.
  // The distances are taken from defaultPos, which OnBegin sets.
  for (int i = 0; i < std::min(area->childCount(), 5); ++i) {
    SceneObject* p = area->GetChild(i);
    if (!nearest || Distance(p->position(), defaultPos) < Distance(nearest->position(), defaultPos)) nearest = p;
  }
  if (nearest) agent->SetDestination(nearest->position());
}

bool AIController::SetPatrolPoint() {
  if (!path || path->childCount() == 0 || !agent) return false;
  patrolPoint_ = path->GetChild(world().random().Range(0, path->childCount()));
  return agent->SetDestination(patrolPoint_->position());
}

namespace {
constexpr float kChestHeight = 1.1f;  // m above a fighter's feet, where a leading bot aims
}  // namespace

const BotLevel& AIController::Level() const {
  const auto& levels = world().resources().botLevels();
  // With no arena the middle level, 1, applies. Whatever the arena holds is clamped to 0..2, so
  // the table needs at least three entries.
  int l = ArenaManager::instan ? ArenaManager::instan->botDifficulty : 1;
  return levels[size_t(std::clamp(l, 0, 2))];
}

void AIController::AimAtEnemy(HealthController* e) {
  if (!botMoment || !e) return;
  const BotLevel& level = Level();
  const double now = world().time().time;
  const Vec3 at = e->object().position() + Vec3{0, kChestHeight, 0};
  // Meant to be called every frame while the target is held: another target, or a gap of more than
  // 0.1 s, counts as a new sighting, which restarts the reaction time and forgets the measured
  // velocity.
  if (e != sighted_ || now - lastAimCall_ > 0.1) {
    sighted_ = e;
    sightedAt_ = now;
    sightedVelocity_ = {};
  } else if (now > lastAimCall_) {
    // Smoothed over a few frames: a single frame's step is all jitter from the agent.
    Vec3 v = (at - sightedPos_) * float(1.0 / (now - lastAimCall_));
    // A fifth of each new measurement is taken in: for an enemy at a steady 5 m/s the estimate
    // goes 0, 1.0, 1.8, 2.44 and so on. The test above skips a second call at the same time, which
    // would divide by zero.
    sightedVelocity_ = sightedVelocity_ * 0.8f + v * 0.2f;
  }
  lastAimCall_ = now;
  sightedPos_ = at;
  // The weapon gets its aim point even while the bot is still reacting; only the call to Aim at
  // the end is held back.
  if (CharacterControllerM* weapon = character ? character->characterController.get() : nullptr) {
    weapon->aimLead = level.aimLead;
    weapon->hasAimPoint = true;
    weapon->aimPoint = at;
    weapon->aimPointVelocity = sightedVelocity_;
  }
  if (level.reactionSeconds > 0 || level.burstSeconds > 0) {
    // With a reaction of 0.4 s and a burst of 1.5 s, the bot aims from 0.4 s to 1.9 s after the
    // sighting, then lowers its aim for another 0.4 s. With no reaction time a finished burst
    // restarts at once, without a pause.
    double since = now - sightedAt_;
    // A burst over, the bot looks for its target again as if it had just come into view.
    if (level.burstSeconds > 0 && since > level.reactionSeconds + level.burstSeconds) {
      sightedAt_ = now;
      since = 0;
    }
    if (since < level.reactionSeconds) {
      if (botMoment->aim) botMoment->EndAim();
      return;
    }
  }
  botMoment->Aim(&e->object());
}

// ---------------------------------------------------------------- set-up

void AIController::OnBegin() {
  FieldOfView = Get<sk::FieldOfView>();
  if (SceneObject* p = world().FindWithTag("PatrolPath")) path = p;
  defaultPos = object().position();
  if (FieldOfView) {
    // The view takes the team and the fighter once, here, and CreateCharacter does not pass them
    // on, so the fighter has to exist by now for the view to know it.
    FieldOfView->team = character ? character->team : 0;
    FieldOfView->character = character;
    FieldOfView->StartRoutine(FieldOfView->FindTargetsWithDelay(Level().scanSeconds));
  }
}

void AIController::CreateCharacter(const Template& hero, int t) {
  SceneObject* o = world().Instantiate(hero, &object());
  if (!o) return;
  o->SetLocalPosition({});
  o->SetLocalRotation({});
  character = o->Get<Character>();
  if (!character) return;
  character->SetTeam(t);

  // The agent walks the bot: the fighter keeps a plain body collider (seen by the view scans,
  // it blocks the player) and loses its walking capsule.
  CharacterMovement* own = o->Get<CharacterMovement>();
  ColliderComponent* mover = nullptr;
  if (own && own->characterController) mover = own->characterController.get();
  // The walking capsule is switched off below, so a template that names it as the body, or names
  // none, needs a separate collider. It copies the walking capsule's size where there is one.
  if (!character->capsuleCollider || character->capsuleCollider.get() == mover) {
    CapsuleVolume* body = o->Get<CapsuleVolume>();
    if (!body) {
      auto made = std::make_unique<CapsuleVolume>();
      if (own && own->characterController) {
        made->radius = own->characterController->radius;
        made->height = own->characterController->height;
        made->center = own->characterController->center;
      } else {
        made->radius = 0.4f;
        made->height = 1.8f;
        made->center = {0, 0.9f, 0};
      }
      body = static_cast<CapsuleVolume*>(o->AddComponent(std::move(made), true));
    }
    character->capsuleCollider = body;
  }
  character->capsuleCollider->SetEnabled(true);
  if (mover) mover->SetEnabled(false);

  aIRunAround = o->Get<sk::AIRunAround>();
  if (!aIRunAround) {
    auto made = std::make_unique<sk::AIRunAround>();
    // Added switched off and enabled only once its animator is set, so it does not start without
    // one.
    made->SetEnabled(false);
    aIRunAround = static_cast<sk::AIRunAround*>(o->AddComponent(std::move(made), true));
  }
  aIRunAround->animator = own && own->animator ? own->animator.get() : o->Get<AnimatorComponent>();
  aIRunAround->SetEnabled(true);

  // One bot in three wears a helmet made for its hero.
  GameManagerAll* gm = GameManagerAll::instan;
  if (world().random().Range(0, 3) == 0 && gm && gm->allItems && character->characterController) {
    std::vector<const CatalogItem*> helmets;
    for (auto& item : *gm->allItems)
      if (item.ItemClass == "helmet" &&
          std::find(item.Tags.begin(), item.Tags.end(), character->heroName) != item.Tags.end())
        helmets.push_back(&item);
    if (!helmets.empty()) {
      size_t pick = size_t(world().random().Range(0, int(helmets.size())));
      character->characterController->WearHelmet(helmets[pick]->ItemId);
    }
  }

  if (character->characterController) character->characterController->aimSpread = Level().aimSpreadDegrees;
  if (agent) agent->SetStoppingDistance(character->distanceActtack * stoppingFactor_ * Level().standOffScale);
  if (botMoment) botMoment->SetCharacter(character.get());
  if (!isRobot) {
    std::string name = gm ? gm->TakeARandomName() : std::string();
    character->SetInfor(name);
    if (agent && character->characterStat) agent->SetSpeed(character->characterStat->speed * speedFactor_);
  } else {
    // A robot keeps its template's name, but its controller and health still have to start
    // (team, full health), which only the naming does.
    character->SetInfor(character->characterName);
  }
  // Read after the speed above is set: Death puts the agent's speed to 0, and Relive restores it
  // from here.
  if (agent) defaultSpeedAI = agent->speed;
  // The fighter takes its player id at its first frame: the waiting routine reports itself
  // once it has one.
  routine_ = "waiting";
  decision_ = StartRoutine(WaitMatch());
}

// ---------------------------------------------------------------- before the battle

Routine AIController::WaitMatch() {
  co_await WaitSeconds(world().random().Range(1.0f, 2.0f));
  CharacterControllerM* weapon = character ? character->characterController.get() : nullptr;
  if (weapon && weapon->canUltimate) weapon->Ultimate();
  const std::string joined = "joined team " + std::to_string(character ? character->team : 0);
  // About half the bots stand still. For them the routine is over, and StartBattle starts the next
  // one.
  if (world().random().Range(0, 2) == 1) {
    Enter("waiting", joined + ", stands until the battle");
    co_return;
  }
  Enter("waiting", joined + ", walks to its waiting point");
  // Smaller than the 3 that counts as arrived in the loop below, so the agent does not halt just
  // short of that test. StartBattle puts the fighting distance back.
  if (agent) agent->SetStoppingDistance(2);
  SetWaitingPoint();
  for (;;) {
    co_await WaitFrame();
    if ((ArenaManager::instan && ArenaManager::instan->startedGame) || !character) co_return;
    MoveInput();
    if (DistanceToDestination() < 3)
      SetWaitingPoint();
    else if (weapon && weapon->canUltimate)
      weapon->Ultimate();
  }
}

void AIController::StartBattle() {
  if (!character) return;
  if (character->heroID == kHeroScout && agent && !agent->enabled()) {
    if (auto* scout = dynamic_cast<ScoutController*>(character->characterController.get()); scout && scout->gun)
      scout->gun->SetActive(true);
    // Enabled before the calls below that steer the agent. The drumming animation ends here as
    // well, and the gun is shown again.
    agent->SetEnabled(true);
    if (botMoment && botMoment->animator) botMoment->animator->SetBool("Drums", false);
  }
  if (agent) {
    agent->SetStopped(false);
    agent->SetStoppingDistance(character->distanceActtack * stoppingFactor_ * Level().standOffScale);
  }
  SetPatrolPoint();
  // This also stops WaitMatch if it is still walking, so two routines never steer the agent
  // together. The patrol point is set first, so that Moment begins with a destination.
  StartFirstDecision();
  if (character->heroID == kHeroEngineer) StartBuildTimer();
  if (character->characterController) character->characterController->StartBattle();
}

// ---------------------------------------------------------------- the battle

Routine AIController::Moment() {
  for (;;) {
    if (Dead() || MatchOver()) co_return;
    if (aIRunAround && !aIRunAround->idle) isAttack = false;
    if (HealthController* e = LivingEnemy()) {
      if (agent) agent->SetDestination(e->object().position());
      StartDecision(SpyMoment(), "engage", Who(e) + " in view");
      co_return;
    }
    MoveInput();
    // The agent halts at its stopping distance, so arrival is tested with 1 to spare; a tighter
    // test might never be met.
    if (agent && DistanceToDestination() < agent->stoppingDistance + 1) {
      co_await WaitSeconds(world().random().Range(0.2f, 1.0f));
      // The agent may have been switched off or moved during the pause, so it is asked again
      // whether it stands on the mesh.
      if (agent->IsOnMesh()) SetPatrolPoint();
    }
    // Asked again because an enemy may have come into view during the pause. One in range is aimed
    // at straight away, and the next pass hands over to SpyMoment.
    HealthController* e = LivingEnemy();
    if (e && character && Distance(object().position(), e->object().position()) < character->distanceActtack) {
      AimAtEnemy(e);
      co_await WaitFrame();
      continue;
    }
    // Lowering the aim takes a pass of its own, so building starts on a later one, when the bot no
    // longer aims.
    if (botMoment && botMoment->aim) {
      botMoment->EndAim();
    } else if (character && character->heroID == kHeroEngineer && character->characterController &&
               character->characterController->canUltimate && engineerCanBuild_) {
      StartDecision(EngineerUltimate(), "build", "ultimate ready, no enemy in view");
      co_return;
    }
    co_await WaitFrame();
  }
}

Routine AIController::SpyMoment() {
  isAttack = true;
  for (;;) {
    // Dead is also true when there is no character, which is why the lines below use it unchecked;
    // nothing suspends between this test and those uses.
    if (Dead() || MatchOver()) co_return;
    MoveInput();
    if (HealthController* e = LivingEnemy()) {
      if (aIRunAround && aIRunAround->idle) aIRunAround->StartRunAround();
      if (agent) agent->SetDestination(e->object().position());
      // The destination was just set to the enemy, so this is the distance to it. Farther away the
      // bot only closes in.
      if (DistanceToDestination() < character->distanceActtack) AimAtEnemy(e);
      CharacterControllerM* weapon = character->characterController.get();
      if (weapon && weapon->canUltimate) weapon->Ultimate();
      co_await WaitFrame();
      continue;
    }
    // Worked out before the patrol starts: an entry still in the list means that the enemy died,
    // an empty list that it was lost from view.
    std::string why = FieldOfView && !FieldOfView->enemies.empty() && FieldOfView->enemies.front()
                          ? Who(FieldOfView->enemies.front().get()) + " is dead"
                          : "no enemy in view";
    if (botMoment && botMoment->aim) botMoment->EndAim();
    isAttack = false;
    SetPatrolPoint();
    if (botMoment && botMoment->animator) botMoment->animator->SetFloat("H", 0);
    // The fight is over: the fighter comes back under its root instead of strafing on while
    // it patrols (and brushing walls the agent keeps clear of).
    if (aIRunAround) aIRunAround->StopRunAround();
    StartDecision(Moment(), "patrol", why);
    co_return;
  }
}

// A timer still running from before a death would let the Engineer build sooner than 8 seconds
// after its respawn: only the newest one counts.
void AIController::StartBuildTimer() {
  StopBuildTimer();
  buildTimer_ = StartRoutine(WaitCanBuild());
}

void AIController::StopBuildTimer() {
  if (buildTimer_) StopRoutine(buildTimer_);
  buildTimer_ = 0;
}

Routine AIController::WaitCanBuild() {
  co_await WaitSeconds(world().random().Range(8, 15));
  // Stays set until Death or EndGame clears it, so after the first wait of a life further building
  // depends on the ultimate alone.
  engineerCanBuild_ = true;
  buildTimer_ = 0;
}

Routine AIController::EngineerUltimate() {
  auto* engineer = character ? dynamic_cast<EngineerController*>(character->characterController.get()) : nullptr;
  if (!engineer) {
    ResumeDecision("no wrench to build with");
    co_return;
  }
  engineer->Ultimate();
  if (!engineer->turret) {
    if (botMoment) botMoment->EndAim();
    ResumeDecision("no ground for a turret");
    co_return;
  }
  // A Ref of its own, since the turret can be destroyed while this routine waits; the loop tests
  // it before reading it.
  Ref<EngineerTurretController> turret = engineer->turret;
  if (agent) agent->SetDestination(turret->object().position());
  if (botMoment) {
    botMoment->Aim(&turret->object());
    // The loop below does not call MoveInput, so the last walking direction would otherwise stay
    // in force while the bot builds.
    botMoment->Move({});
  }
  for (;;) {
    co_await WaitFrame();
    std::string why;
    if (!turret || turret->death)
      why = "turret destroyed";
    else if (turret->realdy)
      why = "turret ready";
    else if (Dead())
      why = "died while building";
    if (why.empty()) continue;
    if (botMoment) botMoment->EndAim();
    ResumeDecision(why);
    co_return;
  }
}

void AIController::ResumeDecision(const std::string& reason) { StartDecision(Moment(), "patrol", reason); }

void AIController::StartFirstDecision() { StartDecision(Moment(), "patrol", "battle started"); }

// ---------------------------------------------------------------- death, respawn, the end

void AIController::Death() {
  if (cameraOnThis) {
    if (ArenaManager::instan) ArenaManager::instan->GetTeamMate();
    cameraOnThis = false;
  }
  if (agent) {
    agent->SetSpeed(0);
    agent->SetStopped(true);
  }
  if (FieldOfView) FieldOfView->enemies.clear();
  if (sphereCollider) sphereCollider->SetEnabled(false);
  engineerCanBuild_ = false;
  StopBuildTimer();
  if (agent) agent->SetEnabled(false);
  // SpyMoment calls StartRunAround only when this is idle, so the next life's first fight can
  // start it afresh.
  if (aIRunAround) aIRunAround->idle = true;
  Enter("dead", "killed");
}

void AIController::Relive() {
  if (MatchOver()) return;
  if (agent) agent->SetSpeed(defaultSpeedAI);
  // Moved while the agent is still off, so that it is enabled at the respawn point and not where
  // the bot died.
  object().SetPosition(defaultPos);
  // The body comes back whole, under its root.
  if (character) character->object().SetLocalPosition({});
  if (agent) agent->SetEnabled(true);
  ResumeDecision("respawned");
  if (character && character->heroID == kHeroEngineer) StartBuildTimer();
}

void AIController::EndGame() {
  if (FieldOfView) FieldOfView->enemies.clear();
  if (sphereCollider) sphereCollider->SetEnabled(false);
  engineerCanBuild_ = false;
  StopBuildTimer();
  Enter("parked", "match ended");
  // Started outside StartDecision, so it runs beside the last decision, which ends itself once
  // MatchOver is true.
  StartRoutine(WaitAgenNavMesh());
}

Routine AIController::WaitAgenNavMesh() {
  for (;;) {
    // A dead bot's agent is off and stays off: there is nothing left to park.
    if (!agent || !agent->enabled()) co_return;
    // Parking waits for the mesh: a bot that is off it is tried again each frame until it is back
    // on, or until its agent is gone or disabled.
    if (agent->IsOnMesh()) {
      agent->SetSpeed(0);
      agent->SetStopped(true);
      agent->SetEnabled(false);
      co_return;
    }
    co_await WaitFrame();
  }
}

}  // namespace sk
