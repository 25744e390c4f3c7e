/*
 * Flies a projectile from launch to impact and hands it back to the shot pool. A hit sets the
 * speed to zero, so the launch values are kept from creation and Rearm restores them when the
 * object is used again. OnBegin and Rearm both book the release after timeLife, and the first
 * valid contact releases the object sooner.
 */
#include "game/heroes/bullet_controller.h"

#include "game/heroes/character.h"
#include "game/heroes/shot_pool.h"
#include "platform/core/world.h"
#include "platform/physics/physics_scene.h"

namespace sk {

void BulletController::Describe(Fields<BulletController>& f) {
  f("speed", &BulletController::speed)("timeLife", &BulletController::timeLife)(
      "accuracy", &BulletController::accuracy)("fireRate", &BulletController::fireRate)(
      "muzzleTemplate", &BulletController::muzzleTemplate)("hitTemplate", &BulletController::hitTemplate)(
      "hitSFX", &BulletController::hitSFX)("trails", &BulletController::trails)(
      "timeVFX", &BulletController::timeVFX)("timeTouchTakeDamage", &BulletController::timeTouchTakeDamage)(
      "speedRandomness", &BulletController::speedRandomness)("offset", &BulletController::offset)(
      "nonFx", &BulletController::nonFx);
}

void BulletController::OnCreate() {
  if (!damageManager) damageManager = Get<Damage>();
  body_ = Get<BodyComponent>();
  launchSpeed_ = speed;
  launchOffset_ = offset;
}

void BulletController::OnBegin() { ShotPool::Of(world()).Release(&object(), timeLife); }

// Without clearing collided, a reused shot would ignore its next contact; without restoring speed,
// it would hang in the air.
void BulletController::Rearm() {
  speed = launchSpeed_;
  offset = launchOffset_;
  collided = false;
  muzzleVFX.reset();
  ShotPool::Of(world()).Release(&object(), timeLife);
}

// The sum is not normalised, so an offset along the flight also changes the pace: 0.1 forward
// makes it a tenth faster.
Vec3 BulletController::FlightDirection() const { return object().forward() + offset; }

void BulletController::OnFrame() {
  if (speed <= 0) return;
  // A projectile with a body flies in the physics steps, so it cannot skip a wall between two
  // frames; one without moves with the frame.
  if (body_)
    body_->SetVelocity(FlightDirection() * speed);
  else
    object().SetPosition(object().position() + FlightDirection() * (speed * world().time().deltaTime));
}

void BulletController::SpawnMuzzle(SceneObject* shotPoint) {
  if (!muzzleTemplate || !shotPoint) return;
  Vec3 dir = FlightDirection();
  // A zero direction gives no rotation to look along, so the projectile's own is used.
  Quat rot = dir.Magnitude() > 1e-6f ? Quat::LookRotation(dir) : object().rotation();
  ShotPool& pool = ShotPool::Of(world());
  SceneObject* fx = pool.Take(*muzzleTemplate.tmpl, object().position(), rot, true);
  if (!fx) return;
  fx->SetParent(shotPoint, true);
  muzzleVFX = fx;
  pool.Release(fx, timeVFX);
}

void BulletController::OnContactBegin(const ContactInfo& c) {
  // Touching several colliders at once still gives one impact and one release, because the first
  // contact sets collided.
  if (!c.other || collided) return;
  SceneObject& other = c.other->object();
  if (other.CompareTag("Bullet")) return;  // projectiles pass through each other
  speed = 0;
  collided = true;
  // Zero speed makes OnFrame leave the body alone, so the velocity it already has must be cleared
  // here.
  if (body_) body_->SetVelocity({});
  ShotPool& pool = ShotPool::Of(world());
  if (hitTemplate) {
    // Without a usable normal the impact faces back along the shot.
    Vec3 n = c.normal.Magnitude() > 1e-6f ? c.normal : -object().forward();
    SceneObject* fx = pool.Take(*hitTemplate.tmpl, c.point, Quat::LookRotation(n), true);
    if (fx) {
      if (other.CompareTag("Player")) {
        // A short-lived impact rides on the fighter; a long one stays where the hit happened.
        if (timeTouchTakeDamage < 1) fx->SetParent(&other, true);
        pool.Release(fx, timeTouchTakeDamage);
      } else {
        pool.Release(fx, timeVFX);
      }
    }
  }
  pool.Release(&object());
}

}  // namespace sk
