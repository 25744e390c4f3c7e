#include "session/autopilot.h"

#include <algorithm>
#include <cmath>

#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
#include "game/heroes/character_movement.h"
#include "game/heroes/health_controller.h"
#include "game/match/arena_manager.h"
#include "game/match/arena_mode_controller.h"
#include "game/match/gui_controller.h"
#include "game/match/home_conrtoller.h"
#include "game/match/match_properties.h"
#include "platform/core/world.h"
#include "platform/navigation/nav_scene.h"
#include "platform/physics/physics_scene.h"

namespace sk {

namespace {
// The pilot plays like a bot, not like an aim program: it sees what a bot's view scan sees,
// reacts after a moment, turns at a thumb's pace and its aim wanders a little.
constexpr float kSight = 30;          // m, how far the pilot sees
constexpr float kSightCone = 130;     // degrees, full opening in front of it
constexpr double kScanEvery = 0.5;    // s between looks around
constexpr double kReaction = 0.5;     // s from seeing an enemy to the first shot
constexpr float kTurnRate = 200;      // degrees per second, a thumb on the look surface
constexpr float kWobble = 5;          // degrees, how far the aim wanders around the target
constexpr float kFireCone = 6;        // degrees off the target at which the pilot fires
// A thumb fires in bursts: held for a while, lifted for a moment.
constexpr float kBurstMin = 1.0f, kBurstMax = 1.8f;  // s held
constexpr float kPauseMin = 0.4f, kPauseMax = 0.8f;  // s lifted
constexpr float kEyeHeight = 1.6f;    // m
constexpr float kChestHeight = 1.1f;  // m, where it aims
constexpr uint32_t kSolid = 1 | 2;    // world and gates block the view
constexpr float kCornerReach = 0.7f;  // m, a path corner counts as passed

float YawOf(Vec3 d) { return std::atan2(d.x, d.z) * kRad2Deg; }
}  // namespace

Autopilot::Autopilot(World& world, uint64_t seed) : world_(world), random_(seed ^ 0x5eedf00dull) {
  wobblePhase_ = random_.Range(0.0f, 6.28f);
}

bool Autopilot::InEnemyBase(const Character& me, Vec3 p) const {
  for (auto& b : homes_)
    if (b.team != me.team && p.x >= b.min.x && p.x <= b.max.x && p.z >= b.min.z && p.z <= b.max.z) return true;
  return false;
}

void Autopilot::Update() {
  ArenaManager* arena = ArenaManager::instan;
  if (!arena || !arena->playerCharacter || !arena->gUIController) return;
  Character& me = *arena->playerCharacter;
  GUIController& hud = *arena->gUIController;
  float dt = float(world_.time().unscaledDeltaTime > 0 ? world_.time().unscaledDeltaTime : 1.0 / 60);
  double now = world_.time().time;
  if (!homesRead_) {
    homesRead_ = true;
    std::vector<SceneObject*> homes;
    world_.FindAllWithTag("Home", homes);
    for (SceneObject* h : homes)
      if (auto* box = h->Get<BoxVolume>()) {
        auto* gate = h->GetInParent<HomeConrtoller>();
        Vec3 half = box->size * 0.5f + Vec3{1, 0, 1};  // a metre of margin: the gate's mouth
        Vec3 c = h->position() + box->center;
        homes_.push_back({gate ? gate->team : 0, c - half, c + half});
      }
  }
  if (firing_) fireSeconds_ += dt;

  if (me.death || arena->endGame) {
    Fire(hud, false);
    if (hud.moveJoystick) hud.moveJoystick->SetDirection({});
    enemy_.reset();
    hasGoal_ = false;
    return;
  }
  if (!arena->startedGame) {
    // Before the battle a person looks around the base and waits at the gate.
    if (hud.moveJoystick) hud.moveJoystick->SetDirection({});
    return;
  }

  if (now >= nextScan_) {
    nextScan_ = now + kScanEvery;
    Character* seen = FindEnemy(me);
    if (seen != enemy_.get()) seenAt_ = now;
    enemy_ = seen;
  }
  Character* enemy = enemy_.get();
  if (enemy && (enemy->death || (enemy->healthController && enemy->healthController->hided))) enemy = nullptr;

  CharacterControllerM* weapon = me.characterController.get();
  if (weapon && weapon->canUltimate && me.hasUltimate && enemy) hud._Roll();

  // A carrier runs for home; the others fight what they meet on the way to the briefcases.
  bool carrying = weapon && weapon->isHoldVali;
  if (enemy && !carrying)
    Fight(me, hud, *enemy, dt);
  else
    Patrol(me, hud, dt);
}

bool Autopilot::Objective(const Character& me, Vec3& at) const {
  const ArenaModeController* mode = ArenaManager::instan ? ArenaManager::instan->Mode() : nullptr;
  return mode && mode->Objective(me, at);
}

void Autopilot::GoTo(Character& me, Vec3 at) {
  auto* nav = world_.service<NavigationService>();
  if (!nav || !nav->mesh()) return;
  NavPath np = nav->mesh()->FindPath(me.object().position(), at);
  if (np.status == NavPathStatus::kNone || np.corners.size() < 2) return;
  goal_ = at;
  corners_ = np.corners;
  corner_ = 1;
  hasGoal_ = true;
}

Character* Autopilot::FindEnemy(Character& me) {
  MatchProperties* stats = MatchProperties::instance;
  auto* ps = world_.service<PhysicsScene>();
  if (!stats || !ps) return nullptr;
  Vec3 eye = me.object().position() + Vec3{0, kEyeHeight, 0};
  Vec3 fwd = me.object().forward();
  Character* best = nullptr;
  float bestDist = kSight;
  for (auto& ref : stats->characters) {
    Character* c = ref.get();
    if (!c || c == &me || c->team == me.team || c->death) continue;
    if (c->healthController && c->healthController->hided) continue;
    Vec3 at = c->object().position() + Vec3{0, kChestHeight, 0};
    Vec3 d = at - eye;
    float dist = d.Magnitude();
    if (dist >= bestDist) continue;
    // Whoever it is already fighting stays in view all around; others only in front.
    if (c != enemy_.get() && Angle(Vec3{fwd.x, 0, fwd.z}, Vec3{d.x, 0, d.z}) > kSightCone / 2) continue;
    if (ps->Raycast(eye, d.Normalized(), dist, kSolid)) continue;
    best = c;
    bestDist = dist;
  }
  return best;
}

void Autopilot::Fire(GUIController& hud, bool down) {
  if (down == firing_) return;
  firing_ = down;
  if (down)
    hud.ButtonFireDown();
  else
    hud.ButtonFireUp();
}

void Autopilot::Look(Character& me, GUIController& hud, Vec3 at, float dt) {
  CharacterMovement* mv = me.characterMovement.get();
  if (!mv || !hud.roateCharacter || mv->rotationSpeed == 0) return;
  Vec3 eye = me.object().position() + Vec3{0, kEyeHeight, 0};
  Vec3 d = at - eye;
  float yaw = DeltaAngle(mv->amountX, YawOf(d));
  float step = kTurnRate * dt;
  yaw = std::clamp(yaw, -step, step);
  // A positive pitch looks down.
  float pitch = -std::atan2(d.y, std::hypot(d.x, d.z)) * kRad2Deg;
  float dp = std::clamp(pitch - mv->amountY, -step, step);
  PointerEvent e;
  e.delta = {yaw / mv->rotationSpeed, -dp / mv->rotationSpeed};
  hud.roateCharacter->Aim(e);
}

void Autopilot::Stick(Character& me, GUIController& hud, Vec3 dir, float amount) {
  if (!hud.moveJoystick) return;
  dir.y = 0;
  if (dir.SqrMagnitude() < 1e-6f || amount <= 0) {
    hud.moveJoystick->SetDirection({});
    return;
  }
  dir = dir.Normalized();
  // Never a step into the enemy's base: its volume hurts every physics step.
  if (InEnemyBase(me, me.object().position() + dir * 1.5f)) {
    hud.moveJoystick->SetDirection({});
    hasGoal_ = false;
    return;
  }
  Vec3 local = me.object().InverseTransformDirection(dir);
  Vec2 v{local.x, local.z};
  float m = v.Magnitude();
  if (m > 1e-6f) v = v * (std::min(amount, 1.0f) / m);
  hud.moveJoystick->SetDirection(v);
}

void Autopilot::NewGoal(Character& me) {
  hasGoal_ = false;
  corners_.clear();
  corner_ = 0;
  SceneObject* path = world_.FindWithTag("PatrolPath");
  auto* nav = world_.service<NavigationService>();
  if (!path || path->childCount() == 0 || !nav || !nav->mesh()) return;
  for (int tries = 0; tries < 8 && !hasGoal_; ++tries) {
    Vec3 p = path->GetChild(random_.Range(0, path->childCount()))->position();
    if (Distance(p, me.object().position()) < 6 || InEnemyBase(me, p)) continue;
    NavPath np = nav->mesh()->FindPath(me.object().position(), p);
    if (np.status == NavPathStatus::kNone || np.corners.size() < 2) continue;
    goal_ = p;
    corners_ = np.corners;
    corner_ = 1;
    hasGoal_ = true;
  }
}

void Autopilot::Patrol(Character& me, GUIController& hud, float dt) {
  Fire(hud, false);
  double now = world_.time().time;
  Vec3 pos = me.object().position();
  // Stuck on something: a new goal, and a hop over whatever it was.
  if (now >= lastMoveCheck_ + 2) {
    if (hasGoal_ && Distance(pos, lastPos_) < 0.5f) {
      hud.Jump();
      hasGoal_ = false;
    }
    lastPos_ = pos;
    lastMoveCheck_ = now;
  }
  Vec3 objective;
  if (Objective(me, objective)) {
    // A briefcase moves with its carrier: the way is planned again once it has moved on.
    if (!hasGoal_ || Distance(goal_, objective) > 2 || now >= nextPlan_) {
      GoTo(me, objective);
      nextPlan_ = now + 1;
    }
    // Standing on the goal is where the pick-up and the delivery happen: walk onto it.
    if (hasGoal_ && Distance(pos, goal_) < 0.5f) {
      Stick(me, hud, {}, 0);
      return;
    }
  } else if (!hasGoal_ || Distance(pos, goal_) < 2 || now >= nextPlan_) {
    if (!hasGoal_ || Distance(pos, goal_) < 2) NewGoal(me);
    else {
      // Replan now and then: the way may have been pushed off by the others.
      auto* nav = world_.service<NavigationService>();
      NavPath np = nav && nav->mesh() ? nav->mesh()->FindPath(pos, goal_) : NavPath{};
      if (np.corners.size() >= 2) corners_ = np.corners, corner_ = 1;
    }
    nextPlan_ = now + 3;
  }
  if (!hasGoal_ || corner_ >= corners_.size()) {
    Stick(me, hud, {}, 0);
    return;
  }
  auto passed = [&](Vec3 c) { return std::hypot(c.x - pos.x, c.z - pos.z) < kCornerReach; };
  while (corner_ + 1 < corners_.size() && passed(corners_[corner_])) ++corner_;
  Vec3 next = corners_[corner_];
  Vec3 d = next - pos;
  Look(me, hud, next + Vec3{0, kEyeHeight, 0}, dt);
  // Walk where it looks; slow down while the turn is large.
  float off = std::fabs(DeltaAngle(me.characterMovement ? me.characterMovement->amountX : 0, YawOf(d)));
  Stick(me, hud, d, off > 70 ? 0.3f : 1.0f);
}

void Autopilot::Fight(Character& me, GUIController& hud, Character& enemy, float dt) {
  double now = world_.time().time;
  Vec3 pos = me.object().position();
  Vec3 d = enemy.object().position() - pos;
  float dist = Vec3{d.x, 0, d.z}.Magnitude();
  // The aim wanders around the chest: sideways by up to kWobble degrees, slowly.
  float wobble = kWobble * std::sin(float(now) * 2.3f + wobblePhase_) * kDeg2Rad;
  Vec3 side0 = Cross(Vec3::Up(), Vec3{d.x, 0, d.z}.Normalized());
  Vec3 at = enemy.object().position() + Vec3{0, kChestHeight, 0} + side0 * (dist * std::tan(wobble));
  Look(me, hud, at, dt);
  float reach = std::max(me.distanceActtack, 2.0f);
  CharacterMovement* mv = me.characterMovement.get();
  float off = mv ? std::fabs(DeltaAngle(mv->amountX, YawOf(d))) : 0;
  bool want = now - seenAt_ >= kReaction && off < kFireCone && dist < reach * 1.05f;
  if (want && !firing_ && now < pauseUntil_) want = false;
  if (want && !firing_) burstUntil_ = now + random_.Range(kBurstMin, kBurstMax);
  if (firing_ && now >= burstUntil_) {
    want = false;
    pauseUntil_ = now + random_.Range(kPauseMin, kPauseMax);
  }
  Fire(hud, want);
  if (now >= strafeUntil_) {
    strafeUntil_ = now + random_.Range(0.6f, 1.4f);
    strafeSide_ = random_.Range(0, 2) == 0 ? -1.0f : 1.0f;
  }
  Vec3 side = Cross(Vec3::Up(), d.Normalized()) * strafeSide_;
  Vec3 move = side * 0.6f;
  if (dist > reach * 0.8f) move += d.Normalized();             // close in
  else if (dist < reach * 0.4f && reach > 6) move -= d.Normalized() * 0.5f;  // keep the gun's distance
  Stick(me, hud, move, 1.0f);
  hasGoal_ = false;
}

}  // namespace sk
