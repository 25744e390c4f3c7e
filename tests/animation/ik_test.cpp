/*
 * Checks how hand and gaze goals are set during an animator's update and how they are turned into
 * a hand position, a hand rotation and a look direction. In the first test control runs from
 * Update through the events to the receiver's callback for each IK layer, which writes the goals
 * into the animator. They stay there and are read back after a later update. The other tests need
 * no animator: they fill goals by hand and pass them, with the animated pose, to the functions
 * that blend by weight.
 */
#include <gtest/gtest.h>

#include "platform/animation/animator.h"
#include "platform/animation/ik.h"
#include "recorder.h"

namespace sk::anim {
namespace {

using test::MustParse;
using test::Recorder;

void ExpectNear(Vec3 a, Vec3 b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

// Layer 1 has no "ik" and layer 2 has it with weight 0, so the expected callbacks are for 0 and 2.
// The first 0.25 s update contains one event, at 0.1 s, which both callbacks must find already
// logged.
constexpr const char* kTwoIKLayers = R"({"layers": [
  {"name": "Base", "ik": true, "defaultState": "A",
   "states": [{"name": "A", "clip": {"length": 0.2, "loop": true, "events": [{"time": 0.1, "name": "_Shoot"}]}}]},
  {"name": "Attack", "weight": 0, "defaultState": "A", "states": [{"name": "A", "clip": {"length": 1}}]},
  {"name": "Pose", "ik": true, "weight": 0, "defaultState": "A", "states": [{"name": "A", "clip": {"length": 1}}]}]})";

TEST(InverseKinematicsPass, RunsPerIKLayerAfterTheEventsAndKeepsTheGoals) {
  Animator a(MustParse(kTwoIKLayers));
  Recorder rec;
  int passes = 0;
  rec.onIK = [&](Animator& anim, int layer) {
    // The short circuit keeps the counter to passes of layer 0, so the goals are set in the first
    // such pass and never again.
    if (layer != 0 || passes++ > 0) return;  // goals set once must persist
    anim.SetHandPosition(Hand::Left, {0.1f, 1.2f, 0.4f});
    anim.SetHandRotation(Hand::Left, Quat::AngleAxis(90.0f, Vec3::Up()));
    anim.SetHandPositionWeight(Hand::Left, 1.0f);
    anim.SetHandRotationWeight(Hand::Left, 3.0f);  // kept within 0..1
    anim.SetGazePosition({0.0f, 1.6f, 10.0f});
    anim.SetGazeWeight(0.5f);
  };
  a.SetReceiver(&rec);
  a.Update(0.25f);
  EXPECT_EQ(rec.ikLayers, (std::vector<int>{0, 2}));  // layer weight does not matter
  EXPECT_EQ(rec.ikAfterEvents, (std::vector<std::size_t>{1, 1}));
  a.Update(0.25f);

  const HandGoal& left = a.GetHandGoal(Hand::Left);
  ExpectNear(left.position, {0.1f, 1.2f, 0.4f}, "left hand");
  EXPECT_FLOAT_EQ(left.positionWeight, 1.0f);
  EXPECT_FLOAT_EQ(left.rotationWeight, 1.0f);
  EXPECT_FLOAT_EQ(a.GetHandGoal(Hand::Right).positionWeight, 0.0f);
  EXPECT_FLOAT_EQ(a.GetGaze().weight, 0.5f);

  a.SetEnabled(false);
  a.Update(0.25f);
  // Two updates with two IK layers each make four callbacks; the third update must add none.
  EXPECT_EQ(rec.ikLayers.size(), 4u);  // no pass while disabled
}

TEST(HandReach, GoalIsBlendedByWeightThenKeptWithinTheArm) {
  const Vec3 shoulder{0.0f, 1.5f, 0.0f};
  const Vec3 animated{0.0f, 1.0f, 0.3f};
  // At half weight z lies midway between 0.3 and 0.5. That point is about 0.64 from the shoulder,
  // within the 0.7 arm, so it is not shortened. The goal 5 ahead is pulled back along the line
  // from the shoulder, and an arm of length 0 leaves the shoulder itself.
  struct Case {
    const char* what;
    Vec3 goal;
    float weight;
    float arm;
    Vec3 expected;
  } cases[] = {
      {"no weight", {0.0f, 1.5f, 5.0f}, 0.0f, 0.7f, animated},
      {"within reach", {0.3f, 1.5f, 0.4f}, 1.0f, 0.7f, {0.3f, 1.5f, 0.4f}},
      {"half weight", {0.0f, 1.0f, 0.5f}, 0.5f, 0.7f, {0.0f, 1.0f, 0.4f}},
      {"out of reach", {0.0f, 1.5f, 5.0f}, 1.0f, 0.7f, {0.0f, 1.5f, 0.7f}},
      {"no arm", {0.0f, 1.5f, 5.0f}, 1.0f, 0.0f, shoulder},
  };
  for (const Case& c : cases) {
    HandGoal g;
    g.position = c.goal;
    g.positionWeight = c.weight;
    ExpectNear(ReachableHandPosition(g, shoulder, c.arm, animated), c.expected, c.what);
  }
}

TEST(HandReach, RotationAndGazeTurnByTheirWeights) {
  HandGoal g;
  g.rotation = Quat::AngleAxis(90.0f, Vec3::Up());
  g.rotationWeight = 0.5f;
  EXPECT_NEAR(Quat::Angle(HandRotation(g, Quat::Identity()), Quat::AngleAxis(45.0f, Vec3::Up())), 0.0f, 0.05f);
  g.rotationWeight = 0.0f;
  // Compared exactly and not within a tolerance: at weight 0 the animated rotation must come back
  // without rounding.
  EXPECT_EQ(HandRotation(g, Quat::Identity()), Quat::Identity());

  GazeGoal gaze;
  gaze.position = {10.0f, 1.6f, 0.0f};  // to the right of an eye looking forward
  Vec3 eye{0.0f, 1.6f, 0.0f};
  ExpectNear(GazeDirection(gaze, eye, Vec3::Forward()), Vec3::Forward(), "no weight");
  gaze.weight = 1.0f;
  ExpectNear(GazeDirection(gaze, eye, Vec3::Forward()), Vec3::Right(), "full weight");
  gaze.weight = 0.5f;
  EXPECT_NEAR(Angle(GazeDirection(gaze, eye, Vec3::Forward()), Vec3::Forward()), 45.0f, 0.05f);
}

}  // namespace
}  // namespace sk::anim
