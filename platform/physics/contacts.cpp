// Trigger and contact bookkeeping after each step: which pairs overlap or touch at the step's
// poses, and the enter, stay and exit events between two steps. Also the shape tests both use:
// Bullet's spheres, boxes and capsules seen as cores, overlap by closed forms or GJK.
#include <algorithm>
#include <cmath>

#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include "platform/physics/internal.h"

namespace sk::phys {

namespace {

// A solid pair counts as touching while its manifold keeps a point this close. Bullet keeps points
// up to 2 cm apart; resting contacts wobble by far less than 1 cm, so stay does not flicker.
constexpr btScalar kTouchDistance = 0.01f;

PairKey KeyOf(const ColliderRec* a, const ColliderRec* b) {
  SK_ASSERT(a != b && a->seq != b->seq, "a pair is two colliders, each with its own creation number");
  return a->seq < b->seq ? PairKey{a->seq, b->seq} : PairKey{b->seq, a->seq};
}

// Contacts of a capsule and a box, the pair of a grenade on the floor. Bullet's general convex
// algorithm runs its GJK with virtual support calls; the same closest points come from the
// cores for a fraction of that. Its path stays for cores that overlap (the penetration depth).
class CapsuleBoxAlgorithm final : public btActivatingCollisionAlgorithm {
 public:
  CapsuleBoxAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* w0,
                      const btCollisionObjectWrapper* w1)
      : btActivatingCollisionAlgorithm(ci, w0, w1), manifold_(ci.m_manifold) {}
  ~CapsuleBoxAlgorithm() override {
    if (ownManifold_ && manifold_) m_dispatcher->releaseManifold(manifold_);
  }
  void processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                        const btDispatcherInfo&, btManifoldResult* out) override {
    if (!manifold_) {
      manifold_ = m_dispatcher->getNewManifold(w0->getCollisionObject(), w1->getCollisionObject());
      ownManifold_ = true;
    }
    out->setPersistentManifold(manifold_);
    const btScalar reach = manifold_->getContactBreakingThreshold() + out->m_closestPointDistanceThreshold;
    detail::Core a, b;
    detail::ClosestResult r;
    r.status = detail::ClosestResult::Unsure;
    if (detail::CoreOf(w0->getCollisionShape(), w0->getWorldTransform(), a) &&
        detail::CoreOf(w1->getCollisionShape(), w1->getWorldTransform(), b))
      r = detail::ClosestPoints(a, b, reach);
    if (r.status == detail::ClosestResult::Near) {
      out->addContactPoint(ToBt(r.normal), ToBt(r.onB), r.distance);
    } else if (r.status != detail::ClosestResult::Apart) {
      // As Bullet's convex algorithm does it.
      auto* s0 = static_cast<const btConvexShape*>(w0->getCollisionShape());
      auto* s1 = static_cast<const btConvexShape*>(w1->getCollisionShape());
      btVoronoiSimplexSolver simplex;
      btGjkEpaPenetrationDepthSolver depth;
      btGjkPairDetector gjk(s0, s1, &simplex, &depth);
      btGjkPairDetector::ClosestPointInput input;
      btScalar maxDistance = s0->getMargin() + s1->getMargin() + reach;
      input.m_maximumDistanceSquared = maxDistance * maxDistance;
      input.m_transformA = w0->getWorldTransform();
      input.m_transformB = w1->getWorldTransform();
      gjk.getClosestPoints(input, *out, nullptr);
    }
    if (ownManifold_) out->refreshContactPoints();
  }
  btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                 btManifoldResult*) override {
    return 1;
  }
  void getAllContactManifolds(btManifoldArray& manifolds) override {
    if (manifold_ && ownManifold_) manifolds.push_back(manifold_);
  }

  struct CreateFunc : btCollisionAlgorithmCreateFunc {
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* w0,
                                                   const btCollisionObjectWrapper* w1) override {
      void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(CapsuleBoxAlgorithm));
      return new (mem) CapsuleBoxAlgorithm(ci, w0, w1);
    }
  };

 private:
  btPersistentManifold* manifold_;
  bool ownManifold_ = false;
};

bool ManifoldsOverlap(const btManifoldArray& manifolds) {
  for (int i = 0; i < manifolds.size(); ++i) {
    const btPersistentManifold* m = manifolds[i];
    for (int j = 0; j < m->getNumContacts(); ++j)
      if (m->getContactPoint(j).getDistance() < 0) return true;
  }
  return false;
}

bool AabbsMeet(const btBroadphasePair& pair) {
  const btBroadphaseProxy* p0 = pair.m_pProxy0;
  const btBroadphaseProxy* p1 = pair.m_pProxy1;
  return TestAabbAgainstAabb2(p0->m_aabbMin, p0->m_aabbMax, p1->m_aabbMin, p1->m_aabbMax);
}

