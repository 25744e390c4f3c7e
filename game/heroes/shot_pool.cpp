#include "game/heroes/shot_pool.h"

#include <algorithm>
#include <memory>

#include "game/heroes/bullet_controller.h"
#include "game/heroes/character.h"
#include "platform/physics/physics_scene.h"

namespace sk {

ShotPool& ShotPool::Of(World& w) {
  // One pool a world; a world's pool goes with its scene (and a world that went may leave its
  // address to a new one: the dead entry is then replaced).
  static std::vector<std::pair<const World*, Ref<ShotPool>>> pools;
  for (auto& [world, pool] : pools)
    if (world == &w) {
      if (ShotPool* p = pool.get()) return *p;
      SceneObject* o = w.Create("ShotPool");
      pool = static_cast<ShotPool*>(o->AddComponent(std::make_unique<ShotPool>(), true));
      return *pool.get();
    }
  std::erase_if(pools, [](auto& e) { return !e.second; });
  SceneObject* o = w.Create("ShotPool");
  auto* p = static_cast<ShotPool*>(o->AddComponent(std::make_unique<ShotPool>(), true));
  pools.emplace_back(&w, p);
  return *p;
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
  SceneObject* o = world().Instantiate(t, pos, rot);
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
    world().Destroy(o, delay);
    return;
  }
  if (!k->out) return;
  if (delay > 0) {
    due_.push_back({o, k->use, world().time().time + delay});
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

void ShotPool::OnFrame() {
  if (due_.empty()) return;
  const double now = world().time().time;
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

}  // namespace sk
