// The capsule cast used by character sweeps, and the overlap test beside it, against a reference
// worked out from the shapes by bracketing the distance (which is convex along the motion and
// along the capsule's core). Many placements around a turned box, a floor slab, a tilted capsule
// and a sphere; answers within a hair of touching are left out, as either is right there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "platform/physics/core_cast.h"

namespace sk::phys::detail {
namespace {

Vec3 Closest(const Core& c, Vec3 p) {
  switch (c.kind) {
    case Core::Point:
      return c.centre;
    case Core::Segment: {
      Vec3 a = c.centre - c.axis[0], d = c.axis[0] * 2.0f;
      float t = std::clamp(Dot(p - a, d) / Dot(d, d), 0.0f, 1.0f);
      return a + d * t;
    }
    case Core::Box: {
      Vec3 out = c.centre;
      for (const Vec3& a : c.axis) {
        float len2 = Dot(a, a);
        float t = std::clamp(Dot(p - c.centre, a) / len2, -1.0f, 1.0f);
        out = out + a * t;
      }
      return out;
    }
  }
  return c.centre;
}

double PointDistance(const Core& c, Vec3 p) { return (p - Closest(c, p)).Magnitude(); }

// Minimum over s in [lo, hi] of a function convex in s.
template <class F>
double Minimise(F f, double lo, double hi, double* at) {
  for (int i = 0; i < 40; ++i) {  // leaves (2/3)^40 of the interval
    double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
    if (f(a) < f(b)) hi = b;
    else lo = a;
  }
  *at = (lo + hi) / 2;
  return f(*at);
}

struct Reference {
  bool hit = false;
  double fraction = 1;
  double grazing = 1e9;  // how far the closest approach stays from touching
  Vec3 onMover;          // the mover core's closest point at the touch
};

Vec3 MoverPoint(const Core& m, Vec3 motion, double t, double s) {
  return m.centre + motion * static_cast<float>(t) + m.axis[0] * static_cast<float>(s);
}

double Gap(const Core& m, Vec3 motion, const Core& target, double t, Vec3* onMover = nullptr) {
  double s;
  double d = Minimise([&](double u) { return PointDistance(target, MoverPoint(m, motion, t, u)); }, -1, 1, &s);
  if (onMover) *onMover = MoverPoint(m, motion, t, s);
  return d - m.radius - target.radius;
}

Reference Cast(const Core& m, Vec3 motion, const Core& target) {
  Reference r;
  double tMin;
  double g = Minimise([&](double t) { return Gap(m, motion, target, t); }, 0, 1, &tMin);
  r.grazing = std::fabs(g);
  if (g > 0) return r;
  double lo = 0, hi = tMin;
  for (int i = 0; i < 32; ++i) {
    double mid = (lo + hi) / 2;
    (Gap(m, motion, target, mid) > 0 ? lo : hi) = mid;
  }
  r.hit = true;
  r.fraction = hi;
  Gap(m, motion, target, hi, &r.onMover);
  return r;
}

Core Turned(Core c, Quat q) {
  for (Vec3& a : c.axis) a = q * a;
  return c;
}

TEST(CoreCast, MatchesTheShapesAllAround) {
  const Vec3 boxAt{2, 1, -3};
  const Core targets[] = {
      Turned(Core::MakeBox(boxAt, {0.96f, 0, 0}, {0, 0.46f, 0}, {0, 0, 0.71f}, 0.04f), Quat::Euler(20, 35, 10)),
      Core::MakeBox({0, -0.5f, 0}, {9.96f, 0, 0}, {0, 0.46f, 0}, {0, 0, 9.96f}, 0.04f),  // floor slab
      Core::MakeSegment({-1, 1, 2}, Quat::Euler(70, 0, 30) * Vec3{0, 0.5f, 0}, 0.3f),
      Core::MakeSegment({1, 1, 1}, {0, 0.5f, 0}, 0.5f),  // another upright fighter
      Core::MakePoint({0, 2, 0}, 0.35f),
  };
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-1, 1);
  int hits = 0, misses = 0;
  for (const Core& target : targets) {
    for (int i = 0; i < 160; ++i) {
      // A capsule with its skin, somewhere around the target, moving towards a point near it.
      Vec3 start = target.centre + Vec3{u(rng), u(rng), u(rng)} * 3.0f;
      Vec3 aim = target.centre + Vec3{u(rng), u(rng), u(rng)} * 1.2f;
      Vec3 motion = (aim - start) * (0.3f + 0.9f * (u(rng) + 1));
      const Core mover = Core::MakeSegment(start, {0, 0.42f, 0}, 0.58f);
      const double gapNow = Gap(mover, {}, target, 0);
      if (std::fabs(gapNow) > 1e-4) {
        std::optional<bool> overlap = CoresOverlap(mover, target);
        ASSERT_TRUE(overlap.has_value());
        EXPECT_EQ(*overlap, gapNow < 0) << "target " << (&target - targets) << " case " << i;
      }
      if (gapNow < 1e-3) continue;  // starts touching: the table below
      Reference ref = Cast(mover, motion, target);
      if (ref.grazing < 1e-4) continue;
      CastResult got = CastCores(mover, motion, target);
      SCOPED_TRACE(testing::Message() << "target " << (&target - targets) << " case " << i);
      ASSERT_NE(got.status, CastResult::Unsure);
      ASSERT_EQ(got.status == CastResult::Hit, ref.hit);
      if (!ref.hit) {
        ++misses;
        continue;
      }
      ++hits;
      const float len = motion.Magnitude();
      EXPECT_NEAR(got.fraction * len, ref.fraction * len, 2e-4);
      // Normal from the target's closest point to the mover's; the point on the target's skin.
      Vec3 n = (ref.onMover - Closest(target, ref.onMover)).Normalized();
      EXPECT_GT(Dot(got.normal, n), 0.9999f);
      EXPECT_NEAR(PointDistance(target, got.point), target.radius, 2e-4);
      Core there = mover;
      there.centre = mover.centre + motion * got.fraction;
      EXPECT_NEAR(PointDistance(there, got.point), mover.radius, 5e-4);
    }
  }
  // The placements must exercise both answers.
  EXPECT_GT(hits, 150);
  EXPECT_GT(misses, 150);
}

TEST(CoreCast, StartsTouchingOrInside) {
  const Core floor = Core::MakeBox({0, -0.5f, 0}, {4.96f, 0, 0}, {0, 0.46f, 0}, {0, 0, 4.96f}, 0.04f);
  // Resting on the floor's surface (y = 0), and hovering half a millimetre above it.
  const Core resting = Core::MakeSegment({0, 1, 0}, {0, 0.42f, 0}, 0.58f);
  const Core hovering = Core::MakeSegment({0, 1.0005f, 0}, {0, 0.42f, 0}, 0.58f);
  const Core sunk = Core::MakeSegment({0, 0.2f, 0}, {0, 0.42f, 0}, 0.58f);
  struct Case {
    const char* name;
    Core mover;
    Vec3 motion;
    CastResult::Status status;
  };
  const Case cases[] = {
      {"down into the floor stops at once", resting, {0, -0.5f, 0}, CastResult::Hit},
      {"up and away is free", resting, {0, 0.5f, 0}, CastResult::Miss},
      {"along the floor grazes it", resting, {1, 0, 0}, CastResult::Miss},
      {"cores overlapping is left to the full test", sunk, {1, 0, 0}, CastResult::Unsure},
  };
  for (const Case& c : cases) {
    CastResult r = CastCores(c.mover, c.motion, floor);
    EXPECT_EQ(r.status, c.status) << c.name;
    if (r.status == CastResult::Hit) {
      EXPECT_EQ(r.fraction, 0) << c.name;
      EXPECT_GT(r.normal.y, 0.9999f) << c.name;
      EXPECT_NEAR(r.point.y, 0, 1e-4) << c.name;
    }
  }
  EXPECT_FALSE(CoresApart(resting, floor, 0));
  EXPECT_FALSE(CoresApart(hovering, floor, 1e-3f));
  EXPECT_TRUE(CoresApart(hovering, floor, 1e-4f));
  EXPECT_FALSE(CoresApart(sunk, floor, 0));
}

}  // namespace
}  // namespace sk::phys::detail
