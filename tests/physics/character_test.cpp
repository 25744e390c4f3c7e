// The character capsule walking the way the fighter's movement drives it: a horizontal move and
// a gravity move every frame.
#include <cmath>

#include "tests/physics/physics_test_util.h"

namespace sk::phys::test {
namespace {

constexpr float kGravityMove = -2.0f * kDt;  // the fighter's grounded fall speed, per frame
constexpr float kSkin = 0.02f;

enum class Floor { Box, Mesh };

struct Walker : ::testing::TestWithParam<Floor> {
  World w;
  CharacterId ch;
  void SetUp() override {
    if (GetParam() == Floor::Box) {
      StaticBox(w, {0, -0.5f, 0}, {20, 0.5f, 20});
    } else {
      w.CreateCollider(GridMesh(20, 40));
    }
    CharacterDesc d;
    d.radius = 0.4f;
    d.height = 1.8f;
    d.center = {0, 0.9f, 0};  // position = feet
    d.skinWidth = kSkin;
    d.stepOffset = 0.3f;
    d.slopeLimit = 45;
    d.position = {0, 0.3f, 0};
    ch = w.CreateCharacter(d);
    for (int i = 0; i < 20; ++i) w.Move(ch, {0, kGravityMove * 5, 0});
  }
  // One frame of walking: horizontal step, then gravity.
  void Walk(Vec3 horizontal) {
    w.Move(ch, horizontal);
    w.Move(ch, {0, kGravityMove, 0});
  }
  Vec3 Pos() const { return w.CharacterPosition(ch); }
};

TEST_P(Walker, StandsOnTheFloorWithoutSinkingOrJitter) {
  ASSERT_TRUE(w.IsGrounded(ch));
  float y0 = Pos().y;
  EXPECT_NEAR(y0, kSkin, 0.005f);  // keeps the skin gap
  for (int i = 0; i < 200; ++i) {
    uint8_t flags = w.Move(ch, {0, kGravityMove, 0});
    ASSERT_EQ(flags, kTouchBelow);
    ASSERT_NEAR(Pos().y, y0, 1e-5f) << "frame " << i;
    if (i % 10 == 0) w.Step(kDt);
  }
  EXPECT_EQ(Pos().x, 0.0f);
  EXPECT_EQ(Pos().z, 0.0f);
}

TEST_P(Walker, SlidesAlongAWallWhenPushedDiagonallyIntoIt) {
  StaticBox(w, {0, 1, 1.5f}, {10, 1, 0.5f});  // face at z = 1
  uint8_t flags = 0;
  for (int i = 0; i < 40; ++i) {
    flags = w.Move(ch, {0.1f, 0, 0.1f});
    w.Move(ch, {0, kGravityMove, 0});
  }
  EXPECT_TRUE(flags & kTouchSides);
  EXPECT_NEAR(Pos().z, 1 - 0.4f - kSkin, 0.01f);  // against the wall, skin apart
  EXPECT_GT(Pos().x, 3.9f);                       // lost almost nothing along it
  EXPECT_NEAR(Pos().y, kSkin, 0.005f);
  EXPECT_TRUE(w.IsGrounded(ch));
}

struct Obstacle {
  const char* name;
  float height;  // of the step; 0 for a ramp
  float rampDegrees;
  bool climbs;
};

class WalkerObstacles : public ::testing::TestWithParam<std::tuple<Floor, Obstacle>> {};

TEST_P(WalkerObstacles, ClimbsWhatTheStepOffsetAndSlopeLimitAllow) {
  auto [floor, ob] = GetParam();
  World w;
  if (floor == Floor::Box) {
    StaticBox(w, {0, -0.5f, 0}, {20, 0.5f, 20});
  } else {
    w.CreateCollider(GridMesh(20, 40));
  }
  float top;
  if (ob.height > 0) {
    StaticBox(w, {6, ob.height / 2, 0}, {4, ob.height / 2, 3});  // from x = 2 to 10
    top = ob.height;
  } else {
    // A ramp rising from the floor at x = 2, 2 m long in x.
    float t = std::tan(ob.rampDegrees * kDeg2Rad);
    top = 2 * t;
    ColliderDesc ramp = ColliderDesc::Mesh(
        {{2, 0, -3}, {2, 0, 3}, {4, top, -3}, {4, top, 3}, {8, top, -3}, {8, top, 3}},
        {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5});
    w.CreateCollider(ramp);
  }
  CharacterDesc d;
  d.radius = 0.4f;
  d.height = 1.8f;
  d.center = {0, 0.9f, 0};
  d.skinWidth = kSkin;
  d.stepOffset = 0.3f;
  d.slopeLimit = 45;
  d.position = {0, 0.1f, 0};
  CharacterId ch = w.CreateCharacter(d);
  for (int i = 0; i < 10; ++i) w.Move(ch, {0, kGravityMove * 5, 0});
  for (int i = 0; i < 60; ++i) {
    w.Move(ch, {0.1f, 0, 0});
    w.Move(ch, {0, kGravityMove, 0});
  }
  Vec3 p = w.CharacterPosition(ch);
  if (ob.climbs) {
    EXPECT_GT(p.x, 3.5f) << ob.name;
    EXPECT_NEAR(p.y, top + kSkin, 0.02f) << ob.name;
  } else {
    EXPECT_LT(p.x, 2.0f) << ob.name;
    EXPECT_NEAR(p.y, kSkin, 0.01f) << ob.name;
  }
  EXPECT_TRUE(w.IsGrounded(ch)) << ob.name;
}

const Obstacle kObstacles[] = {
    {"step_0_15", 0.15f, 0, true},
    {"step_0_28", 0.28f, 0, true},
    {"step_0_35", 0.35f, 0, false},
    {"wall_1_5", 1.5f, 0, false},
    {"ramp_25", 0, 25, true},
    {"ramp_40", 0, 40, true},
    {"ramp_55", 0, 55, false},
};

INSTANTIATE_TEST_SUITE_P(All, WalkerObstacles,
                         ::testing::Combine(::testing::Values(Floor::Box, Floor::Mesh),
                                            ::testing::ValuesIn(kObstacles)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == Floor::Box ? "Box_"
                                                                                    : "Mesh_") +
                                  std::get<1>(info.param).name;
                         });

TEST_P(Walker, HeadHitsTheCeilingAndLedgesNeedGround) {
  StaticBox(w, {0, 2.5f, 0}, {2, 0.1f, 2});  // underside at 2.4, head at 1.82
  uint8_t flags = w.Move(ch, {0, 1.0f, 0});
  EXPECT_TRUE(flags & kTouchAbove);
  EXPECT_NEAR(Pos().y + 1.8f, 2.4f - kSkin, 0.01f);
  // In the air the step offset does not apply: a low ledge blocks like a wall.
  StaticBox(w, {3, 0.7f, 0}, {1, 0.1f, 3});  // ledge top at 0.8, the feet at about 0.58
  w.SetCharacterPosition(ch, {1, 0.58f, 0});
  for (int i = 0; i < 10; ++i) w.Move(ch, {0.1f, 0, 0});
  EXPECT_FALSE(w.IsGrounded(ch));
  EXPECT_LT(Pos().x, 1.7f);  // the round bottom meets the ledge's edge
  EXPECT_NEAR(Pos().y, 0.58f, 1e-5f);
}

TEST_P(Walker, IgnoresTriggersAndIsPushedOutOfWhatMovesIntoIt) {
  StaticBox(w, {2, 1, 0}, {0.5f, 2, 2}, 0, true);
  for (int i = 0; i < 30; ++i) Walk({0.1f, 0, 0});
  EXPECT_NEAR(Pos().x, 3.0f, 1e-3f);
  // A door closes on the walker: the next move starts outside it.
  StaticBox(w, {3.6f, 1, 0}, {0.5f, 2, 2});  // face at 3.1, capsule reaches 3.4
  w.Move(ch, {0, kGravityMove, 0});
  EXPECT_LT(Pos().x, 3.1f - 0.4f + 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(All, Walker, ::testing::Values(Floor::Box, Floor::Mesh),
                         [](const auto& info) {
                           return info.param == Floor::Box ? "Box" : "Mesh";
                         });

TEST(Characters, ASwitchedOffCapsuleNeitherMovesNorBlocks) {
  World w;
  CharacterDesc d;
  CharacterId a = w.CreateCharacter(d);
  d.position = {3, 0, 0};
  CharacterId b = w.CreateCharacter(d);
  w.Move(a, {5, 0, 0});
  EXPECT_NEAR(w.CharacterPosition(a).x, 2 - d.skinWidth, 0.01f);  // stopped by b
  w.SetColliderEnabled(w.CharacterCollider(b), false);
  EXPECT_EQ(w.Move(b, {1, 0, 0}), kTouchNone);
  EXPECT_EQ(w.CharacterPosition(b).x, 3.0f);
  w.Move(a, {5, 0, 0});
  EXPECT_GT(w.CharacterPosition(a).x, 6.9f);
}

}  // namespace
}  // namespace sk::phys::test
