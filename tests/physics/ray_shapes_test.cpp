// Rays against boxes, spheres and capsules in closed form, held against Bullet's own convex ray
// test on the same shapes. Bullet's test stops up to a millimetre short of a surface and takes a
// ray passing within that millimetre as a hit, so rays grazing a surface that closely are left
// out of the comparison, and its hits are checked to lie just short of ours.
#include <gtest/gtest.h>

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "platform/physics/internal.h"

namespace sk::phys::detail {
namespace {

struct BulletRay : btCollisionWorld::RayResultCallback {
  BulletRay() { m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest; }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool) override {
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    normal = r.m_hitNormalLocal;
    return r.m_hitFraction;
  }
  btVector3 normal{0, 0, 0};
};

struct Answer {
  bool hit = false;
  float fraction = 1;
  Vec3 normal;
};

Answer AskBullet(btCollisionObject& o, Vec3 from, Vec3 to) {
  BulletRay cb;
  btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), ToBt(from)),
                                  btTransform(btQuaternion::getIdentity(), ToBt(to)), &o,
                                  o.getCollisionShape(), o.getWorldTransform(), cb);
  return {cb.hasHit(), cb.m_closestHitFraction, FromBt(cb.normal)};
}

// The shape's distance from a point: its core's distance less the radius.
Vec3 ClosestOnCore(const Core& c, Vec3 p) {
  Vec3 out = c.centre;
  const int n = c.kind == Core::Point ? 0 : (c.kind == Core::Segment ? 1 : 3);
  for (int i = 0; i < n; ++i) {
    const Vec3& a = c.axis[i];
    out = out + a * std::clamp(Dot(p - c.centre, a) / Dot(a, a), -1.0f, 1.0f);
  }
  return out;
}
double SurfaceDistance(const Core& c, Vec3 p) { return (p - ClosestOnCore(c, p)).Magnitude() - c.radius; }

// How far inside (negative) or outside the surface the ray's closest approach to the core stays.
double Clearance(const Core& c, Vec3 from, Vec3 to) {
  double lo = 0, hi = 1;
  auto f = [&](double t) { return SurfaceDistance(c, from + (to - from) * static_cast<float>(t)); };
  for (int i = 0; i < 60; ++i) {
    double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
    if (f(a) < f(b)) hi = b;
    else lo = a;
  }
  return f((lo + hi) / 2);
}

struct Target {
  const char* name;
  std::unique_ptr<btCollisionShape> shape;
  btCollisionObject object;
  Core core;

  Target(const char* n, btCollisionShape* s, Vec3 at, Quat turn) : name(n), shape(s) {
    object.setCollisionShape(shape.get());
    object.setWorldTransform(btTransform(ToBt(turn), ToBt(at)));
    EXPECT_TRUE(CoreOf(&object, core));
  }
  // A point given in the shape's own frame.
  Vec3 At(Vec3 local) const { return FromBt(object.getWorldTransform() * ToBt(local)); }
};

std::vector<std::unique_ptr<Target>> Targets() {
  std::vector<std::unique_ptr<Target>> t;
  t.push_back(std::make_unique<Target>("turned box", new btBoxShape({1.0f, 0.5f, 0.75f}), Vec3{2, 1, -3},
                                       Quat::Euler(20, 35, 10)));
  t.push_back(std::make_unique<Target>("sphere", new btSphereShape(0.35f), Vec3{0, 2, 0}, Quat{}));
  t.push_back(std::make_unique<Target>("tilted capsule", new btCapsuleShape(0.3f, 1.0f), Vec3{-1, 1, 2},
                                       Quat::Euler(70, 0, 30)));
  return t;
}

// Both answers for one ray, compared.
void Compare(const Target& t, Vec3 from, Vec3 to) {
  const Answer want = AskBullet(const_cast<btCollisionObject&>(t.object), from, to);
  std::optional<RayResult> got = RayCore(t.core, from, to - from);
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->hit, want.hit);
  if (!got->hit) return;
  const float len = (to - from).Magnitude();
  if (want.fraction == 0) {
    EXPECT_EQ(got->fraction, 0);
  } else {
    // Ours on the surface; Bullet's no further than its millimetre short of it.
    const Vec3 ours = from + (to - from) * got->fraction, theirs = from + (to - from) * want.fraction;
    EXPECT_NEAR(SurfaceDistance(t.core, ours), 0, 2e-5);
    EXPECT_GT(SurfaceDistance(t.core, theirs), -2e-5);
    EXPECT_LT(SurfaceDistance(t.core, theirs), 1.1e-3);
    EXPECT_GE(got->fraction * len, want.fraction * len - 2e-5);
  }
  EXPECT_NEAR(got->normal.Magnitude(), 1, 1e-5);
  EXPECT_GT(Dot(got->normal, want.normal), 0.995f);
}