// Convex pairs whose overlap alone is asked of GJK or a closed form, where Bullet's contact
// algorithm would also search the penetration depth. Box-box and capsule-capsule keep Bullet's
// closed forms, and meshes go triangle by triangle.
bool OverlapByCores(const ColliderRec* a, const ColliderRec* b) {
  if (a->shape == Shape::Mesh || b->shape == Shape::Mesh) return false;
  return a->shape != b->shape || a->shape == Shape::Sphere;
}

bool KeyLess(const TrackedPair& x, const TrackedPair& y) { return x.key < y.key; }

btVector3 VelocityAt(const ColliderRec* c, const btVector3& point) {
  if (!c->body || !c->body->inSim) return {0, 0, 0};
  const btRigidBody* rb = c->body->rb.get();
  return rb->getVelocityInLocalPoint(point - rb->getCenterOfMassPosition());
}

}  // namespace

namespace detail {

std::unique_ptr<btCollisionAlgorithmCreateFunc> MakeCapsuleBoxCreateFunc() {
  return std::make_unique<CapsuleBoxAlgorithm::CreateFunc>();
}

// Runs for every broadphase pair of the query world during the trigger pass.
void TriggerNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                         const btDispatcherInfo& info) {
  World::Impl& w = *static_cast<detail::QueryDispatcher&>(dispatcher).world;
  auto* o0 = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
  auto* o1 = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
  ColliderRec* a = detail::QueryRec(o0);
  ColliderRec* b = detail::QueryRec(o1);
  // The broadphase filter ran when the pair was made; layers or flags may have changed since.
  if (!w.TriggerPairWanted(a, b)) return;
  PairKey key = KeyOf(a, b);
  bool overlap;
  if (pair.m_algorithm && a->changedStep < w.step && b->changedStep < w.step) {
    // Neither moved since the last pass: the answer cannot have changed. This keeps triggers
    // that rest on the arena mesh from testing its triangles every step.
    overlap = std::binary_search(
        w.triggerPairs.begin(), w.triggerPairs.end(), TrackedPair{key},
        [](const TrackedPair& x, const TrackedPair& y) { return x.key < y.key; });
  } else if (!AabbsMeet(pair)) {
    // The broadphase drops a pair only some steps after its boxes part; until then the pair is
    // still listed, and the boxes alone prove there is no overlap.
    overlap = false;
  } else if (OverlapByCores(a, b)) {
    // Only whether the shapes overlap matters, not how deep.
    ++w.stats.narrowphaseTests;
    overlap = detail::ConvexOverlap(o0, o1);
    // The algorithm marks the pair as answered, so an unchanged pair reuses this answer.
    if (!pair.m_algorithm) {
      btCollisionObjectWrapper w0(nullptr, o0->getCollisionShape(), o0, o0->getWorldTransform(), -1, -1);
      btCollisionObjectWrapper w1(nullptr, o1->getCollisionShape(), o1, o1->getWorldTransform(), -1, -1);
      pair.m_algorithm = dispatcher.findAlgorithm(&w0, &w1, nullptr, BT_CONTACT_POINT_ALGORITHMS);
    }
  } else {
    ++w.stats.narrowphaseTests;
    btCollisionObjectWrapper w0(nullptr, o0->getCollisionShape(), o0, o0->getWorldTransform(), -1,
                                -1);
    btCollisionObjectWrapper w1(nullptr, o1->getCollisionShape(), o1, o1->getWorldTransform(), -1,
                                -1);
    if (!pair.m_algorithm)
      pair.m_algorithm = dispatcher.findAlgorithm(&w0, &w1, nullptr, BT_CONTACT_POINT_ALGORITHMS);
    if (!pair.m_algorithm) return;
    // Old points would only be refreshed, not re-found; an overlap must be this pose's answer.
    w.manifoldScratch.resize(0);
    pair.m_algorithm->getAllContactManifolds(w.manifoldScratch);
    for (int i = 0; i < w.manifoldScratch.size(); ++i) w.manifoldScratch[i]->clearManifold();
    btManifoldResult result(&w0, &w1);
    pair.m_algorithm->processCollision(&w0, &w1, info, &result);
    w.manifoldScratch.resize(0);
    pair.m_algorithm->getAllContactManifolds(w.manifoldScratch);
    overlap = ManifoldsOverlap(w.manifoldScratch);
  }
  if (overlap) {
    TrackedPair t;
    t.key = key;
    t.lo = a->seq < b->seq ? a : b;
    t.hi = t.lo == a ? b : a;
    w.foundTriggers.push_back(t);
  }
}

}  // namespace detail

