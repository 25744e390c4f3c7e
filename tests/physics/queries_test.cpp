// Ray, line and sphere queries: masks, the trigger flag, ordering.
#include <algorithm>

#include "tests/physics/physics_test_util.h"

namespace sk::phys::test {
namespace {

// Along +x from the origin: a trigger at 2, a layer-1 box at 4, a layer-2 box at 6, a layer-0
// sphere at 8.
struct QueryScene : ::testing::Test {
  // googletest builds a new fixture for each test, so changes to this world don't carry over to
  // the next one.
  World w;
  ColliderId trigger, box1, box2, ball0;
  void SetUp() override {
    // Half extents and radius are all 0.5, which puts the near surfaces at x = 1.5, 3.5, 5.5 and
    // 7.5. The expected distances below come from these.
    trigger = StaticBox(w, {2, 0, 0}, {0.5f, 0.5f, 0.5f}, 0, true);
    box1 = StaticBox(w, {4, 0, 0}, {0.5f, 0.5f, 0.5f}, 1);
    box2 = StaticBox(w, {6, 0, 0}, {0.5f, 0.5f, 0.5f}, 2);
    ColliderDesc s = ColliderDesc::Sphere(0.5f);
    s.pose.position = {8, 0, 0};
    s.user = 42;
    ball0 = w.CreateCollider(s);
  }
};

TEST_F(QueryScene, RaycastTakesTheNearestColliderInTheMask) {
  struct Case {
    QueryFilter filter;
    // A null id means no hit is expected, and the row's distance is then ignored.
    ColliderId expected;
    float distance;
  };
  const Case cases[] = {
      {{}, box1, 3.5f},                                  // triggers skipped by default
      {{kAllLayers, true}, trigger, 1.5f},               // unless asked for
      {{LayerBit(2) | LayerBit(0), false}, box2, 5.5f},  // layer 1 masked out
      {{LayerBit(0), false}, ball0, 7.5f},
      {{LayerBit(5), true}, {}, 0},
  };
  for (const Case& c : cases) {
    // The direction has length 2 on purpose of the check: box1 is still expected at 3.5, not 1.75,
    // so distance is in world units and not in multiples of the direction.
    std::optional<RayHit> hit = w.Raycast({0, 0, 0}, {2, 0, 0}, 100, c.filter);
    if (c.expected.IsNull()) {
      EXPECT_FALSE(hit);
      continue;
    }
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, c.expected);
    EXPECT_NEAR(hit->distance, c.distance, 1e-4f);
    EXPECT_NEAR(hit->point.x, c.distance, 1e-4f);
    EXPECT_NEAR(hit->normal.x, -1.0f, 1e-4f);
  }
  // The trigger is on layer 0 as well, but this filter leaves triggers out, so the hit is the
  // sphere carrying user value 42.
  EXPECT_EQ(w.Raycast({0, 0, 0}, {1, 0, 0}, 100, {LayerBit(0)})->user, 42u);
  EXPECT_FALSE(w.Raycast({0, 0, 0}, {1, 0, 0}, 3.0f));  // too short
}

TEST_F(QueryScene, RaycastAllIsSortedAndLinecastStopsAtItsEnd) {
  std::vector<RayHit> all = w.RaycastAll({0, 0, 0}, {1, 0, 0}, 100, {kAllLayers, true});
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].collider, trigger);
  EXPECT_EQ(all[1].collider, box1);
  EXPECT_EQ(all[2].collider, box2);
  EXPECT_EQ(all[3].collider, ball0);
  // The default filter drops the trigger and keeps the other three.
  EXPECT_EQ(w.RaycastAll({0, 0, 0}, {1, 0, 0}, 100).size(), 3u);

  // This segment crosses the trigger, which is skipped by default, and ends short of box1's face
  // at 3.5.
  EXPECT_FALSE(w.Linecast({0, 0, 0}, {3, 0, 0}));
  EXPECT_EQ(w.Linecast({0, 0, 0}, {5, 0, 0})->collider, box1);
  EXPECT_EQ(w.Linecast({10, 0, 0}, {0, 0, 0})->collider, ball0);  // from the far end
}

// Neither the surface around the start point nor the exit face counts as a hit. From box1's centre
// the ray goes on to box2, and from the ball's centre a ray going back also reaches box2.
TEST_F(QueryScene, RayStartingInsideAColliderDoesNotHitIt) {
  std::optional<RayHit> hit = w.Raycast({4, 0, 0}, {1, 0, 0}, 100);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider, box2);
  hit = w.Raycast({8, 0, 0}, {-1, 0, 0}, 100);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider, box2);
}

