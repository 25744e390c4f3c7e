// Ray, line and sphere queries, answered from the query world so each hit names one collider.
#include <algorithm>
#include <cmath>

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include "platform/physics/internal.h"

namespace sk::phys {

namespace {

// Rays are finite in Bullet; ten kilometres is past any arena.
constexpr float kMaxRayLength = 10000.0f;


bool Passes(const QueryFilter& f, const btCollisionObject* o) {
  const ColliderRec* c = detail::QueryRec(o);
  if (c->trigger && !f.hitTriggers) return false;
  return (f.layerMask & LayerBit(c->layer)) != 0;
}

btVector3 WorldNormal(const btCollisionObject* o, const btVector3& n, bool inWorld) {
  return (inWorld ? n : o->getWorldTransform().getBasis() * n).normalized();
}

RayHit MakeHit(const btCollisionObject* o, const btVector3& point, const btVector3& normal,
               float distance) {
  const ColliderRec* c = detail::QueryRec(o);
  RayHit h;
  h.point = FromBt(point);
  h.normal = FromBt(normal);
  h.distance = distance;
  h.collider = c->id;
  h.user = c->user;
  if (c->body) h.body = c->body->id;
  return h;
}

// Bullet's convex ray test reports a ray that starts inside a shape as a hit at its origin;
// the game's line-of-sight tests start inside their own fighter's volumes and must see past them.
bool StartsInside(const btCollisionObject* o, btScalar fraction, const btVector3& dir,
                  const btVector3& normal) {
  if (o->getCollisionShape()->isConcave()) return false;
  return fraction <= 1e-6f && normal.dot(dir) >= 0;
}

// A ray that sees only what the filter lets through, and not the shape it starts inside.
struct FilteredRay : btCollisionWorld::RayResultCallback {
  FilteredRay(QueryFilter f, const btVector3& d) : filter(f), dir(d) {
    // The default convex ray test is approximate by millimetres; line-of-sight wants the surface.
    m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
  }
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return Passes(filter, static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  // The hit's world normal, or false for a ray leaving the shape it starts in.
  bool Counts(const btCollisionWorld::LocalRayResult& r, bool inWorld, btVector3* normal) const {
    *normal = WorldNormal(r.m_collisionObject, r.m_hitNormalLocal, inWorld);
    return !StartsInside(r.m_collisionObject, r.m_hitFraction, dir, *normal);
  }
  QueryFilter filter;
  btVector3 dir;
};

struct ClosestRay : FilteredRay {
  using FilteredRay::FilteredRay;
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool inWorld) override {
    btVector3 n;
    if (!Counts(r, inWorld, &n)) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    normal = n;
    return m_closestHitFraction;
  }
  btVector3 normal{0, 0, 0};
};

struct AllRays : FilteredRay {
  using FilteredRay::FilteredRay;
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool inWorld) override {
    btVector3 n;
    if (!Counts(r, inWorld, &n)) return m_closestHitFraction;
    m_collisionObject = r.m_collisionObject;
    hits.push_back({r.m_collisionObject, r.m_hitFraction, n});
    return m_closestHitFraction;  // keep going to the end of the ray
  }
  struct Hit {
    const btCollisionObject* object;
    btScalar fraction;
    btVector3 normal;
  };
  std::vector<Hit> hits;
};

struct SphereOverlap : btCollisionWorld::ContactResultCallback {
  explicit SphereOverlap(QueryFilter f, const btCollisionObject* p) : filter(f), probe(p) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return Passes(filter, static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                           const btCollisionObjectWrapper* w1, int, int) override {
    if (cp.getDistance() >= 0) return 0;  // near is not overlapping
    const btCollisionObject* other =
        w0->getCollisionObject() == probe ? w1->getCollisionObject() : w0->getCollisionObject();
    const ColliderRec* c = detail::QueryRec(other);
    if (found.empty() || found.back() != c) found.push_back(c);
    return 0;
  }
  QueryFilter filter;
  const btCollisionObject* probe;
  std::vector<const ColliderRec*> found;
};

struct SphereSweep : btCollisionWorld::ConvexResultCallback {
  explicit SphereSweep(QueryFilter f) : filter(f) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return Passes(filter, static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool inWorld) override {
    if (r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    object = r.m_hitCollisionObject;
    normal = WorldNormal(r.m_hitCollisionObject, r.m_hitNormalLocal, inWorld);
    point = r.m_hitPointLocal;  // world space for convex sweeps
    return m_closestHitFraction;
  }
  QueryFilter filter;
  const btCollisionObject* object = nullptr;
  btVector3 normal{0, 0, 0}, point{0, 0, 0};
};

// Bullet's ray test over the query world, with boxes, spheres and capsules answered in closed
// form where Bullet would iterate a convex cast, and with what lies beyond the nearest hit so far
// left unvisited. Meshes and other shapes still go through Bullet's own test.
void RayTest(const World::Impl& w, const btVector3& from, const btVector3& to, FilteredRay& cb) {
  const btTransform fromT(btQuaternion::getIdentity(), from), toT(btQuaternion::getIdentity(), to);
  const Vec3 origin = FromBt(from), delta = FromBt(to - from);
  auto visit = [&](const btBroadphaseProxy* proxy) {
    if (cb.m_closestHitFraction == 0) return;
    if (!cb.needsCollision(const_cast<btBroadphaseProxy*>(proxy))) return;
    auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
    detail::Core core;
    std::optional<detail::RayResult> r;
    if (detail::CoreOf(o, core)) r = detail::RayCore(core, origin, delta);
    if (!r) {
      btCollisionWorld::rayTestSingle(fromT, toT, o, o->getCollisionShape(), o->getWorldTransform(), cb);
      return;
    }
    if (!r->hit || !(r->fraction < cb.m_closestHitFraction)) return;
    btCollisionWorld::LocalRayResult local(o, nullptr, ToBt(r->normal), r->fraction);
    cb.addSingleResult(local, true);
  };
  // A hit lies inside its collider's bounds; the slack covers the rounding of the bounds test.
  auto reach = [&](btScalar length) { return cb.m_closestHitFraction * length + 1e-3f; };
  detail::VisitRay(*w.queryBroadphase, from, to, visit, reach);
}

bool RayArgs(Vec3 origin, Vec3 direction, float& maxDistance, btVector3& from, btVector3& to) {
  if (!Finite(origin) || !Finite(direction) || std::isnan(maxDistance) || maxDistance <= 0)
    return false;
  Vec3 dir = direction.Normalized();
  if (dir.SqrMagnitude() == 0) return false;
  maxDistance = std::min(maxDistance, kMaxRayLength);
  from = ToBt(origin);
  to = ToBt(origin + dir * maxDistance);
  return true;
}

// Whether a sphere overlaps one collider: convex shapes by their cores, a mesh through Bullet's
// contact test triangle by triangle.
bool SphereTouches(World::Impl& w, const btCollisionObject& probe, const btCollisionObject* o,
                   const QueryFilter& filter) {
  if (detail::QueryRec(o)->shape != Shape::Mesh) return detail::ConvexOverlap(&probe, o);
  SphereOverlap cb(filter, &probe);
  w.query->contactPairTest(const_cast<btCollisionObject*>(&probe), const_cast<btCollisionObject*>(o), cb);
  return !cb.found.empty();
}

// The broadphase lists candidates by their (fattened) bounds; each is then tested exactly.
std::vector<const ColliderRec*> Overlaps(World::Impl& w, Vec3 center, float radius,
                                         QueryFilter filter, bool firstOnly) {
  if (!Finite(center) || !std::isfinite(radius) || radius <= 0) return {};
  btSphereShape sphere(radius);
  btCollisionObject probe;
  probe.setCollisionShape(&sphere);
  probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(center)));
  btVector3 lo, hi;
  sphere.getAabb(probe.getWorldTransform(), lo, hi);
  std::vector<const ColliderRec*> found;
  detail::VisitBounds(*w.queryBroadphase, lo, hi, [&](const btBroadphaseProxy* proxy) {
    auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (Passes(filter, o) && TestAabbAgainstAabb2(lo, hi, proxy->m_aabbMin, proxy->m_aabbMax) &&
        SphereTouches(w, probe, o, filter))
      found.push_back(detail::QueryRec(o));
    return !(firstOnly && !found.empty());
  });
  return found;
}

}  // namespace

