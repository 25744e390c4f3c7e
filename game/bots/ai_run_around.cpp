#include "game/bots/ai_run_around.h"

#include <cmath>

#include "game/heroes/character.h"
#include "game/heroes/character_movement.h"
#include "platform/animation/animator_component.h"
#include "platform/core/world.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics_scene.h"

namespace sk {

namespace {
constexpr float kHopPush = 430;          // m/s² for one physics step: the hop's take-off
constexpr float kBodyHeight = 1.0f;      // m above the root, where the room test looks
constexpr float kBodyRadius = 0.4f;      // m, the fighter's body beyond its centre
constexpr uint32_t kSolidLayers = 1 | 2;  // world and gates
}  // namespace

void AIRunAround::Describe(Fields<AIRunAround>& f) { f("animator", &AIRunAround::animator); }

void AIRunAround::OnBegin() {
  idle = true;
  target_ = localPos = object().localPosition();
  characterMovement = Get<CharacterMovement>();
  if (characterMovement) {
    groundCheck = characterMovement->groundCheck;
    groundMask = characterMovement->groundMask;
  }
  if (!animator) animator = Get<AnimatorComponent>();
  StartRoutine(HopTimer());
}

bool AIRunAround::Dead() const {
  Character* c = Get<Character>();
  return !c || c->death;
}

void AIRunAround::OnFrame() {
  if (idle) return;
  float dt = world().time().deltaTime;
  Vec3 lp = object().localPosition();
  // Strafing slides along the ground only; the hop owns the height.
  Vec3 flat = MoveTowards({lp.x, 0, lp.z}, {target_.x, 0, target_.z}, speed * dt);
  object().SetLocalPosition({flat.x, lp.y, flat.z});
  if (animator) {
    Vec3 n = target_.Normalized();
    animator->SetFloat("Y", n.z, 0.2f, dt);
    animator->SetFloat("X", n.x, 0.2f, dt);
  }
}

// Room to strafe: the fighter's body at `local` would not stand in a wall or in cover.
bool AIRunAround::RoomFor(Vec3 local) const {
  SceneObject* root = object().parent();
  auto* ps = world().service<PhysicsScene>();
  if (!root || !ps || local.SqrMagnitude() < 1e-6f) return true;
  Vec3 from = root->position() + Vec3{0, kBodyHeight, 0};
  Vec3 dir = root->TransformDirection(local).Normalized();
  return !ps->Raycast(from, dir, local.Magnitude() + kBodyRadius, kSolidLayers);
}

Routine AIRunAround::RunArounds() {
  if (cycleRunning_) co_return;
  cycleRunning_ = true;
  // The cycle ends with the fight (or the fighter); the next fight starts a new one, so a bot
  // never has two cycles picking offsets against each other.
  while (!idle && !Dead()) {
    int i = world().random().Range(0, 4);
    Vec3 t = targetsAround[size_t(i)];
    if (!RoomFor(t)) t = RoomFor(-t) ? -t : localPos;
    target_ = t;
    co_await WaitSeconds(world().random().Range(0.5f, 1.0f));
  }
  cycleRunning_ = false;
}

void AIRunAround::StartRunAround() {
  idle = false;
  if (centring_) {
    StopRoutine(centring_);
    centring_ = 0;
  }
  StartRoutine(RunArounds());
}

void AIRunAround::StopRunAround() {
  if (centring_) StopRoutine(centring_);
  centring_ = StartRoutine(BackToCentre());
}

Routine AIRunAround::BackToCentre() {
  idle = true;
  for (;;) {
    Vec3 lp = object().localPosition();
    Vec3 off{lp.x - localPos.x, 0, lp.z - localPos.z};
    if (off.Magnitude() <= 0.2f) {
      object().SetLocalPosition({localPos.x, lp.y, localPos.z});
      break;
    }
    Vec3 e = Lerp(off, Vec3{}, speed * world().time().deltaTime);
    object().SetLocalPosition({localPos.x + e.x, lp.y, localPos.z + e.z});
    co_await WaitFrame();
  }
  centring_ = 0;
}

Routine AIRunAround::HopTimer() {
  for (;;) {
    co_await WaitSeconds(world().random().Range(2.0f, 12.0f));
    StartJump();
  }
}

void AIRunAround::StartJump() {
  if (isJumping_ || Dead()) return;
  isJumping_ = true;
  isGrounded = false;
  // The push of one physics step, as a force in acceleration mode would give.
  hopVelocity_ = kHopPush * world().time().fixedDeltaTime;
  if (animator) animator->SetBool("Jump", true);
  StartRoutine(Landing());
}

// The fighter has no rigid body of its own: the hop is integrated here, at the physics step,
// under the physics scene's gravity.
void AIRunAround::OnStep() {
  if (!isJumping_) return;
  float dt = world().time().fixedDeltaTime;
  float g = -9.81f;
  if (auto* ps = world().service<PhysicsScene>()) g = ps->raw().Gravity().y;
  hopVelocity_ += g * dt;
  Vec3 lp = object().localPosition();
  lp.y += hopVelocity_ * dt;
  if (lp.y <= localPos.y && hopVelocity_ < 0) {
    // Back at the root's height without the landing test hitting ground (a gap below).
    lp.y = localPos.y;
    object().SetLocalPosition(lp);
    StopJump();
    return;
  }
  object().SetLocalPosition(lp);
}

Routine AIRunAround::Landing() {
  co_await WaitSeconds(0.25);
  for (;;) {
    if (!isJumping_) co_return;
    auto* ps = world().service<PhysicsScene>();
    Vec3 at = groundCheck ? groundCheck->position() : object().position();
    isGrounded = ps && ps->CheckSphere(at, groundDistance, uint32_t(groundMask));
    if (isGrounded) {
      StopJump();
      co_return;
    }
    co_await WaitFrame();
  }
}

void AIRunAround::StopJump() {
  isJumping_ = false;
  hopVelocity_ = 0;
  if (animator) animator->SetBool("Jump", false);
  object().SetLocalPosition(localPos);
}

}  // namespace sk
