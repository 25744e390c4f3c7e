// Whether two shapes overlap, as triggers and sphere checks answer it, against a reference
// computed from the shapes themselves, for placements all around a turned box, a capsule and a
// sphere. Placements within a few centimetres of touching are left out: there the collision
// margin rounds the box's edges and either answer is right.
#include <algorithm>
#include <cmath>
#include <random>

#include "tests/physics/physics_test_util.h"

namespace sk::phys::test {
namespace {

constexpr float kBand = 0.04f;  // metres either side of touching where no answer is asserted

float PointBoxDistance(Vec3 p, const Pose& box, Vec3 half) {
  Vec3 l = box.rotation.Inverse() * (p - box.position);
  Vec3 d{std::max(std::fabs(l.x) - half.x, 0.0f), std::max(std::fabs(l.y) - half.y, 0.0f),
         std::max(std::fabs(l.z) - half.z, 0.0f)};
  return d.Magnitude();
}

// The capsule's core segment, end to end along its pose's Y.
struct Segment {
  Vec3 a, b;
};
Segment CoreOf(const Pose& p, float radius, float height) {
  Vec3 axis = p.rotation * Vec3{0, height * 0.5f - radius, 0};
  return {p.position - axis, p.position + axis};
}

float PointSegmentDistance(Vec3 p, Segment s) {
  Vec3 d = s.b - s.a;
  float t = std::clamp(Dot(p - s.a, d) / Dot(d, d), 0.0f, 1.0f);
  return (p - (s.a + d * t)).Magnitude();
}

float SegmentBoxDistance(Segment s, const Pose& box, Vec3 half) {
  float best = 1e9f;
  for (int i = 0; i <= 400; ++i)
    best = std::min(best, PointBoxDistance(s.a + (s.b - s.a) * (i / 400.0f), box, half));
  return best;  // within 1 mm of exact for these sizes
}

bool Overlapping(const World& w, ColliderId a, ColliderId b) {
  std::optional<EventKind> e = PairEvent(w, a, b);
  return e == EventKind::TriggerEnter || e == EventKind::TriggerStay;
}

TEST(Overlaps, TriggersAndSphereChecksAgreeWithTheShapesAllAround) {
  World w;
  const Pose boxPose{{0, 1, 0}, Quat::Euler(20, 35, 10)};
  const Vec3 half{1.0f, 0.5f, 0.75f};
  ColliderDesc bd = ColliderDesc::Box(half);
  bd.pose = boxPose;
  bd.trigger = true;
  ColliderId box = w.CreateCollider(bd);

  const Pose capsulePose{{10, 1, 0}, Quat::Euler(70, 0, 30)};
  const float capR = 0.3f, capH = 1.6f;
  ColliderDesc cd = ColliderDesc::Capsule(capR, capH);
  cd.pose = capsulePose;
  cd.trigger = true;
  ColliderId capsule = w.CreateCollider(cd);

  const float ballR = 0.35f;
  ColliderDesc sd = ColliderDesc::Sphere(ballR);
  sd.pose.position = {0, 50, 0};
  sd.layer = 3;  // out of the sphere checks' mask, which look for the box and the capsule
  ColliderId ball = w.CreateCollider(sd);

  const float probeR = 0.25f;
  ColliderDesc pd = ColliderDesc::Capsule(probeR, 1.0f);
  pd.pose.position = {0, 80, 0};
  pd.layer = 3;
  ColliderId probe = w.CreateCollider(pd);

  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-2.2f, 2.2f), angle(-180, 180);
  const Pose ballParked{{0, 50, 0}, {}}, probeParked{{0, 80, 0}, {}};
  int asserted[3] = {0, 0, 0};
  for (int i = 0; i < 600; ++i) {
    const int kind = i % 3;  // ball by the box, capsule by the box, ball by the capsule
    Vec3 around = kind == 2 ? capsulePose.position : boxPose.position;
    Pose ballPose = ballParked, probePose = probeParked;
    if (kind == 1)
      probePose = {around + Vec3{u(rng), u(rng), u(rng)}, Quat::Euler(angle(rng), angle(rng), angle(rng))};
    else
      ballPose.position = around + Vec3{u(rng), u(rng), u(rng)};
    w.SetColliderPose(ball, ballPose);
    w.SetColliderPose(probe, probePose);
    w.Step(kDt);

    float d = 0;
    bool overlap = false, checked = false;
    if (kind == 0) {
      d = PointBoxDistance(ballPose.position, boxPose, half) - ballR;
      overlap = Overlapping(w, box, ball);
    } else if (kind == 1) {
      d = SegmentBoxDistance(CoreOf(probePose, probeR, 1.0f), boxPose, half) - probeR;
      overlap = Overlapping(w, box, probe);
    } else {
      d = PointSegmentDistance(ballPose.position, CoreOf(capsulePose, capR, capH)) - ballR - capR;
      overlap = Overlapping(w, capsule, ball);
    }
    if (kind != 1) checked = w.CheckSphere(ballPose.position, ballR, {LayerBit(0), true});
    if (std::fabs(d) <= kBand) continue;
    ++asserted[kind];
    EXPECT_EQ(overlap, d < 0) << "kind " << kind << " case " << i << " distance " << d;
    if (kind != 1) {
      EXPECT_EQ(checked, d < 0) << "sphere check, kind " << kind << " case " << i;
    }
  }
  // Enough placements on both sides of touching for the comparison to mean something.
  for (int k = 0; k < 3; ++k) EXPECT_GT(asserted[k], 150) << k;
}

}  // namespace
}  // namespace sk::phys::test