std::optional<RayHit> World::Raycast(Vec3 origin, Vec3 direction, float maxDistance,
                                     QueryFilter filter) const {
  btVector3 from, to;
  if (!RayArgs(origin, direction, maxDistance, from, to)) return std::nullopt;
  ClosestRay cb(filter, to - from);
  RayTest(*impl_, from, to, cb);
  if (!cb.hasHit()) return std::nullopt;
  return MakeHit(cb.m_collisionObject, from.lerp(to, cb.m_closestHitFraction), cb.normal,
                 cb.m_closestHitFraction * maxDistance);
}

std::vector<RayHit> World::RaycastAll(Vec3 origin, Vec3 direction, float maxDistance,
                                      QueryFilter filter) const {
  btVector3 from, to;
  if (!RayArgs(origin, direction, maxDistance, from, to)) return {};
  AllRays cb(filter, to - from);
  RayTest(*impl_, from, to, cb);
  // One hit per collider (a mesh reports every triangle it crosses), nearest first; creation
  // order breaks exact ties so the list is the same on every run.
  auto seq = [](const btCollisionObject* o) { return detail::QueryRec(o)->seq; };
  std::sort(cb.hits.begin(), cb.hits.end(), [&](const AllRays::Hit& a, const AllRays::Hit& b) {
    if (a.fraction != b.fraction) return a.fraction < b.fraction;
    return seq(a.object) < seq(b.object);
  });
  std::vector<RayHit> out;
  std::vector<const btCollisionObject*> seen;
  for (const AllRays::Hit& h : cb.hits) {
    if (std::find(seen.begin(), seen.end(), h.object) != seen.end()) continue;
    seen.push_back(h.object);
    out.push_back(MakeHit(h.object, from.lerp(to, h.fraction), h.normal, h.fraction * maxDistance));
  }
  return out;
}

