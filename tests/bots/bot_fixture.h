// A small world for the bots' tests: a 40 x 40 m floor, physics, navigation, animation and the
// match events, real hero templates from the content folder, and bot roots put together in code
// the way the arena's content does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/bots/ai_controller.h"
#include "game/bots/ai_run_around.h"
#include "game/bots/bot_movement.h"
#include "game/bots/field_of_view.h"
#include "game/common/match_events.h"
#include "game/heroes/character.h"
#include "game/heroes/health_controller.h"
#include "game/registry.h"
#include "platform/animation/animator_component.h"
#include "platform/core/clock.h"
#include "platform/core/world.h"
#include "platform/navigation/nav_scene.h"
#include "platform/physics/physics_scene.h"

namespace sk::bottest {

struct BotEvent {
  int id;
  std::string routine, reason;
};

class BotWorld {
 public:
  explicit BotWorld(uint64_t seed = 7) {
    RegisterAllComponents(registry);
    resources = std::make_shared<Resources>(SK_CONTENT_DIR, registry);
    std::string err;
    EXPECT_TRUE(resources->LoadIndexes(err)) << err;
    world = std::make_unique<World>(clock, resources, seed);
    world->AddService(std::make_unique<PhysicsScene>(*world));
    // A shared disk cache: most fixtures have the same floor, so the mesh is built once.
    nav = world->AddService(std::make_unique<NavigationService>(*world, ::testing::TempDir() + "/bots-navmesh"));
    world->AddService(std::make_unique<AnimationService>(SK_CONTENT_DIR));
    auto* ev = world->AddService(std::make_unique<MatchEvents>());
    ev->onBot = [this](int id, const std::string& r, const std::string& why) { events.push_back({id, r, why}); };
    Box("Floor", {0, -0.5f, 0}, {40, 1, 40});
  }
  ~BotWorld() { world.reset(); }

  SceneObject* Box(const std::string& name, Vec3 pos, Vec3 size, int layer = 0) {
    SceneObject* o = world->Create(name);
    o->SetLayer(layer);
    o->SetPosition(pos);
    o->Add<BoxVolume>()->size = size;
    return o;
  }

  // A fighter that is nobody's bot: it stands where it is put.
  Character* Fighter(const std::string& hero, int team, Vec3 pos, float yaw = 0) {
    const Template* t = resources->LoadTemplate("heroes/" + hero);
    EXPECT_NE(t, nullptr) << hero;
    if (!t) return nullptr;
    SceneObject* o = world->Instantiate(*t, pos, Quat::Euler(0, yaw, 0));
    Character* c = o->Get<Character>();
    c->SetTeam(team);
    c->SetInfor(hero + std::to_string(team));
    return c;
  }

  // A bot root as the arena's content makes one, and its fighter.
  AIController* Bot(const std::string& hero, int team, Vec3 pos, float yaw = 0) {
    SceneObject* root = world->Create("Bot" + std::to_string(bots.size()));
    root->SetLayer(2);
    root->SetPosition(pos);
    root->SetEuler({0, yaw, 0});
    auto* agent = root->Add<NavAgent>();
    auto* sphere = root->Add<SphereVolume>();
    sphere->isTrigger = true;
    auto* move = root->Add<BotMovement>();
    move->SetEnabled(false);
    move->isBot = true;
    auto* fov = root->Add<FieldOfView>();
    fov->viewRadius = 25;
    fov->viewAngle = 120;
    auto* brain = root->Add<AIController>();
    brain->agent = agent;
    brain->sphereCollider = sphere;
    brain->botMoment = move;
    move->AIController = brain;
    const Template* t = resources->LoadTemplate("heroes/" + hero);
    EXPECT_NE(t, nullptr) << hero;
    if (t) brain->CreateCharacter(*t, team);
    bots.push_back(brain);
    return brain;
  }

  // Patrol points for the brains (the scene object tagged "PatrolPath").
  void PatrolPath(const std::vector<Vec3>& points) {
    SceneObject* p = world->Create("PatrolPath");
    p->SetTag("PatrolPath");
    for (size_t i = 0; i < points.size(); ++i) {
      std::string name = "P";  // by append: "P" + a temporary trips a false -Wrestrict warning
      name += std::to_string(i);
      SceneObject* c = world->Create(name, p);
      c->SetPosition(points[i]);
    }
  }

  void Frame() { world->Tick(1.0 / 60); }
  void Run(double seconds) {
    double until = world->time().time + seconds;
    while (world->time().time + 1e-9 < until) Frame();
  }
  // Runs until `done` or the time is up; true when done.
  template <class F>
  bool RunUntil(double seconds, F done) {
    double until = world->time().time + seconds;
    while (world->time().time < until) {
      Frame();
      if (done()) return true;
    }
    return false;
  }
  double now() const { return world->time().time; }

  ComponentRegistry registry;
  std::shared_ptr<Resources> resources;
  VirtualClock clock;
  std::unique_ptr<World> world;
  NavigationService* nav = nullptr;
  std::vector<AIController*> bots;
  std::vector<BotEvent> events;
};

inline float Flat(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

}  // namespace sk::bottest
