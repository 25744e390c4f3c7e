// The navigation service and agents on scene objects: the mesh made from the scene's static
// colliders (gates and triggers left out), the disk cache, agents walking their objects, and
// what disabling, enabling and moving by code do to them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/core/clock.h"
#include "platform/core/world.h"
#include "platform/navigation/nav_scene.h"
#include "platform/physics/physics_scene.h"

namespace sk {
namespace {

struct NavWorld {
  explicit NavWorld(const std::string& cache = {}) {
    resources = std::make_shared<Resources>(SK_CONTENT_DIR, registry);
    world = std::make_unique<World>(clock, resources, 1);
    world->AddService(std::make_unique<PhysicsScene>(*world));
    nav = world->AddService(std::make_unique<NavigationService>(*world, cache));
  }
  ~NavWorld() { world.reset(); }
  SceneObject* Box(Vec3 pos, Vec3 size, int layer = 0, bool trigger = false) {
    SceneObject* o = world->Create("Box");
    o->SetLayer(layer);
    o->SetPosition(pos);
    auto* b = o->Add<BoxVolume>();
    b->size = size;
    b->isTrigger = trigger;
    return o;
  }
  // A 30 x 30 m floor, a wall across x = 0 with a gap, a gate-layer door in the gap's place
  // further along, and a trigger volume.
  void Arena() {
    Box({0, -0.5f, 0}, {30, 1, 30});
    Box({0, 1.5f, 8}, {0.5f, 3, 14});     // z 1 .. 15
    Box({0, 1.5f, -9}, {0.5f, 3, 12});    // z -15 .. -3
    Box({0, 1.5f, -1}, {0.5f, 3, 4}, 1);  // the gate: z -3 .. 1, not part of the mesh
    Box({8, 1, 8}, {4, 2, 4}, 0, true);   // a trigger: not an obstacle
  }
  NavAgent* Agent(Vec3 at) {
    SceneObject* o = world->Create("Root");
    o->SetPosition(at);
    return o->Add<NavAgent>();
  }
  void Run(double s) {
    double until = world->time().time + s;
    while (world->time().time + 1e-9 < until) world->Tick(1.0 / 60);
  }
  ComponentRegistry registry;
  std::shared_ptr<Resources> resources;
  VirtualClock clock;
  std::unique_ptr<World> world;
  NavigationService* nav = nullptr;
};

float Flat(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

TEST(NavigationService, BuildsTheMeshFromStaticWorldGeometryOnly) {
  NavWorld w;
  w.Arena();
  w.Run(0.05);  // colliders enter physics at the first step; the mesh follows
  ASSERT_NE(w.nav->mesh(), nullptr) << w.nav->lastError();
  EXPECT_FALSE(w.nav->IsOnMesh({0, 0, 8}));     // inside the wall
  EXPECT_TRUE(w.nav->IsOnMesh({0, 0, -1}));     // under the gate: the mesh runs through it
  EXPECT_TRUE(w.nav->IsOnMesh({8, 0, 8}));      // under the trigger
  EXPECT_TRUE(w.nav->IsOnMesh({-10, 0, 10}));
  NavPath p = w.nav->mesh()->FindPath({-10, 0, 10}, {10, 0, 10});
  EXPECT_EQ(p.status, NavPathStatus::kComplete);
}

TEST(NavigationService, ASecondLoadOfTheSameArenaComesFromTheCache) {
  std::string dir = ::testing::TempDir() + "/nav-scene-cache";
  std::filesystem::remove_all(dir);
  {
    NavWorld w(dir);
    w.Arena();
    w.Run(0.05);
    ASSERT_NE(w.nav->mesh(), nullptr);
    EXPECT_FALSE(w.nav->fromCache());
  }
  NavWorld again(dir);
  again.Arena();
  again.Run(0.05);
  ASSERT_NE(again.nav->mesh(), nullptr);
  EXPECT_TRUE(again.nav->fromCache());
}

TEST(NavigationService, AWorldWithoutFloorGivesUpOnceAStepHasRun) {
  NavWorld w;
  w.Run(0.1);
  EXPECT_EQ(w.nav->mesh(), nullptr);
  EXPECT_FALSE(w.nav->lastError().empty());
  // A floor added later is picked up by an explicit rebuild.
  w.Box({0, -0.5f, 0}, {10, 1, 10});
  w.Run(0.05);
  EXPECT_TRUE(w.nav->Rebuild());
}

TEST(NavAgent, WalksItsObjectAroundTheWallAndFacesWhereItGoes) {
  NavWorld w;
  w.Arena();
  NavAgent* a = w.Agent({-8, 0, 10});
  a->speed = 4;
  w.Run(0.1);
  ASSERT_TRUE(a->IsOnMesh());
  ASSERT_TRUE(a->SetDestination({8, 0, 10}));
  float minWall = 1e9f;
  bool faced = false;
  // The crowd steps less often than the frames come; the object still moves smoothly, a
  // frame's worth at a time, on the frames between as on the others.
  int frozen = 0;
  float longest = 0;
  Vec3 last = a->object().position();
  for (int i = 0; i < 60 * 10 && Flat(a->object().position(), {8, 0, 10}) > 0.3f; ++i) {
    w.world->Tick(1.0 / 60);
    Vec3 p = a->object().position();
    if (a->velocity().Magnitude() > 3.5f) frozen += Flat(p, last) < 1e-4f;
    longest = std::max(longest, Flat(p, last));
    last = p;
    if (std::fabs(p.z - 8) < 7) minWall = std::min(minWall, std::fabs(p.x));
    Vec3 v = a->velocity();
    if (v.Magnitude() > 3) faced |= Dot(a->object().forward(), v.Normalized()) > 0.95f;
  }
  EXPECT_LT(Flat(a->object().position(), {8, 0, 10}), 0.3f);
  EXPECT_GT(minWall, 0.4f) << "cut through the wall";
  EXPECT_TRUE(faced);
  // The object glides ahead of its agent between two crowd updates; the next one catches up.
  w.Run(w.nav->crowdInterval);
  EXPECT_LT(a->RemainingDistance(), 0.3f);
  EXPECT_EQ(frozen, 0) << "frames without motion at full speed";
  EXPECT_LT(longest, 4.0f / 60 * 1.3f) << "a jump between two frames";
}

TEST(NavAgent, DisabledItStandsAndEnabledItStartsWhereItsObjectWasPut) {
  NavWorld w;
  w.Arena();
  NavAgent* a = w.Agent({-8, 0, 10});
  w.Run(0.1);
  ASSERT_TRUE(a->SetDestination({-8, 0, -10}));
  w.Run(0.5);
  a->SetStopped(true);
  a->SetEnabled(false);
  Vec3 at = a->object().position();
  EXPECT_FALSE(a->SetDestination({-8, 0, 0}));
  EXPECT_FALSE(a->IsOnMesh());
  w.Run(1);
  EXPECT_EQ(a->object().position(), at);
  // A respawn: the object goes back to its start by code, then the agent is enabled.
  a->object().SetPosition({-10, 0, 12});
  a->SetEnabled(true);
  w.Run(0.1);
  EXPECT_LT(Flat(a->object().position(), {-10, 0, 12}), 0.05f);
  EXPECT_FALSE(a->isStopped());
  EXPECT_LT(Flat(a->destination(), a->object().position()), 0.05f) << "no destination of its own";
  ASSERT_TRUE(a->SetDestination({-10, 0, 4}));
  w.Run(3);
  EXPECT_LT(Flat(a->object().position(), {-10, 0, 4}), 0.5f);
}

TEST(NavAgent, FollowsItsObjectWhenCodePushesIt) {
  NavWorld w;
  w.Arena();
  NavAgent* a = w.Agent({-8, 0, 10});
  w.Run(0.1);
  a->object().SetPosition({-7, 0, 10.5f});  // a short push
  w.Run(0.1);
  EXPECT_LT(Flat(a->object().position(), {-7, 0, 10.5f}), 0.05f);
  EXPECT_TRUE(a->IsOnMesh());
  // Pushed while it walks, on either kind of frame (with a crowd step or between two): it
  // stays where it was put and walks on from there.
  for (int frames : {1, 2, 3}) {
    SCOPED_TRACE(frames);
    a->object().SetPosition({-8, 0, 10});
    w.Run(0.1);
    ASSERT_TRUE(a->SetDestination({-8, 0, -10}));
    w.Run(0.5 + frames / 60.0);
    const Vec3 push = a->object().position() + Vec3{0.6f, 0, 0};
    a->object().SetPosition(push);
    w.world->Tick(1.0 / 60);
    // At most a crowd update's worth further on.
    EXPECT_LT(Flat(a->object().position(), push), a->speed * std::max(w.nav->crowdInterval, 1 / 60.0f) * 1.3f);
    w.Run(0.2);
    EXPECT_LT(std::fabs(a->object().position().x - push.x), 0.1f) << "went back to where it was";
    a->ClearDestination();
  }
  EXPECT_TRUE(a->Teleport({5, 0, -10}));
  EXPECT_LT(Flat(a->object().position(), {5, 0, -10}), 0.05f);
  EXPECT_FALSE(a->Teleport({100, 0, 100}));  // nowhere near the mesh
}

}  // namespace
}  // namespace sk
