// Trigger and collision events as the owner sees them after each step.
#include <functional>
#include <string>

#include "tests/physics/physics_test_util.h"

namespace sk::phys::test {
namespace {

// ---- Triggers -----------------------------------------------------------------------------

// Something that can be placed along the x axis, made by one of the ways the game moves things.
struct Mover {
  ColliderId collider;
  std::function<void(float x)> place;  // called before each step; empty when the step moves it
};

struct MoverCase {
  const char* name;
  std::function<Mover(World&)> make;
};

constexpr float kPathStart = -3.1f, kPathStep = 0.25f;  // x advances this much per step

const MoverCase kMovers[] = {
    {"kinematic body",
     [](World& w) {
       BodyDesc bd;
       bd.kinematic = true;
       bd.pose.position = {kPathStart, 0, 0};
       BodyId b = w.CreateBody(bd);
       ColliderDesc cd = ColliderDesc::Sphere(0.25f);
       cd.body = b;
       ColliderId c = w.CreateCollider(cd);
       return Mover{c, [&w, b](float x) { w.SetBodyPose(b, {{x, 0, 0}, {}}); }};
     }},
    {"dynamic body",
     [](World& w) {
       BodyDesc bd;
       bd.useGravity = false;
       bd.pose.position = {kPathStart - kPathStep, 0, 0};
       bd.linearVelocity = {kPathStep / kDt, 0, 0};
       bd.angularDrag = 0;
       BodyId b = w.CreateBody(bd);
       ColliderDesc cd = ColliderDesc::Sphere(0.25f);
       cd.body = b;
       return Mover{w.CreateCollider(cd), {}};
     }},
    {"static collider moved by its owner",
     [](World& w) {
       ColliderDesc cd = ColliderDesc::Sphere(0.25f);
       cd.pose.position = {kPathStart, 0, 0};
       ColliderId c = w.CreateCollider(cd);
       return Mover{c, [&w, c](float x) { w.SetColliderPose(c, {{x, 0, 0}, {}}); }};
     }},
    {"another trigger",
     [](World& w) {
       ColliderDesc cd = ColliderDesc::Sphere(0.25f);
       cd.trigger = true;
       cd.pose.position = {kPathStart, 0, 0};
       ColliderId c = w.CreateCollider(cd);
       return Mover{c, [&w, c](float x) { w.SetColliderPose(c, {{x, 0, 0}, {}}); }};
     }},
    {"character capsule walking",
     [](World& w) {
       CharacterDesc chd;
       chd.radius = 0.25f;
       chd.height = 0.5f;
       chd.position = {kPathStart, 0, 0};
       CharacterId ch = w.CreateCharacter(chd);
       return Mover{w.CharacterCollider(ch), [&w, ch](float x) {
                      w.Move(ch, {x - w.CharacterPosition(ch).x, 0, 0});
                    }};
     }},
};

class TriggerMovers : public ::testing::TestWithParam<MoverCase> {};

// The thing crosses a 2 m trigger box at 0.25 m per step: enter on the first overlapping step,
// stay on every later one, exit on the first step clear of it, nothing outside.
TEST_P(TriggerMovers, EnterOnceStayEveryStepExitOnce) {
  World w;
  w.SetGravity({0, 0, 0});
  ColliderId trigger = StaticBox(w, {0, 0, 0}, {1, 1, 1}, 0, true);
  Mover m = GetParam().make(w);
  std::string seen;
  for (int i = 0; i <= 24; ++i) {
    float x = kPathStart + i * kPathStep;
    if (m.place) m.place(x);
    w.Step(kDt);
    std::optional<EventKind> e = PairEvent(w, trigger, m.collider);
    bool inside = std::fabs(x) < 1.25f - 1e-3f;
    if (!e) {
      seen += '.';
      continue;
    }
    seen += *e == EventKind::TriggerEnter ? 'E' : *e == EventKind::TriggerStay ? 'S' : 'X';
    if (*e == EventKind::TriggerEnter || *e == EventKind::TriggerStay) {
      EXPECT_TRUE(inside) << "at x=" << x;
      // The trigger is named first, whatever was created first.
      for (const Event& ev : w.Events()) EXPECT_EQ(ev.a, trigger);
    }
  }
  // Overlapping from x = -1.1 to 1.15; clear again at 1.4.
  EXPECT_EQ(seen, "........ESSSSSSSSSX......") << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(All, TriggerMovers, ::testing::ValuesIn(kMovers),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

struct TriggerScene : ::testing::Test {
  World w;
  ColliderId trigger, inside, alsoInside;
  void SetUp() override {
    w.SetGravity({0, 0, 0});
    trigger = StaticBox(w, {0, 0, 0}, {2, 2, 2}, 0, true);
    inside = StaticBox(w, {0.5f, 0, 0}, {0.2f, 0.2f, 0.2f});
    alsoInside = StaticBox(w, {-0.5f, 0, 0}, {0.2f, 0.2f, 0.2f});
    w.Step(kDt);
  }
  int Count(EventKind k) const { return static_cast<int>(EventsOf(w, k).size()); }
};

TEST_F(TriggerScene, SwitchingOffDropsOverlapsSilentlyAndOnReportsEnterAgain) {
  EXPECT_EQ(Count(EventKind::TriggerEnter), 2);
  w.Step(kDt);
  EXPECT_EQ(Count(EventKind::TriggerStay), 2);

  // The trigger itself off: nothing, not even exit, for as long as it is off.
  w.SetColliderEnabled(trigger, false);
  for (int i = 0; i < 3; ++i) {
    w.Step(kDt);
    EXPECT_TRUE(w.Events().empty());
  }
  w.SetColliderEnabled(trigger, true);
  w.Step(kDt);
  EXPECT_EQ(Count(EventKind::TriggerEnter), 2);
  EXPECT_EQ(Count(EventKind::TriggerExit), 0);

  // One of the others off: its pair ends without exit, the other pair goes on.
  w.SetColliderEnabled(inside, false);
  w.Step(kDt);
  ASSERT_EQ(w.Events().size(), 1u);
  EXPECT_EQ(w.Events()[0].kind, EventKind::TriggerStay);
  EXPECT_EQ(w.Events()[0].b, alsoInside);
  w.SetColliderEnabled(inside, true);
  w.Step(kDt);
  EXPECT_EQ(PairEvent(w, trigger, inside), EventKind::TriggerEnter);
  EXPECT_EQ(PairEvent(w, trigger, alsoInside), EventKind::TriggerStay);
}

TEST_F(TriggerScene, RebuildingTheListFromInsideTheHandlerReportsEveryoneAgain) {
  // The base-intruder pattern: on an event, switch the volume off and on again at once.
  w.Step(kDt);
  int handled = 0;
  for (const Event& e : w.Events()) {
    ASSERT_EQ(e.a, trigger);
    w.SetColliderEnabled(trigger, false);
    w.SetColliderEnabled(trigger, true);
    ++handled;
  }
  EXPECT_EQ(handled, 2);  // the list being read was not disturbed
  w.Step(kDt);
  EXPECT_EQ(Count(EventKind::TriggerEnter), 2);
  EXPECT_EQ(Count(EventKind::TriggerExit), 0);
}

TEST_F(TriggerScene, RemovingWhileReadingIsSafeAndReportsNoExit) {
  for (const Event& e : w.Events()) {
    w.RemoveCollider(e.b);
    w.RemoveCollider(e.a);  // the second time round this handle is stale: a no-op
  }
  EXPECT_FALSE(w.IsValid(trigger));
  w.Step(kDt);
  EXPECT_TRUE(w.Events().empty());
}

TEST_F(TriggerScene, EventsComeInAFixedOrder) {
  // Kinds first (enter, stay, exit, then the collision kinds), then creation order of the pair.
  ColliderId late = StaticBox(w, {0, 0.5f, 0}, {0.2f, 0.2f, 0.2f});
  w.SetColliderPose(alsoInside, {{10, 0, 0}, {}});
  w.Step(kDt);
  ASSERT_EQ(w.Events().size(), 3u);
  EXPECT_EQ(w.Events()[0].kind, EventKind::TriggerEnter);
  EXPECT_EQ(w.Events()[0].b, late);
  EXPECT_EQ(w.Events()[1].kind, EventKind::TriggerStay);
  EXPECT_EQ(w.Events()[1].b, inside);
  EXPECT_EQ(w.Events()[2].kind, EventKind::TriggerExit);
  EXPECT_EQ(w.Events()[2].b, alsoInside);
}

TEST(Triggers, BodyTriggerMovesWithItsBodyAndIgnoresItsOwnParts) {
  World w;
  BodyDesc bd;
  bd.pose.position = {0, 5, 0};
  BodyId b = w.CreateBody(bd);
  ColliderDesc solid = ColliderDesc::Sphere(0.2f);
  solid.body = b;
  ColliderId own = w.CreateCollider(solid);
  ColliderDesc blast = ColliderDesc::Sphere(1.0f);
  blast.body = b;
  blast.trigger = true;
  blast.pose.position = {0, 0, 0.5f};  // relative to the body
  ColliderId t = w.CreateCollider(blast);
  ColliderId target = StaticBox(w, {0, 0, 0.5f}, {0.3f, 0.3f, 0.3f});
  bool entered = false;
  for (int i = 0; i < 60 && !entered; ++i) {
    w.Step(kDt);
    EXPECT_FALSE(PairEvent(w, t, own).has_value());
    entered = PairEvent(w, t, target) == EventKind::TriggerEnter;
  }
  EXPECT_TRUE(entered);
  EXPECT_EQ(w.ColliderBody(t), b);
}

// ---- Collisions ---------------------------------------------------------------------------

struct WallScene : ::testing::Test {
  World w;
  BodyId ball;
  ColliderId ballCollider, wall;
  void SetUp() override {
    w.SetGravity({0, 0, 0});
    BodyDesc bd;
    bd.pose.position = {0, 1, 0};
    bd.continuous = true;
    bd.angularDrag = 0;
    ball = w.CreateBody(bd);
    ColliderDesc cd = ColliderDesc::Sphere(0.25f);
    cd.body = ball;
    ballCollider = w.CreateCollider(cd);
    wall = StaticBox(w, {5, 1, 0}, {0.05f, 2, 2});  // thin: face at x = 4.95
  }
};

TEST_F(WallScene, FastSphereHitsWallWithContactPointNormalAndImpactVelocity) {
  w.SetLinearVelocity(ball, {60, 0, 0});  // 1.2 m per step, far more than the wall is thick
  std::optional<Event> hit;
  for (int i = 0; i < 20 && !hit; ++i) {
    w.Step(kDt);
    for (const Event& e : w.Events())
      if (e.kind == EventKind::CollisionEnter) hit = e;
  }
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->a, ballCollider);  // created first
  EXPECT_EQ(hit->b, wall);
  EXPECT_EQ(hit->bodyA, ball);
  EXPECT_TRUE(hit->bodyB.IsNull());
  EXPECT_NEAR(hit->pointOnB.x, 4.95f, 0.01f);
  EXPECT_NEAR(hit->pointOnB.y, 1.0f, 0.01f);
  EXPECT_NEAR(hit->normal.x, -1.0f, 1e-3f);  // from the wall towards the ball
  EXPECT_NEAR(hit->relativeVelocity.x, 60.0f, 1.0f);
  EXPECT_LE(hit->separation, 0.01f);
  EXPECT_LT(w.BodyPose(ball).position.x, 4.95f) << "went through the wall";
}

TEST_F(WallScene, RestingContactStaysEveryStepAndExitsWhenPulledAway) {
  w.SetGravity({9.81f, 0, 0});  // "down" is towards the wall
  w.SetBodyPose(ball, {{4.6f, 1, 0}, {}});
  std::string seen;
  for (int i = 0; i < 40; ++i) {
    if (i == 30) {
      w.SetUseGravity(ball, false);
      w.SetLinearVelocity(ball, {-5, 0, 0});
    }
    w.Step(kDt);
    std::optional<EventKind> e = PairEvent(w, ballCollider, wall);
    seen += !e ? '.' : *e == EventKind::CollisionEnter ? 'E' : *e == EventKind::CollisionStay ? 'S' : 'X';
  }
  size_t enter = seen.find('E');
  ASSERT_NE(enter, std::string::npos) << seen;
  std::string stays(1, 'E');
  stays.append(29 - enter, 'S');
  EXPECT_EQ(seen.substr(enter, 30 - enter), stays) << seen;
  EXPECT_EQ(seen.substr(30, 2), "X.") << seen;
}

TEST_F(WallScene, KinematicAgainstStaticIsNoCollision) {
  w.SetKinematic(ball, true);
  for (int i = 0; i < 30; ++i) {
    w.SetBodyPose(ball, {{4.0f + i * 0.05f, 1, 0}, {}});
    w.Step(kDt);
    EXPECT_TRUE(w.Events().empty());
  }
}

TEST_F(WallScene, SwitchingOffEndsContactWithoutExit) {
  w.SetBodyPose(ball, {{4.7f, 1, 0}, {}});
  w.SetGravity({9.81f, 0, 0});
  for (int i = 0; i < 10; ++i) w.Step(kDt);
  ASSERT_EQ(PairEvent(w, ballCollider, wall), EventKind::CollisionStay);
  w.SetColliderEnabled(wall, false);
  w.Step(kDt);
  EXPECT_TRUE(w.Events().empty());
}

// A shot much smaller than its step must not pass through a wall thinner than that step,
// wherever between two steps it happens to meet the wall.
TEST(Collisions, AFastContinuousShotStopsAtAThinWallWhateverItsPhase) {
  for (float start : {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f}) {
    SCOPED_TRACE(start);
    World w;
    w.SetGravity({0, 0, 0});
    ColliderId wall = StaticBox(w, {5, 1, 0}, {0.05f, 2, 2});  // 10 cm: faces at x = 4.95, 5.05
    BodyDesc bd;
    bd.pose.position = {start, 1, 0};
    bd.continuous = true;
    bd.useGravity = false;
    bd.linearVelocity = {30, 0, 0};  // 0.6 m per step, five times the shot and the wall together
    BodyId shot = w.CreateBody(bd);
    ColliderDesc sd = ColliderDesc::Sphere(0.06f);
    sd.body = shot;
    ColliderId shotCollider = w.CreateCollider(sd);
    bool hit = false;
    for (int i = 0; i < 20 && !hit; ++i) {
      w.Step(kDt);
      hit = PairEvent(w, shotCollider, wall) == EventKind::CollisionEnter;
    }
    EXPECT_TRUE(hit);
    EXPECT_LT(w.BodyPose(shot).position.x, 5.0f) << "passed through the wall";
  }
}

TEST(Collisions, EachPartOfACompoundBodyIsNamed) {
  World w;
  w.SetGravity({0, 0, 0});
  BodyDesc bd;
  bd.pose.position = {0, 1, 0};
  bd.useGravity = false;
  BodyId b = w.CreateBody(bd);
  ColliderDesc back = ColliderDesc::Sphere(0.2f);
  back.body = b;
  back.pose.position = {-0.5f, 0, 0};
  w.CreateCollider(back);
  ColliderDesc front = back;
  front.pose.position = {0.5f, 0, 0};
  ColliderId nose = w.CreateCollider(front);
  ColliderId wall = StaticBox(w, {3, 1, 0}, {0.5f, 2, 2});
  w.SetLinearVelocity(b, {10, 0, 0});
  std::optional<Event> hit;
  for (int i = 0; i < 30 && !hit; ++i) {
    w.Step(kDt);
    for (const Event& e : w.Events())
      if (e.kind == EventKind::CollisionEnter) hit = e;
  }
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->a, nose);
  EXPECT_EQ(hit->b, wall);
  EXPECT_EQ(hit->bodyA, b);
}

TEST(Collisions, AShotReachesTheHitVolumeBeforeItStopsOnTheWalker) {
  World w;
  w.SetGravity({0, 0, 0});
  CharacterDesc cd;
  cd.position = {5, 0, 0};
  CharacterId walker = w.CreateCharacter(cd);
  ColliderDesc hv = ColliderDesc::Capsule(0.6f, 2.2f);  // a little larger than the capsule
  hv.trigger = true;
  hv.pose.position = {5, 0, 0};
  ColliderId hitVolume = w.CreateCollider(hv);
  BodyDesc bd;
  bd.continuous = true;
  bd.linearVelocity = {50, 0, 0};
  BodyId shot = w.CreateBody(bd);
  ColliderDesc sd = ColliderDesc::Sphere(0.1f);
  sd.body = shot;
  ColliderId shotCollider = w.CreateCollider(sd);
  int entered = -1, hit = -1;
  for (int i = 0; i < 10; ++i) {
    w.Step(kDt);
    for (const Event& e : w.Events()) {
      if (e.kind == EventKind::TriggerEnter && e.a == hitVolume && e.b == shotCollider) entered = i;
      if (e.kind == EventKind::CollisionEnter && e.b == shotCollider) {
        EXPECT_EQ(e.a, w.CharacterCollider(walker));
        EXPECT_NEAR(e.normal.x, 1, 1e-3f);  // from the shot towards the walker
        hit = i;
      }
    }
  }
  ASSERT_GE(hit, 0);
  ASSERT_GE(entered, 0);
  EXPECT_LE(entered, hit);
  EXPECT_EQ(w.CharacterPosition(walker), (Vec3{5, 0, 0})) << "a shot does not push a walker";
}

// Contacts of pairs that did not move since the last step are reused; whatever the owner moved
// in between must still be seen by the very next step.
TEST(Collisions, TheStepAfterAMoveSeesIt) {
  struct Case {
    const char* name;
    float raiseFloor;  // metres the floor is moved up under the ball
    float dropBall;    // metres the ball is teleported down into the floor
    bool capsule;      // a capsule lying on the floor (a grenade) instead of a ball
  };
  const Case cases[] = {
      {"floor raised under a resting ball", 0.15f, 0, false},
      {"ball teleported into the floor", 0, 0.15f, false},
      {"floor raised under a lying capsule", 0.15f, 0, true},
      {"capsule teleported into the floor", 0, 0.15f, true},
  };
  for (const Case& c : cases) {
    World w;
    ColliderId floor = StaticBox(w, {0, -0.5f, 0}, {5, 0.5f, 5});
    BodyDesc bd;
    bd.pose.position = {0, 0.3f, 0};
    if (c.capsule) bd.pose.rotation = Quat::Euler(0, 0, 90);
    BodyId ball = w.CreateBody(bd);
    ColliderDesc cd = c.capsule ? ColliderDesc::Capsule(0.12f, 0.5f) : ColliderDesc::Sphere(0.25f);
    cd.body = ball;
    w.CreateCollider(cd);
    for (int i = 0; i < 100; ++i) w.Step(kDt);  // come to rest
    ASSERT_NEAR(w.LinearVelocity(ball).y, 0, 0.05f) << c.name;
    if (c.raiseFloor > 0) {
      Pose p = w.ColliderPose(floor);
      p.position.y += c.raiseFloor;
      w.SetColliderPose(floor, p);
    }
    if (c.dropBall > 0) {
      Pose p = w.BodyPose(ball);
      p.position.y -= c.dropBall;
      w.SetBodyPose(ball, p);
    }
    const float before = w.BodyPose(ball).position.y;
    w.Step(kDt);
    EXPECT_GT(w.BodyPose(ball).position.y, before + 0.01f) << c.name << ": not pushed out at once";
  }
}

// ---- Layer matrix -------------------------------------------------------------------------

TEST(LayerMatrix, IgnoredLayerPairsNeitherTouchNorOverlap) {
  World w;
  w.SetLayersCollide(2, 2, false);
  EXPECT_FALSE(w.LayersCollide(2, 2));
  EXPECT_TRUE(w.LayersCollide(2, 3));
  ColliderId floor2 = StaticBox(w, {0, -0.5f, 0}, {5, 0.5f, 5}, 2);
  ColliderId volume2 = StaticBox(w, {0, 0.5f, 0}, {5, 0.5f, 5}, 2, true);
  auto drop = [&](int layer) {
    BodyDesc bd;
    bd.pose.position = {layer * 1.0f, 1, 0};
    BodyId b = w.CreateBody(bd);
    ColliderDesc cd = ColliderDesc::Sphere(0.25f);
    cd.body = b;
    cd.layer = layer;
    return std::pair{b, w.CreateCollider(cd)};
  };
  auto [b2, c2] = drop(2);
  auto [b3, c3] = drop(3);
  bool c3Touched = false, c3Overlapped = false;
  for (int i = 0; i < 60; ++i) {
    w.Step(kDt);
    EXPECT_FALSE(PairEvent(w, floor2, c2).has_value());
    EXPECT_FALSE(PairEvent(w, volume2, c2).has_value());
    c3Touched |= PairEvent(w, floor2, c3).has_value();
    c3Overlapped |= PairEvent(w, volume2, c3).has_value();
  }
  EXPECT_LT(w.BodyPose(b2).position.y, -2.0f) << "layer 2 fell through layer 2";
  EXPECT_NEAR(w.BodyPose(b3).position.y, 0.25f, 0.05f) << "layer 3 rests on layer 2";
  EXPECT_TRUE(c3Touched);
  EXPECT_TRUE(c3Overlapped);

  // Allowed again: the pair is found at once, with no need to move.
  w.SetLayersCollide(2, 2, true);
  w.SetBodyPose(b2, {{2, 0.5f, 0}, {}});
  w.SetLinearVelocity(b2, {});
  w.Step(kDt);
  EXPECT_EQ(PairEvent(w, volume2, c2), EventKind::TriggerEnter);
}

// ---- Rigid bodies -------------------------------------------------------------------------

struct PushCase {
  PushKind kind;
  Vec3 push;
  float expectedVx;  // after one step, mass 2 kg, dt 0.02 s
};

TEST(Bodies, PushKindsChangeVelocityByTheirUnits) {
  const PushCase cases[] = {
      {PushKind::Force, {100, 0, 0}, 100 * kDt / 2},
      {PushKind::Acceleration, {100, 0, 0}, 100 * kDt},
      {PushKind::Impulse, {4, 0, 0}, 4.0f / 2},
      {PushKind::VelocityDelta, {3, 0, 0}, 3.0f},
  };
  for (const PushCase& c : cases) {
    World w;
    BodyDesc bd;
    bd.mass = 2;
    bd.useGravity = false;
    BodyId b = w.CreateBody(bd);
    w.AddForce(b, c.push, c.kind);
    w.Step(kDt);
    EXPECT_NEAR(w.LinearVelocity(b).x, c.expectedVx, 1e-4f) << static_cast<int>(c.kind);
    w.Step(kDt);  // a force lasts one step only
    EXPECT_NEAR(w.LinearVelocity(b).x, c.expectedVx, 1e-4f) << static_cast<int>(c.kind);
  }
}

TEST(Bodies, FrozenAxesGravityDragAndKinematicSwitch) {
  World w;
  BodyDesc bd;
  bd.freeze = kFreezePosX | kFreezePosZ | kFreezeRotation;
  BodyId hop = w.CreateBody(bd);
  w.AddForce(hop, {5, 430, 5}, PushKind::Acceleration);
  w.Step(kDt);
  EXPECT_EQ(w.LinearVelocity(hop).x, 0.0f);
  EXPECT_NEAR(w.LinearVelocity(hop).y, (430 - 9.81f) * kDt, 1e-3f);

  BodyDesc fixed;
  fixed.freeze = kFreezeAll;
  BodyId still = w.CreateBody(fixed);
  BodyDesc dragged;
  dragged.useGravity = false;
  dragged.linearDrag = 10;
  dragged.linearVelocity = {6, 0, 0};
  BodyId slow = w.CreateBody(dragged);
  for (int i = 0; i < 10; ++i) w.Step(kDt);
  EXPECT_EQ(w.BodyPose(still).position, Vec3{});
  EXPECT_NEAR(w.LinearVelocity(slow).x, 6 / std::pow(1 + 10 * kDt, 10), 1e-3f);

  // A grenade that goes off stops where it is.
  Vec3 at = w.BodyPose(hop).position;
  w.SetKinematic(hop, true);
  for (int i = 0; i < 5; ++i) w.Step(kDt);
  EXPECT_EQ(w.BodyPose(hop).position, at);
  EXPECT_EQ(w.LinearVelocity(hop), Vec3{});
}

TEST(Bodies, ASwitchedOffBodyStopsAndTakesItsCollidersOutOfTheWorld) {
  World w;
  ColliderId volume = StaticBox(w, {0, 0, 0}, {2, 2, 2}, 0, true);
  BodyDesc bd;
  bd.useGravity = false;
  bd.linearVelocity = {0.5f, 0, 0};
  BodyId b = w.CreateBody(bd);
  ColliderDesc cd = ColliderDesc::Sphere(0.5f);
  cd.body = b;
  ColliderId c = w.CreateCollider(cd);
  w.Step(kDt);
  ASSERT_EQ(PairEvent(w, volume, c), EventKind::TriggerEnter);
  w.SetBodyEnabled(b, false);
  Vec3 at = w.BodyPose(b).position;
  w.Step(kDt);
  EXPECT_TRUE(w.Events().empty());
  EXPECT_EQ(w.BodyPose(b).position, at);
  EXPECT_FALSE(w.CheckSphere(at, 0.1f));
  w.SetBodyEnabled(b, true);
  EXPECT_TRUE(w.CheckSphere(at, 0.1f));
  w.Step(kDt);
  EXPECT_EQ(PairEvent(w, volume, c), EventKind::TriggerEnter);
}

TEST(Bodies, RemovingABodyLeavesItsCollidersStaticWhereTheyWere) {
  World w;
  BodyDesc bd;
  bd.pose.position = {1, 2, 3};
  BodyId b = w.CreateBody(bd);
  ColliderDesc cd = ColliderDesc::Box({0.5f, 0.5f, 0.5f});
  cd.body = b;
  cd.pose.position = {0, 1, 0};
  ColliderId c = w.CreateCollider(cd);
  for (int i = 0; i < 5; ++i) w.Step(kDt);
  Vec3 where = w.ColliderWorldPose(c).position;
  ASSERT_TRUE(w.RemoveBody(b));
  EXPECT_TRUE(w.ColliderBody(c).IsNull());
  for (int i = 0; i < 5; ++i) w.Step(kDt);
  EXPECT_EQ(w.ColliderWorldPose(c).position, where);
  EXPECT_TRUE(w.Raycast(where + Vec3{0, 5, 0}, {0, -1, 0}, 10).has_value());
}

}  // namespace
}  // namespace sk::phys::test