TEST_F(QueryScene, SphereChecksUseExactShapesMasksAndTriggerFlag) {
  // The sphere reaches down to z = 0.4, which is 0.1 inside the box's face at 0.5.
  EXPECT_TRUE(w.CheckSphere({4, 0, 0.9f}, 0.5f));
  EXPECT_FALSE(w.CheckSphere({4, 0, 0.9f}, 0.5f, {LayerBit(2)}));
  EXPECT_FALSE(w.CheckSphere({2, 0, 0}, 0.3f));
  EXPECT_TRUE(w.CheckSphere({2, 0, 0}, 0.3f, {kAllLayers, true}));
  // Near the sphere's bounding-box corner but outside the sphere itself.
  EXPECT_FALSE(w.CheckSphere({8.45f, 0.45f, 0.45f}, 0.1f));

  // The facing sides of the two boxes are at 4.5 and 5.5, each 0.5 from the centre and well within
  // 1.2.
  std::vector<ColliderId> near = w.OverlapSphere({5, 0, 0}, 1.2f);
  EXPECT_EQ(near, (std::vector<ColliderId>{box1, box2}));
}

TEST_F(QueryScene, SphereCastFindsTheFirstSurfaceItTouches) {
  std::optional<RayHit> hit = w.SphereCast({0, 0, 0}, 0.25f, {1, 0, 0}, 100);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider, box1);
  // The distance is how far the sphere's centre travels, 3.5 - 0.25 = 3.25, while the point lies
  // on the box's surface.
  EXPECT_NEAR(hit->distance, 3.25f, 0.01f);
  EXPECT_NEAR(hit->point.x, 3.5f, 0.01f);
  // A sphere passing beside the layer-1 box but brushing it: a ray would miss.
  EXPECT_FALSE(w.Raycast({0, 0.7f, 0}, {1, 0, 0}, 5));
  // The path runs 0.2 above the box's top at 0.5, less than the radius of 0.25.
  EXPECT_TRUE(w.SphereCast({0, 0.7f, 0}, 0.25f, {1, 0, 0}, 5));
}

TEST(Queries, OverlapSphereListsInCreationOrderWhateverTheSlotsAndPlaces) {
  World w;
  // Free some slots first so later colliders reuse them out of order.
  std::vector<ColliderId> scratch;
  for (int i = 0; i < 4; ++i) scratch.push_back(StaticBox(w, {100, 0, 0}, {1, 1, 1}));
  w.RemoveCollider(scratch[1]);
  w.RemoveCollider(scratch[3]);
  std::vector<ColliderId> made;
  // The positions are deliberately unsorted, so a result ordered by place would not match `made`.
  // The farthest box starts at 2.7, inside the 3.5 radius, and the remaining scratch boxes at x =
  // 100 stay out of it.
  const float xs[] = {3, -2, 1, 0, -1, 2};
  for (float x : xs) made.push_back(StaticBox(w, {x, 0, 0}, {0.3f, 0.3f, 0.3f}));
  std::vector<ColliderId> got = w.OverlapSphere({0, 0, 0}, 3.5f);
  EXPECT_EQ(got, made);
  for (int run = 0; run < 3; ++run) EXPECT_EQ(w.OverlapSphere({0, 0, 0}, 3.5f), made);
}

TEST(Queries, RaysSeeMeshesBodiesAtTheirCurrentPoseAndCharacters) {
  World w;
  w.CreateCollider(GridMesh(8, 20));
  BodyDesc bd;
  bd.pose.position = {3, 10, 0};
  bd.useGravity = false;
  BodyId b = w.CreateBody(bd);
  ColliderDesc cd = ColliderDesc::Box({0.5f, 0.5f, 0.5f});
  cd.body = b;
  ColliderId box = w.CreateCollider(cd);
  CharacterDesc chd;
  chd.position = {-3, 0.1f, 0};
  chd.center = {0, 1, 0};
  CharacterId ch = w.CreateCharacter(chd);

  // With 8 cells over 20 units the grid lines are 2.5 apart, so this ray comes down exactly on a
  // vertex shared by several triangles and must still hit.
  std::optional<RayHit> floor = w.Raycast({0, 5, 0}, {0, -1, 0}, 10);
  ASSERT_TRUE(floor);
  EXPECT_NEAR(floor->point.y, 0, 1e-4f);
  EXPECT_NEAR(floor->normal.y, 1, 1e-4f);

  // Queries must see the new pose at once. At its old height of 10 the box was above the ray's
  // start, and the ray would have gone through to the floor; now its top is at 2 + 0.5 = 2.5.
  w.SetBodyPose(b, {{3, 2, 0}, {}});  // no step needed
  std::optional<RayHit> top = w.Raycast({3, 5, 0}, {0, -1, 0}, 10);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->collider, box);
  EXPECT_EQ(top->body, b);
  EXPECT_NEAR(top->point.y, 2.5f, 1e-4f);

  // The ray is level with the capsule's centre, 0.1 + 1 = 1.1. The description leaves the radius
  // unset, so the expected -3.5 rests on a default radius of 0.5.
  std::optional<RayHit> walker = w.Raycast({-6, 1.1f, 0}, {1, 0, 0}, 10);
  ASSERT_TRUE(walker);
  EXPECT_EQ(walker->collider, w.CharacterCollider(ch));
  EXPECT_NEAR(walker->point.x, -3.5f, 1e-3f);
}

}  // namespace
}  // namespace sk::phys::test

