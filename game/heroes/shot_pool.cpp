#include "game/heroes/shot_pool.h"

#include <algorithm>
#include <memory>

#include "game/heroes/bullet_controller.h"
#include "game/heroes/character.h"
#include "platform/physics/physics_scene.h"

namespace sk {

ShotPool& ShotPool::Of(World& w) {
  if (ShotPool* p = w.service<ShotPool>()) return *p;
  return *w.AddService(std::make_unique<ShotPool>(w));
}

ShotPool::Kept* ShotPool::Find(const SceneObject* o) {
  auto it = kept_.find(o);
  // An address the pool knew may have been freed with its object and taken by another.
  if (it == kept_.end() || it->second.object.get() != o) return nullptr;
  return &it->second;
}

SceneObject* ShotPool::Take(const Template& t, Vec3 pos, Quat rot, bool effect) {
  auto list = free_.find(&t);
  while (list != free_.end() && !list->second.empty()) {
    const SceneObject* key = list->second.back();
    list->second.pop_back();
    Kept* k = Find(key);
    if (!k || k->out) continue;  // destroyed with a parent while kept
    SceneObject* o = k->object.get();
    ++k->use;
    k->out = true;
    o->SetParent(nullptr, false);
    o->SetPositionAndRotation(pos, rot);
    if (auto* d = o->Get<Damage>()) {
      d->character = nullptr;
      d->damage = k->damage;
      d->canFix = k->canFix;
    }
    if (auto* b = o->Get<BulletController>()) b->Rearm();
    o->SetActive(true);
    // A fresh body starts at rest; a kept one may have been switched off in flight.
    if (auto* body = o->Get<BodyComponent>()) {
      body->SetVelocity({});
      body->SetAngularVelocity({});
    }
    return o;
  }
  SceneObject* o = world_.Instantiate(t, pos, rot);
  if (!o) return nullptr;
  auto known = poolable_.find(&t);
  const bool poolable =
      effect || (known != poolable_.end() ? known->second : (poolable_[&t] = o->Get<BulletController>() != nullptr));
  if (!poolable) return o;
  Kept& k = kept_[o];
  k.object = o;
  k.tmpl = &t;
  k.use = 1;
  k.out = true;
  if (auto* d = o->Get<Damage>()) {
    k.damage = d->damage;
    k.canFix = d->canFix;
  }
  return o;
}

void ShotPool::Release(SceneObject* o, float delay) {
  if (!o) return;
  Kept* k = Find(o);
  if (!k) {
    world_.Destroy(o, delay);
    return;
  }
  if (!k->out) return;
  if (delay > 0) {
    due_.push_back({o, k->use, world_.time().time + delay});
    return;
  }
  PutBack(*k);
}

void ShotPool::PutBack(Kept& k) {
  SceneObject* o = k.object.get();
  k.out = false;
  ++k.use;  // what was scheduled for this use is void
  o->SetActive(false);
  o->SetParent(nullptr, false);
  free_[k.tmpl].push_back(o);
}

void ShotPool::BeforeFrame() {
  if (due_.empty()) return;
  const double now = world_.time().time;
  // Released in the order they were scheduled; a release may schedule no other.
  dueScratch_.clear();
  for (const Due& d : due_) {
    if (d.at > now) {
      dueScratch_.push_back(d);
      continue;
    }
    Kept* k = Find(d.object);
    if (k && k->out && k->use == d.use) PutBack(*k);
  }
  due_.swap(dueScratch_);
}

void ShotPool::SceneUnloading() {
  kept_.clear();
  free_.clear();
  poolable_.clear();
  due_.clear();
}

}  // namespace sk