std::optional<RayHit> World::Linecast(Vec3 from, Vec3 to, QueryFilter filter) const {
  Vec3 d = to - from;
  float len = d.Magnitude();
  if (!(len > 0)) return std::nullopt;
  return Raycast(from, d, len, filter);
}

bool World::CheckSphere(Vec3 center, float radius, QueryFilter filter) const {
  return !Overlaps(*impl_, center, radius, filter, true).empty();
}

std::vector<ColliderId> World::OverlapSphere(Vec3 center, float radius, QueryFilter filter) const {
  std::vector<const ColliderRec*> found = Overlaps(*impl_, center, radius, filter, false);
  std::sort(found.begin(), found.end(),
            [](const ColliderRec* a, const ColliderRec* b) { return a->seq < b->seq; });
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::vector<ColliderId> out;
  out.reserve(found.size());
  for (const ColliderRec* c : found) out.push_back(c->id);
  return out;
}

std::optional<RayHit> World::SphereCast(Vec3 origin, float radius, Vec3 direction,
                                        float maxDistance, QueryFilter filter) const {
  btVector3 from, to;
  if (!std::isfinite(radius) || radius <= 0) return std::nullopt;
  if (!RayArgs(origin, direction, maxDistance, from, to)) return std::nullopt;
  btSphereShape sphere(radius);
  SphereSweep cb(filter);
  impl_->query->convexSweepTest(&sphere, btTransform(btQuaternion::getIdentity(), from),
                                btTransform(btQuaternion::getIdentity(), to), cb, 0);
  if (!cb.object) return std::nullopt;
  return MakeHit(cb.object, cb.point, cb.normal, cb.m_closestHitFraction * maxDistance);
}

}  // namespace sk::phys
