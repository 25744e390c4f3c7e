/*
 * Pushes a thrown grenade off and blows it up once. SetupNade must run after spawning: it passes
 * owner and damage to the blast volume, applies the push and starts the fuse. Fuse and
 * OnContactBegin both end in Explode, whose exploded_ flag lets only the first call through; Blast
 * then closes the volume and destroys the grenade.
 */
#include "game/heroes/demoman_nade_controller.h"

#include "game/heroes/character.h"
#include "platform/core/world.h"
#include "platform/physics/physics_scene.h"

namespace sk {

void DemomanNadeController::Describe(Fields<DemomanNadeController>& f) {
  f("body", &DemomanNadeController::body)("force", &DemomanNadeController::force)(
      "explosion", &DemomanNadeController::explosion)("nade", &DemomanNadeController::nade)(
      "damageManager", &DemomanNadeController::damageManager)(
      "colliderDamage", &DemomanNadeController::colliderDamage)("capsule", &DemomanNadeController::capsule);
}

void DemomanNadeController::OnCreate() {
  if (!body) body = Get<BodyComponent>();
}

void DemomanNadeController::SetupNade(Character* thrower, float damage) {
  character = thrower;
  // Copied now, so the contact test still knows the side if the thrower is gone by then.
  throwerTeam_ = thrower ? thrower->team : -1;
  if (damageManager) {
    damageManager->character = thrower;
    damageManager->damage = damage;
  }
  if (body) {
    // A continuous force for one step: the push is scaled by the step and the body's mass.
    body->AddForce(object().forward() * force, BodyComponent::ForceMode::Force);
    body->AddTorque(Vec3::Forward() / 5, BodyComponent::ForceMode::Force);
  }
  fuse_ = StartRoutine(Fuse());
}

Routine DemomanNadeController::Fuse() {
  co_await WaitSeconds(kFuseSeconds);
  // Set before Explode, which would otherwise stop the very routine it is running in.
  fuseBurnt_ = true;
  Explode();
}

void DemomanNadeController::OnContactBegin(const ContactInfo& c) {
  if (exploded_ || !c.other) return;
  SceneObject& other = c.other->object();
  if (!other.CompareTag("Player")) return;
  // The tagged collider may sit on a child object, so the fighter is looked up through the
  // parents. Teammates do not set the grenade off.
  Character* victim = other.GetInParent<Character>();
  if (victim && victim->team != throwerTeam_) Explode();
}

void DemomanNadeController::Explode() {
  // Once only: a contact explosion cancels the fuse, which would otherwise set it off again.
  if (exploded_) return;
  exploded_ = true;
  if (!fuseBurnt_ && fuse_) StopRoutine(fuse_);
  if (body) body->SetKinematic(true);  // it stops where it is
  object().SetRotation(Quat::Identity());
  if (explosion) explosion->SetActive(true);
  if (capsule) capsule->SetEnabled(false);
  if (nade) nade->SetActive(false);
  StartRoutine(Blast());
}

Routine DemomanNadeController::Blast() {
  if (colliderDamage) colliderDamage->SetActive(true);
  co_await WaitSeconds(kBlastSeconds);
  if (colliderDamage) colliderDamage->SetActive(false);
  world().Destroy(&object());
}

}  // namespace sk
