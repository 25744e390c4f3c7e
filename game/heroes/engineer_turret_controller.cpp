/*
 * Turns the turret's head towards an enemy inside its trigger sphere and switches the gun
 * animation on and off; _Shoot sends out one projectile per call. The trigger callbacks fill the
 * enemies list, and the Scan routine, started by OnBegin, reads only its first entry.
 * ResetCollider empties the list and reopens the sphere, so the list is rebuilt from what is
 * inside at that time.
 */
#include "game/heroes/engineer_turret_controller.h"

#include <cmath>

#include "game/heroes/bullet_controller.h"
#include "game/heroes/character.h"
#include "game/heroes/health_controller.h"
#include "game/heroes/shot_pool.h"
#include "game/heroes/turret_health_controller.h"
#include "platform/animation/animator_component.h"
#include "platform/core/world.h"
#include "platform/physics/physics_scene.h"

namespace sk {

void EngineerTurretController::Describe(Fields<EngineerTurretController>& f) {
  f("topTurret", &EngineerTurretController::topTurret)("speedRotate", &EngineerTurretController::speedRotate, Span{0, 3600})(
      "sphereCollider", &EngineerTurretController::sphereCollider)(
      "gunAnimator", &EngineerTurretController::gunAnimator)("shootPoint", &EngineerTurretController::shootPoint)(
      "bulletPrefap", &EngineerTurretController::bulletPrefap)("damage", &EngineerTurretController::damage, Span{0, 10000})(
      "turretHealthController", &EngineerTurretController::turretHealthController)(
      "audioSource", &EngineerTurretController::audioSource)("shootSound", &EngineerTurretController::shootSound);
}

void EngineerTurretController::OnCreate() {
  if (!turretHealthController) turretHealthController = Get<TurretHealthController>();
  if (!sphereCollider) sphereCollider = Get<SphereVolume>();
  if (!audioSource) audioSource = Get<AudioSourceComponent>();
}

Vec3 EngineerTurretController::HeadPosition() const {
  return topTurret ? topTurret->position() : object().position();
}

Quat EngineerTurretController::LookFromHead(Vec3 at) const {
  Vec3 d = at - HeadPosition();
  Vec3 up = topTurret ? topTurret->up() : Vec3::Up();
  // A point practically at the head gives no direction, so the current goal is kept.
  return d.Magnitude() > 1e-5f ? Quat::LookRotation(d, up) : targetRotate;
}

// Runs the first time the brain is switched on: when the turret is completed.
void EngineerTurretController::OnBegin() {
  Vec3 head = HeadPosition();
  SceneObject* h = topTurret ? topTurret.get() : &object();
  // The four idle points lie one unit ahead, right, behind and left of the head's starting pose,
  // and stay fixed as the head turns.
  targetLookArows = {head + h->forward(), head + h->right(), head - h->forward(), head - h->right()};
  defaultSpeedRota = speedRotate;
  target = targetLookArows[3];
  targetRotate = LookFromHead(target);
  ResetCollider();
  StartRoutine(Scan());
}

bool EngineerTurretController::Eligible(const HealthController* h) const {
  // The owner's team comes first, then the turret health's; with neither it is -1.
  int owner = character ? character->team : (turretHealthController ? turretHealthController->team : -1);
  return h && h->team != owner && !h->death && !h->hided;
}

void EngineerTurretController::OnTriggerBegin(ColliderComponent& other) {
  const SceneObject& o = other.object();
  if (!o.CompareTag("Player") && !o.CompareTag("Turret")) return;
  HealthController* h = o.GetInParent<HealthController>();
  // Eligibility is judged on entry only; afterwards Scan checks just for death.
  if (Eligible(h)) enemies.push_back(h);
}

void EngineerTurretController::OnTriggerEnd(ColliderComponent& other) {
  const SceneObject& o = other.object();
  // One collider leaving, even a teammate's, rebuilds the whole list instead of removing a single
  // entry.
  if (o.CompareTag("Player") || o.CompareTag("Turret")) ResetCollider();
}

void EngineerTurretController::ResetCollider() {
  if (sphereCollider) sphereCollider->SetEnabled(false);
  // Cleared while the sphere is off, so entries reported after it reopens are not lost.
  enemies.clear();
  if (sphereCollider) sphereCollider->SetEnabled(true);
}

Routine EngineerTurretController::Scan() {
  while (true) {
    // The fighters stand still once the match has ended; so does the gun.
    if (death || HealthController::MatchOver()) {
      // The routine ends for good here, since only OnBegin starts it.
      if (gunAnimator) gunAnimator->SetBool("Shoot", false);
      shooting = false;
      co_return;
    }
    if (topTurret)
      topTurret->SetRotation(
          Quat::RotateTowards(topTurret->rotation(), targetRotate, speedRotate * world().time().deltaTime));
    HealthController* first = enemies.empty() ? nullptr : enemies[0].get();
    bool alive = first && !first->death;
    if (alive) {
      Vec3 p = first->object().position();
      // Aiming at the head's own height keeps the gun level whatever the enemy's height.
      target = {p.x, HeadPosition().y, p.z};
      targetRotate = LookFromHead(target);
      // Computed from the saved default, so repeated passes don't compound: 60 becomes 180 and
      // stays there.
      speedRotate = 3 * defaultSpeedRota;
    }
    float headYaw = topTurret ? topTurret->euler().y : object().euler().y;
    // Only yaw counts, and DeltaAngle wraps, so 359 and 1 are 2 degrees apart. A gun already
    // shooting keeps shooting while the head catches up.
    if (std::fabs(DeltaAngle(headYaw, targetRotate.EulerAngles().y)) >= kAimedDegrees) {
      co_await WaitFrame();
      continue;
    }
    if (alive) {
      if (!shooting) {
        shooting = true;
        if (gunAnimator) gunAnimator->SetBool("Shoot", true);
      }
      co_await WaitFrame();
      continue;
    }
    // The target has died or left the list: the normal turning speed returns and the sphere is
    // read afresh.
    if (shooting) {
      shooting = false;
      speedRotate = defaultSpeedRota;
      if (gunAnimator) gunAnimator->SetBool("Shoot", false);
      ResetCollider();
      co_await WaitFrame();
      continue;
    }
    // Idle: look at another of the four points for a moment.
    Vec3 next = target;
    // Redraws until the point differs from the current one, giving up after 64 draws so that the
    // loop always ends.
    for (int guard = 0; guard < 64 && Distance(next, target) < 1e-4f; ++guard)
      next = targetLookArows[size_t(world().random().Range(0, 4))];
    target = next;
    targetRotate = LookFromHead(target);
    stopTime = world().random().Range(1.0f, 2.0f);
    // The loop sleeps here, so an enemy entering meanwhile is engaged only after the 1 to 2 s
    // pause.
    co_await WaitSeconds(stopTime);
    // Reopening the sphere also gives a fighter that was hidden on entry another chance to be
    // listed.
    ResetCollider();
    co_await WaitFrame();
  }
}

void EngineerTurretController::DescribeMethods(Methods& m) {
  m("_Shoot", &EngineerTurretController::_Shoot);
}

void EngineerTurretController::_Shoot() {
  if (!bulletPrefap || !shootPoint) return;
  SceneObject* p = ShotPool::Of(world()).Take(*bulletPrefap.tmpl, shootPoint->position(), shootPoint->rotation());
  if (!p) return;
  if (auto* d = p->Get<Damage>()) {
    // Owner and damage are written on every shot, so a projectile reused from the pool does not
    // keep earlier values.
    d->character = character;
    d->damage = damage;
  }
  if (auto* b = p->Get<BulletController>()) b->SpawnMuzzle(shootPoint.get());
  if (audioSource && shootSound) audioSource->PlayOneShot(shootSound);
}

}  // namespace sk