void World::Impl::DetectTriggers() {
  foundTriggers.clear();
  stats.narrowphaseTests = 0;
  queryBroadphase->calculateOverlappingPairs(queryDispatcher.get());
  queryDispatcher->dispatchAllCollisionPairs(queryBroadphase->getOverlappingPairCache(),
                                             query->getDispatchInfo(), queryDispatcher.get());
  std::sort(foundTriggers.begin(), foundTriggers.end(), KeyLess);
  BuildEvents(triggerPairs, foundTriggers, false);
  triggerPairs.swap(foundTriggers);
}

void World::Impl::DetectContacts() {
  foundContacts.clear();
  int n = simDispatcher->getNumManifolds();
  for (int i = 0; i < n; ++i) {
    const btPersistentManifold* m = simDispatcher->getManifoldByIndexInternal(i);
    const btCollisionObject* o0 = m->getBody0();
    const btCollisionObject* o1 = m->getBody1();
    for (int j = 0; j < m->getNumContacts(); ++j) {
      const btManifoldPoint& p = m->getContactPoint(j);
      if (p.getDistance() > kTouchDistance) continue;
      ColliderRec* c0 = SimCollider(o0, p.m_index0);
      ColliderRec* c1 = SimCollider(o1, p.m_index1);
      if (!c0 || !c1 || c0 == c1) continue;
      TrackedPair t;
      t.key = KeyOf(c0, c1);
      t.separation = p.getDistance();
      // Bullet's normal points from body 1 to body 0; ours from b (later) to a (earlier).
      if (c0->seq < c1->seq) {
        t.lo = c0, t.hi = c1;
        t.pointOnLo = p.getPositionWorldOnA();
        t.pointOnHi = p.getPositionWorldOnB();
        t.normal = p.m_normalWorldOnB;
      } else {
        t.lo = c1, t.hi = c0;
        t.pointOnLo = p.getPositionWorldOnB();
        t.pointOnHi = p.getPositionWorldOnA();
        t.normal = -p.m_normalWorldOnB;
      }
      foundContacts.push_back(t);
    }
  }
  // Deepest point first within a pair; manifold order (deterministic) breaks ties.
  std::stable_sort(foundContacts.begin(), foundContacts.end(),
                   [](const TrackedPair& x, const TrackedPair& y) {
                     if (x.key != y.key) return x.key < y.key;
                     return x.separation < y.separation;
                   });
  foundContacts.erase(std::unique(foundContacts.begin(), foundContacts.end(),
                                  [](const TrackedPair& x, const TrackedPair& y) {
                                    return x.key == y.key;
                                  }),
                      foundContacts.end());
  BuildEvents(contactPairs, foundContacts, true);
  contactPairs.swap(foundContacts);
}

void World::Impl::BuildEvents(const std::vector<TrackedPair>& before,
                              const std::vector<TrackedPair>& now, bool contacts) {
  auto emit = [&](EventKind kind, const TrackedPair& p, bool withContact) {
    const ColliderRec* a = p.lo;
    const ColliderRec* b = p.hi;
    if (!contacts && !a->trigger && b->trigger) std::swap(a, b);
    Event e;
    e.kind = kind;
    e.a = a->id;
    e.b = b->id;
    e.userA = a->user;
    e.userB = b->user;
    if (a->body) e.bodyA = a->body->id, e.bodyUserA = a->body->settings.user;
    if (b->body) e.bodyB = b->body->id, e.bodyUserB = b->body->settings.user;
    if (withContact) {
      e.pointOnA = FromBt(p.pointOnLo);
      e.pointOnB = FromBt(p.pointOnHi);
      e.normal = FromBt(p.normal.length2() > 0 ? p.normal.normalized() : p.normal);
      e.relativeVelocity = FromBt(VelocityAt(a, p.pointOnLo) - VelocityAt(b, p.pointOnHi));
      e.separation = p.separation;
    }
    eventsByKind[static_cast<size_t>(kind)].push_back(e);
  };
  EventKind enter = contacts ? EventKind::CollisionEnter : EventKind::TriggerEnter;
  EventKind stay = contacts ? EventKind::CollisionStay : EventKind::TriggerStay;
  EventKind exit = contacts ? EventKind::CollisionExit : EventKind::TriggerExit;
  size_t i = 0, j = 0;
  while (i < before.size() || j < now.size()) {
    if (j == now.size() || (i < before.size() && before[i].key < now[j].key)) {
      emit(exit, before[i++], false);
    } else if (i == before.size() || now[j].key < before[i].key) {
      emit(enter, now[j++], contacts);
    } else {
      emit(stay, now[j++], contacts);
      ++i;
    }
  }
}
}  // namespace sk::phys

