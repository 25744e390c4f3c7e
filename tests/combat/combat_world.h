// A small world for the combat rules: the real content and services, a floor, and fighters
// copied from the hero templates, without an arena (so the battle counts as started and no
// statistics are kept). The whole-match checks use the simulator's session instead.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/common/match_events.h"
#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
#include "game/heroes/character_movement.h"
#include "game/heroes/health_controller.h"
#include "game/registry.h"
#include "platform/animation/animator_component.h"
#include "platform/audio/audio.h"
#include "platform/core/clock.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/physics/physics_scene.h"
#include "platform/ui/ui.h"

namespace sk::test {

struct Hit {
  int attacker, victim;
  float amount;
};

class CombatWorld {
 public:
  explicit CombatWorld(uint64_t seed = 7) {
    RegisterAllComponents(registry_);
    resources_ = std::make_shared<Resources>(SK_CONTENT_DIR, registry_);
    std::string err;
    EXPECT_TRUE(resources_->LoadIndexes(err)) << err;
    world_ = std::make_unique<World>(clock_, resources_, seed);
    audio_.world = world_.get();
    world_->AddService(std::make_unique<AudioService>(audio_));
    physics_ = world_->AddService(std::make_unique<PhysicsScene>(*world_));
    world_->AddService(std::make_unique<AnimationService>(SK_CONTENT_DIR));
    world_->AddService(std::make_unique<InputService>());
    world_->AddService(std::make_unique<UiService>());
    events_ = world_->AddService(std::make_unique<MatchEvents>());
    events_->onDamage = [this](int a, int v, float x) { hits.push_back({a, v, x}); };
    events_->onDeath = [this](int v, int k) { deaths.push_back({k, v, 0}); };
    // As the arena does: projectiles and damage volumes (layer 2) never touch each other.
    physics_->IgnoreLayerCollision(2, 2, true);
    SceneObject* floor = world_->Create("Floor");
    floor->SetPosition({0, -0.5f, 0});
    auto box = std::make_unique<BoxVolume>();
    box->size = {200, 1, 200};
    floor->AddComponent(std::move(box), true);
  }

  World& world() { return *world_; }
  PhysicsScene& physics() { return *physics_; }
  SilentAudioDevice& audio() { return audio_; }

  // A fighter of `hero` ("Soldier") on `team`, standing at `pos` facing `yaw` degrees, its hit
  // volume on as at the battle start. Player ids are given in creation order.
  Character* Spawn(const std::string& hero, int team, Vec3 pos, float yaw = 0) {
    std::string err;
    const Template* t = world_->resources().LoadTemplate("heroes/" + hero, &err);
    EXPECT_NE(t, nullptr) << err;
    if (!t) return nullptr;
    SceneObject* o = world_->Instantiate(*t, pos, Quat::Euler(0, yaw, 0));
    Character* c = o->Get<Character>();
    c->playerID = uint16_t(nextId_++);
    c->SetTeam(team);
    c->SetInfor(hero + std::to_string(c->playerID));
    Frame();  // on-start steps
    c->characterController->StartBattle();
    return c;
  }

  void Frame() { world_->Tick(1.0 / 60.0); }
  void Run(double seconds) {
    double until = world_->time().time + seconds - 1e-9;
    while (world_->time().time < until) Frame();
  }
  double Now() const { return world_->time().time; }

  // Every object in play whose name is `name` (projectiles, grenades, turrets): a shot or
  // flash that is done waits switched off in the shot pool, and is not counted.
  std::vector<SceneObject*> Named(const std::string& name) const {
    std::vector<SceneObject*> out;
    for (auto& o : world_->objects())
      if (!o->destroyed() && o->activeInHierarchy() && o->name() == name) out.push_back(o.get());
    return out;
  }

  std::vector<Hit> hits;
  std::vector<Hit> deaths;  // attacker = killer

 private:
  ComponentRegistry registry_;
  std::shared_ptr<Resources> resources_;
  VirtualClock clock_;
  SilentAudioDevice audio_;
  std::unique_ptr<World> world_;
  PhysicsScene* physics_ = nullptr;
  MatchEvents* events_ = nullptr;
  int nextId_ = 0;
};

}  // namespace sk::test
