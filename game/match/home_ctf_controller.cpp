/*
 * Keeps one enemy as the base's current intruder: trigger entries set it, exits clear it, and
 * Intruder checks it again on each query.
 */
#include "game/match/home_ctf_controller.h"

#include "game/heroes/health_controller.h"
#include "platform/physics/physics_scene.h"

namespace sk {

void HomeCTFController::Describe(Fields<HomeCTFController>& f) {
  f("team", &HomeCTFController::team)("boxCollider", &HomeCTFController::boxCollider);
}

namespace {
bool Counts(const SceneObject& o) { return o.CompareTag("Player") || o.CompareTag("Turret"); }
}  // namespace

// A later enemy replaces an earlier one; own team, dead and hidden ones are ignored.
void HomeCTFController::OnTriggerBegin(ColliderComponent& other) {
  if (!Counts(other.object())) return;
  HealthController* h = other.object().Get<HealthController>();
  if (!h || h->team == team || h->death || h->hided) return;
  enemyAttack = h;
}

// Even a teammate's exit resets, as enemies still inside are then detected anew.
void HomeCTFController::OnTriggerEnd(ColliderComponent& other) {
  if (Counts(other.object())) ResetCollider();
}

void HomeCTFController::ResetCollider() {
  enemyAttack.reset();
  if (boxCollider) {
    // Switching the collider off and on makes present overlaps begin again.
    boxCollider->SetEnabled(false);
    boxCollider->SetEnabled(true);
  }
}

HealthController* HomeCTFController::Intruder() {
  HealthController* h = enemyAttack.get();
  if (h && (h->death || h->hided)) {
    ResetCollider();
    return nullptr;
  }
  return h;
}

}  // namespace sk