namespace sk::phys::detail {

bool CoreOf(const btCollisionObject* o, Core& out) {
  return CoreOf(o->getCollisionShape(), o->getWorldTransform(), out);
}

bool CoreOf(const btCollisionShape* shape, const btTransform& t, Core& out) {
  const btMatrix3x3& basis = t.getBasis();
  switch (shape->getShapeType()) {
    case BOX_SHAPE_PROXYTYPE: {
      auto* box = static_cast<const btBoxShape*>(shape);
      const btVector3& h = box->getHalfExtentsWithoutMargin();
      out = Core::MakeBox(FromBt(t.getOrigin()), FromBt(basis.getColumn(0) * h.x()),
                          FromBt(basis.getColumn(1) * h.y()), FromBt(basis.getColumn(2) * h.z()),
                          box->getMargin());
      return true;
    }
    case SPHERE_SHAPE_PROXYTYPE:
      out = Core::MakePoint(FromBt(t.getOrigin()), static_cast<const btSphereShape*>(shape)->getRadius());
      return true;
    case CAPSULE_SHAPE_PROXYTYPE: {
      auto* cap = static_cast<const btCapsuleShape*>(shape);
      out = Core::MakeSegment(FromBt(t.getOrigin()),
                              FromBt(basis.getColumn(cap->getUpAxis()) * cap->getHalfHeight()),
                              cap->getRadius());
      return true;
    }
    default:
      return false;
  }
}

namespace {

btScalar SphereRadius(const btCollisionObject* o) {
  return static_cast<const btSphereShape*>(o->getCollisionShape())->getRadius();
}

// A box is its core grown by its margin, rounded at the edges: the shape Bullet collides.
bool SphereBoxOverlap(const btCollisionObject* sphere, const btCollisionObject* boxObject) {
  auto* box = static_cast<const btBoxShape*>(boxObject->getCollisionShape());
  const btVector3& half = box->getHalfExtentsWithoutMargin();
  btVector3 rel = boxObject->getWorldTransform().invXform(sphere->getWorldTransform().getOrigin());
  btVector3 closest(std::clamp(rel.x(), -half.x(), half.x()), std::clamp(rel.y(), -half.y(), half.y()),
                    std::clamp(rel.z(), -half.z(), half.z()));
  btScalar d2 = (rel - closest).length2();
  if (d2 <= SIMD_EPSILON) return true;  // the centre is inside the core
  return std::sqrt(d2) < SphereRadius(sphere) + box->getMargin();
}

}  // namespace

// Spheres against spheres and boxes have closed forms; other convex pairs ask whether the shapes'
// cores (the shapes without their collision margins) come closer than the two margins: GJK on
// the cores, Bullet's when ours gives no answer. For a sphere or a capsule the margin is the radius.
bool ConvexOverlap(const btCollisionObject* o0, const btCollisionObject* o1) {
  int k0 = o0->getCollisionShape()->getShapeType();
  int k1 = o1->getCollisionShape()->getShapeType();
  if (k0 == SPHERE_SHAPE_PROXYTYPE && k1 == SPHERE_SHAPE_PROXYTYPE) {
    btVector3 d = o0->getWorldTransform().getOrigin() - o1->getWorldTransform().getOrigin();
    return d.length() < SphereRadius(o0) + SphereRadius(o1);
  }
  if (k0 == SPHERE_SHAPE_PROXYTYPE && k1 == BOX_SHAPE_PROXYTYPE) return SphereBoxOverlap(o0, o1);
  if (k1 == SPHERE_SHAPE_PROXYTYPE && k0 == BOX_SHAPE_PROXYTYPE) return SphereBoxOverlap(o1, o0);
  Core c0, c1;
  if (CoreOf(o0, c0) && CoreOf(o1, c1))
    if (std::optional<bool> overlap = CoresOverlap(c0, c1)) return *overlap;
  auto* s0 = static_cast<const btConvexShape*>(o0->getCollisionShape());
  auto* s1 = static_cast<const btConvexShape*>(o1->getCollisionShape());
  const btTransform& t0 = o0->getWorldTransform();
  const btTransform& t1 = o1->getWorldTransform();
  btGjkEpaSolver2::sResults r;
  if (!btGjkEpaSolver2::Distance(s0, t0, s1, t1, t1.getOrigin() - t0.getOrigin(), r))
    return r.status == btGjkEpaSolver2::sResults::Penetrating;
  return r.distance < s0->getMarginNonVirtual() + s1->getMarginNonVirtual();
}

}  // namespace sk::phys::detail
