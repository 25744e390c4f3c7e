// Handles, input checks and run-to-run determinism.
#include <bit>
#include <cstring>

#include "tests/physics/physics_test_util.h"

namespace sk::phys::test {
namespace {

// The old handle and its successor share an index and differ only in generation. The calls refused
// through `old` are followed by reads through `fresh`, so a call that went by index alone would
// show up as a disabled, moved or missing box.
TEST(Handles, AStaleHandleIsRefusedAndNeverReachesTheSlotsNextOwner) {
  World w;
  ColliderId old = StaticBox(w, {0, 0, 0}, {1, 1, 1});
  ASSERT_TRUE(w.RemoveCollider(old));
  ColliderId fresh = StaticBox(w, {0, 0, 0}, {1, 1, 1});
  ASSERT_EQ(fresh.index, old.index);  // the slot is reused...
  EXPECT_NE(fresh, old);              // ...under a new generation
  EXPECT_FALSE(w.IsValid(old));
  EXPECT_FALSE(w.SetColliderEnabled(old, false));
  EXPECT_FALSE(w.SetColliderPose(old, {{5, 5, 5}, {}}));
  EXPECT_FALSE(w.RemoveCollider(old));
  EXPECT_TRUE(w.IsColliderEnabled(fresh));
  EXPECT_EQ(w.ColliderWorldPose(fresh).position, Vec3{});
  EXPECT_TRUE(w.IsValid(fresh));

  BodyId body = w.CreateBody({});
  ASSERT_TRUE(w.RemoveBody(body));
  // Setters report a dead body by returning false. The velocity getter has no such channel and
  // answers with a zero vector, which a caller can't tell from a body at rest.
  EXPECT_FALSE(w.AddForce(body, {1, 0, 0}));
  EXPECT_FALSE(w.SetBodyPose(body, {}));
  EXPECT_EQ(w.LinearVelocity(body), Vec3{});
  ColliderDesc onStale = ColliderDesc::Sphere(1);
  onStale.body = body;
  std::string why;
  EXPECT_TRUE(w.CreateCollider(onStale, &why).IsNull());
  EXPECT_NE(why.find("stale"), std::string::npos) << why;

  // The capsule's lifetime is tied to its character: a direct removal is refused even while the
  // handle is live, and removing the character invalidates the capsule's handle too.
  CharacterId ch = w.CreateCharacter({});
  ColliderId capsule = w.CharacterCollider(ch);
  EXPECT_FALSE(w.RemoveCollider(capsule)) << "a capsule goes with its character";
  ASSERT_TRUE(w.RemoveCharacter(ch));
  EXPECT_FALSE(w.IsValid(capsule));
  EXPECT_EQ(w.Move(ch, {1, 0, 0}), kTouchNone);
  EXPECT_FALSE(w.IsValid(ch));
  EXPECT_FALSE(w.IsValid(ColliderId{}));
}

// Each row must fail for the reason it names, so the test matches a fragment of the message as
// well as the null id.
TEST(Handles, BadDescriptionsAreRefusedWithTheReason) {
  World w;
  // Three vertices make 0 to 2 the valid indices. {0, 1} therefore fails on its count, and {0, 1,
  // 7} on the value at position 2.
  auto mesh = [](std::vector<uint32_t> idx) {
    return ColliderDesc::Mesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, std::move(idx));
  };
  ColliderDesc badLayer = ColliderDesc::Box({1, 1, 1});
  badLayer.layer = 40;
  ColliderDesc nanPose = ColliderDesc::Sphere(1);
  nanPose.pose.position.x = std::nanf("");
  BodyId body = w.CreateBody({});
  // The indices are valid here, which leaves the attachment to a body as the cause of the refusal.
  ColliderDesc meshOnBody = mesh({0, 1, 2});
  meshOnBody.body = body;
  struct Case {
    ColliderDesc desc;
    const char* mentions;
  };
  const Case cases[] = {
      {ColliderDesc::Sphere(-1), "radius"},
      {ColliderDesc::Box({1, 0, 1}), "half extents"},
      {ColliderDesc::Capsule(0.5f, 0), "height"},
      {badLayer, "layer"},
      {nanPose, "pose"},
      {mesh({0, 1}), "multiple of 3"},
      {mesh({0, 1, 7}), "index 2 is 7"},
      {ColliderDesc::Mesh({}, {}), "no vertices"},
      {meshOnBody, "static"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_TRUE(w.CreateCollider(c.desc, &why).IsNull()) << c.mentions;
    EXPECT_NE(why.find(c.mentions), std::string::npos) << why;
  }
  // A refused description must leave nothing behind in the world.
  EXPECT_EQ(w.Stats().colliders, 0);

  BodyDesc massless;
  massless.mass = 0;
  std::string why;
  EXPECT_TRUE(w.CreateBody(massless, &why).IsNull());
  EXPECT_NE(why.find("mass"), std::string::npos);
  CharacterDesc tilted;
  tilted.slopeLimit = 120;
  EXPECT_TRUE(w.CreateCharacter(tilted, &why).IsNull());
  EXPECT_NE(why.find("slope"), std::string::npos);
}

// A busy little match: bodies tumbling onto an arena mesh and into each other, walkers going
// round, triggers on the floor and riding on bodies.
struct Trace {
  // One flat stream of 32-bit words in a fixed order, so a changed value and a changed event order
  // both make two runs differ.
  std::vector<uint32_t> data;
  int triggerEvents = 0, collisionEvents = 0;
};

// The world is local and its inputs come from constants and loop indices, so two calls start from
// identical state. Creation order is part of that input and must stay fixed.
Trace RunScene() {
  World w;
  w.CreateCollider(GridMesh(16, 30));
  StaticBox(w, {0, 1, 5}, {4, 1, 0.5f});
  std::vector<ColliderId> triggers;
  for (int i = 0; i < 4; ++i)
    triggers.push_back(StaticBox(w, {-6.0f + 4 * i, 1, 0}, {1.5f, 1, 1.5f}, 0, true));
  std::vector<BodyId> bodies;
  for (int i = 0; i < 24; ++i) {
    BodyDesc bd;
    // Six columns by four levels, with i / 6 as integer division. Body 13 gets x = -6 + 1 * 2.1 =
    // -3.9, y = 2 + 2 * 1.3 = 4.6 and z = -1 + 1 = 0.
    bd.pose.position = {-6.0f + (i % 6) * 2.1f, 2.0f + (i / 6) * 1.3f, -1.0f + (i % 3)};
    bd.pose.rotation = Quat::Euler(i * 17.0f, i * 31.0f, 0);
    bd.linearVelocity = {(i % 5) - 2.0f, 0, (i % 7) - 3.0f};
    bd.angularVelocity = {0.3f * i, 0, 0};
    bd.continuous = i % 2 == 0;
    BodyId b = w.CreateBody(bd);
    // Parity also sets `continuous` above, so the spheres are the continuous bodies and the boxes
    // are not.
    ColliderDesc cd = i % 2 ? ColliderDesc::Box({0.3f, 0.2f, 0.4f}) : ColliderDesc::Sphere(0.3f);
    cd.body = b;
    w.CreateCollider(cd);
    if (i % 6 == 0) {
      ColliderDesc rider = ColliderDesc::Sphere(0.8f);
      rider.body = b;
      rider.trigger = true;
      w.CreateCollider(rider);
    }
    bodies.push_back(b);
  }
  std::vector<CharacterId> walkers;
  for (int i = 0; i < 3; ++i) {
    CharacterDesc d;
    d.position = {-4.0f + 4 * i, 0.5f, -4};
    d.radius = 0.4f;
    d.height = 1.8f;
    d.center = {0, 0.9f, 0};
    walkers.push_back(w.CreateCharacter(d));
  }

  Trace out;
  std::vector<uint32_t>& trace = out.data;
  // Storing the bits makes the comparison stricter than float equality, which treats 0.0 and -0.0
  // as equal and a NaN as different from itself.
  auto put = [&](float f) { trace.push_back(std::bit_cast<uint32_t>(f)); };
  auto putV = [&](Vec3 v) { put(v.x), put(v.y), put(v.z); };
  for (int step = 0; step < 150; ++step) {
    for (size_t i = 0; i < walkers.size(); ++i) {
      // The heading turns 0.05 rad a step, so 150 steps cover 7.5 rad, a little over one full
      // circle. Adding i gives the walkers different phases.
      float a = step * 0.05f + i;
      w.Move(walkers[i], {std::cos(a) * 0.12f, 0, std::sin(a) * 0.12f});
      w.Move(walkers[i], {0, -0.04f, 0});
    }
    w.Step(kDt);
    // The split into two counts relies on the trigger kinds being declared first in EventKind, up
    // to TriggerExit.
    for (const Event& e : w.Events()) {
      (e.kind <= EventKind::TriggerExit ? out.triggerEvents : out.collisionEvents)++;
      trace.push_back(static_cast<uint32_t>(e.kind));
      trace.push_back(e.a.index), trace.push_back(e.b.index);
      putV(e.pointOnB), putV(e.normal), putV(e.relativeVelocity);
    }
    for (BodyId b : bodies) {
      Pose p = w.BodyPose(b);
      putV(p.position);
      put(p.rotation.x), put(p.rotation.y), put(p.rotation.z), put(p.rotation.w);
    }
    for (CharacterId c : walkers) putV(w.CharacterPosition(c));
  }
  return out;
}

TEST(Determinism, TheSameCallsGiveTheSameEventsAndPosesBitForBit) {
  Trace first = RunScene();
  Trace second = RunScene();
  // Poses add a fixed 24 * 7 + 3 * 3 = 177 words per step and each event adds 12, so unequal sizes
  // mean the runs raised different numbers of events.
  ASSERT_EQ(first.data.size(), second.data.size());
  EXPECT_TRUE(first.data == second.data);
  // The scene did produce both kinds of event, so the comparison means something.
  EXPECT_GT(first.triggerEvents, 100);
  EXPECT_GT(first.collisionEvents, 100);
}

}  // namespace
}  // namespace sk::phys::test
