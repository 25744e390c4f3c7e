/*
 * Keeps muzzle-flash objects as children of this one and tells idle from busy by their active flag
 * alone. `OnBegin` fills the list with inactive copies, `GetHeavyBullet` switches one on, and
 * `DestroyLate` frees it by switching it off.
 */
#include "game/heroes/pooling.h"

#include "platform/core/world.h"

namespace sk {

Pooling* Pooling::instan = nullptr;

void Pooling::Describe(Fields<Pooling>& f) {
  f("yellowBulletMizzulePrf", &Pooling::yellowBulletMizzulePrf)("demomanBulletPrf", &Pooling::demomanBulletPrf)(
      "explosivePrf", &Pooling::explosivePrf)("scoutBulletPrf", &Pooling::scoutBulletPrf)(
      "rocketPrf", &Pooling::rocketPrf)("amountPool", &Pooling::amountPool);
}

void Pooling::OnCreate() {
  if (!instan) instan = this;
}

void Pooling::OnDestroyed() {
  // Only the registered instance clears the pointer; a later one going away leaves it alone.
  if (instan == this) instan = nullptr;
}

void Pooling::OnBegin() {
  if (!yellowBulletMizzulePrf) return;
  for (int i = 0; i < amountPool; ++i) {
    SceneObject* o = world().Instantiate(*yellowBulletMizzulePrf.tmpl, &object());
    if (!o) return;
    o->SetActive(false);
    yellowBulletMizzule.push_back(o);
  }
}

SceneObject* Pooling::GetHeavyBullet(Vec3 pos, Quat rot) {
  for (auto& r : yellowBulletMizzule) {
    SceneObject* o = r.get();
    if (!o || o->activeSelf()) continue;
    o->SetPositionAndRotation(pos, rot);
    o->SetActive(true);
    return o;
  }
  // No idle object was found, so the list grows: with 10 pooled and all active, the eleventh
  // request adds one.
  if (!yellowBulletMizzulePrf) return nullptr;
  SceneObject* o = world().Instantiate(*yellowBulletMizzulePrf.tmpl, &object());
  if (!o) return nullptr;
  yellowBulletMizzule.push_back(o);
  o->SetPositionAndRotation(pos, rot);
  return o;
}

void Pooling::DestroyLate(SceneObject* o, float time) {
  if (o) StartRoutine(OffAfter(o, time));
}

Routine Pooling::OffAfter(ObjRef o, float time) {
  co_await WaitSeconds(time);
  // Tested after the wait, since the object may be gone by then.
  if (o) o->SetActive(false);
}

}  // namespace sk