namespace sk::phys::test {
namespace {

// A static volume turned in place: the worlds may keep one whose turn leaves its space as it was
// (an upright capsule or a sphere on its vertical axis, turned about that axis), but every other
// turn must reach queries and triggers at once, wherever the shape's centre or axis goes.
TEST(Queries, ATurnedVolumeIsFoundWhereItsNewPosePutsIt) {
  struct Case {
    const char* name;
    ColliderDesc desc;
    Quat turn;
    Vec3 insideAfter;   // a point the turned shape holds
    Vec3 outsideAfter;  // a point it held before the turn and no longer does (or none: {99, 99, 99})
  };
  ColliderDesc upright = ColliderDesc::Capsule(0.3f, 2.0f);
  upright.center = {0, 1, 0};
  ColliderDesc offAxis = ColliderDesc::Capsule(0.3f, 2.0f);
  offAxis.center = {1, 1, 0};
  ColliderDesc head = ColliderDesc::Sphere(0.3f);
  head.center = {0, 2.5f, 0};
  ColliderDesc offHead = ColliderDesc::Sphere(0.3f);
  offHead.center = {0, 2.5f, 0.8f};
  ColliderDesc plank = ColliderDesc::Box({2, 0.25f, 0.25f});
  const Quat yaw = Quat::AngleAxis(90, {0, 1, 0});
  const Quat tilt = Quat::AngleAxis(90, {1, 0, 0});
  const Vec3 none{99, 99, 99};
  const Case cases[] = {
      {"upright capsule about its axis", upright, yaw, {0, 1.9f, 0}, none},
      {"upright capsule tipped over", upright, tilt, tilt * Vec3{0, 1.9f, 0}, {0, 1.9f, 0}},
      {"capsule off the axis about the vertical", offAxis, yaw, yaw * Vec3{1, 1, 0}, {1, 1, 0}},
      {"sphere on the axis about the vertical", head, yaw, {0, 2.5f, 0}, none},
      {"sphere off the axis about the vertical", offHead, yaw, yaw * Vec3{0, 2.5f, 0.8f}, {0, 2.5f, 0.8f}},
      {"box about the vertical", plank, yaw, {0, 0, 1.7f}, {1.7f, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    ColliderDesc d = c.desc;
    d.trigger = true;
    ColliderId id = w.CreateCollider(d);
    ColliderDesc probe = ColliderDesc::Sphere(0.05f);
    probe.pose.position = c.insideAfter;
    ColliderId inside = w.CreateCollider(probe);
    const QueryFilter withTriggers{kAllLayers, true};
    const bool heldBefore = w.CheckSphere(c.insideAfter, 0.05f, withTriggers) &&
                            std::ranges::count(w.OverlapSphere(c.insideAfter, 0.05f, withTriggers), id) == 1;
    w.Step(kDt);
    // Turned every step, the way a fighter turns while it aims.
    for (int i = 1; i <= 3; ++i) {
      Pose p;
      p.rotation = i == 3 ? c.turn : Quat::Slerp(Quat::Identity(), c.turn, i / 3.0f);
      ASSERT_TRUE(w.SetColliderPose(id, p));
      w.Step(kDt);
    }
    w.Step(kDt);
    auto near = w.OverlapSphere(c.insideAfter, 0.05f, withTriggers);
    EXPECT_EQ(std::ranges::count(near, id), 1);
    if (!(c.outsideAfter == none)) {
      EXPECT_EQ(std::ranges::count(w.OverlapSphere(c.outsideAfter, 0.05f, withTriggers), id), 0);
      EXPECT_FALSE(heldBefore) << "the case's point must be one the turn brings the shape to";
    }
    // The probe inside the turned shape overlaps it: it entered when the shape reached it, or
    // stays when the shape held it all along.
    std::optional<EventKind> last = PairEvent(w, id, inside);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(*last, EventKind::TriggerStay);
    EXPECT_EQ(w.ColliderPose(id).rotation, c.turn);
  }
}

}  // namespace
}  // namespace sk::phys::test
