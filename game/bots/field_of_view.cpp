#include "game/bots/field_of_view.h"

#include "game/heroes/character.h"
#include "game/heroes/health_controller.h"
#include "platform/physics/physics_scene.h"

namespace sk {

namespace {
constexpr float kEyeHeight = 1.0f;  // metres above the root, where the sight ray starts
}  // namespace

void FieldOfView::Describe(Fields<FieldOfView>& f) {
  f("viewRadius", &FieldOfView::viewRadius)("viewAngle", &FieldOfView::viewAngle)(
      "targetMask", &FieldOfView::targetMask)("obstacleMask", &FieldOfView::obstacleMask);
}

Routine FieldOfView::FindTargetsWithDelay(float delay) {
  for (;;) {
    co_await WaitSeconds(delay);
    FindVisibleTargets();
  }
}

void FieldOfView::FindVisibleTargets() {
  enemies.clear();
  if (character && character->death) return;
  auto* ps = world().service<PhysicsScene>();
  if (!ps) return;
  const Vec3 own = object().position();
  const Vec3 fwd = object().forward();
  for (ColliderComponent* c : ps->OverlapSphere(own, viewRadius, uint32_t(targetMask))) {
    const Vec3 at = c->object().position();
    // Judged by the horizontal direction, so a target on a ledge or in mid-hop is still seen
    // in the cone; the obstacle ray keeps the full distance.
    const Vec3 d = (Vec3{at.x, own.y, at.z} - own).Normalized();
    const float dist = Distance(own, at);
    if (Angle(fwd, d) >= viewAngle / 2) continue;
    HealthController* h = c->object().GetInParent<HealthController>();
    if (!h || h->team == team || h->death || h->hided) continue;  // before the ray: it costs more
    // The ray leaves at chest height: along the root's own height it would graze the floor.
    if (ps->Raycast(own + Vec3{0, kEyeHeight, 0}, d, dist, uint32_t(obstacleMask))) continue;
    enemies.push_back(h);
    return;
  }
}

HealthController* FieldOfView::LivingEnemy() const {
  if (enemies.empty()) return nullptr;
  HealthController* h = enemies.front().get();
  return h && !h->death ? h : nullptr;
}

}  // namespace sk