TEST(RayShapes, NamedRaysAgreeWithBullet) {
  auto targets = Targets();
  const Target& box = *targets[0];
  const Target& ball = *targets[1];
  const Target& capsule = *targets[2];
  struct Case {
    const char* name;
    const Target& target;
    Vec3 from, to;  // in the target's frame
    bool hit;
  };
  const Case cases[] = {
      {"box face head on", box, {5, 0, 0}, {0, 0, 0}, true},
      {"box face slanting", box, {3, 2, 0.3f}, {0, -0.2f, 0}, true},
      {"box rounded edge", box, {3, 3, 0}, {0, 0, 0}, true},
      {"box rounded corner", box, {3, 3, 3}, {0, 0, 0}, true},
      {"box passed by", box, {3, 1.2f, 0}, {-3, 1.2f, 0}, false},
      {"box grazed just outside a face", box, {3, 0.505f, 0}, {-3, 0.505f, 0}, false},
      {"box grazed just inside a face", box, {3, 0.495f, 0}, {-3, 0.495f, 0}, true},
      {"box parallel to a face, inside its slab", box, {0.2f, 0.3f, 4}, {0.2f, 0.3f, -4}, true},
      {"box stopping short", box, {5, 0, 0}, {1.2f, 0, 0}, false},
      {"box from inside going out", box, {0.2f, 0.1f, 0}, {4, 0.1f, 0}, false},
      {"box from its skin going in", box, {0.98f, 0, 0}, {-4, 0, 0}, true},
      {"box from its skin going out", box, {0.98f, 0, 0}, {4, 0, 0}, false},
      {"sphere head on", ball, {0, 3, 0}, {0, -3, 0}, true},
      {"sphere off centre", ball, {-2, 0.2f, 0.1f}, {2, 0.2f, 0.1f}, true},
      {"sphere grazed just outside", ball, {-2, 0.355f, 0}, {2, 0.355f, 0}, false},
      {"sphere grazed just inside", ball, {-2, 0.345f, 0}, {2, 0.345f, 0}, true},
      {"sphere missed", ball, {-2, 1, 0}, {2, 1, 0}, false},
      {"sphere from inside going out", ball, {0.1f, 0, 0}, {3, 0, 0}, false},
      {"sphere from inside going in", ball, {0.1f, 0, 0}, {-3, 0, 0}, true},
      {"capsule side", capsule, {2, 0, 0}, {-2, 0, 0}, true},
      {"capsule end cap", capsule, {0.1f, 3, 0}, {0.1f, -3, 0}, true},
      {"capsule along its axis, beside it", capsule, {0.305f, 3, 0}, {0.305f, -3, 0}, false},
      {"capsule along its axis, through its side", capsule, {0.295f, 3, 0}, {0.295f, -3, 0}, true},
      {"capsule shoulder", capsule, {1.5f, 2, 0.1f}, {0, 0.3f, 0}, true},
      {"capsule from inside going out", capsule, {0.1f, 0.2f, 0}, {3, 0.2f, 0}, false},
      {"capsule from inside going in", capsule, {0.1f, 0.2f, 0}, {-3, 0.2f, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Vec3 from = c.target.At(c.from), to = c.target.At(c.to);
    std::optional<RayResult> got = RayCore(c.target.core, from, to - from);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->hit, c.hit);
    Compare(c.target, from, to);
  }
}

TEST(RayShapes, RaysAllAroundAgreeWithBullet) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1, 1);
  int hits = 0, misses = 0;
  for (const auto& t : Targets()) {
    SCOPED_TRACE(t->name);
    for (int i = 0; i < 400; ++i) {
      const Vec3 from = t->core.centre + Vec3{u(rng), u(rng), u(rng)} * 2.5f;
      const Vec3 to = t->core.centre + Vec3{u(rng), u(rng), u(rng)} * 1.5f;
      // Too close to a surface for Bullet's millimetre; also rays starting on one.
      if (std::fabs(Clearance(t->core, from, to)) < 2e-3 || std::fabs(SurfaceDistance(t->core, from)) < 2e-3 ||
          std::fabs(SurfaceDistance(t->core, to)) < 2e-3)
        continue;
      SCOPED_TRACE(testing::Message() << "case " << i);
      Compare(*t, from, to);
      (RayCore(t->core, from, to - from)->hit ? hits : misses)++;
    }
  }
  // The placements must exercise both answers.
  EXPECT_GT(hits, 120);
  EXPECT_GT(misses, 120);
}

}  // namespace
}  // namespace sk::phys::detail
