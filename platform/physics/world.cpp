#include <algorithm>
#include <cmath>
#include <limits>

#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include "platform/physics/internal.h"

namespace sk::phys {

using detail::BodyRec;
using detail::CharacterRec;
using detail::ColliderRec;
using detail::FromBt;
using detail::PairKey;
using detail::ToBt;
using detail::TrackedPair;

namespace {

// A solid pair counts as touching while its manifold keeps a point this close. Bullet keeps points
// up to 2 cm apart; resting contacts wobble by far less than 1 cm, so stay does not flicker.
constexpr btScalar kTouchDistance = 0.01f;

// How far ahead of its motion a moving proxy's broadphase bounds reach, in half-sizes of it.
// Fighters and their volumes move every step. With bounds fattened ahead of the motion a moving
// proxy is re-inserted (and paired anew) every few steps instead of every step; the extra pairs
// this lists touch nothing, and the trigger pass dismisses them by their exact boxes.
constexpr btScalar kBoundsPrediction = 2.0f;

// How many steps of its motion a dynamic body's query bounds reach ahead.
constexpr btScalar kBoundsAheadSteps = 4.0f;

bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(Quat q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w) &&
         (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w) > 1e-12f;
}
bool Finite(const Pose& p) { return Finite(p.position) && Finite(p.rotation); }

std::string Num(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

PairKey KeyOf(const ColliderRec* a, const ColliderRec* b) {
  return a->seq < b->seq ? PairKey{a->seq, b->seq} : PairKey{b->seq, a->seq};
}

// A shape's broadphase bounds at a pose as Bullet's own update makes them: grown by the contact
// threshold.
void ContactBounds(const btCollisionShape* shape, const btTransform& t, btVector3& lo, btVector3& hi) {
  shape->getAabb(t, lo, hi);
  const btVector3 threshold(gContactBreakingThreshold, gContactBreakingThreshold, gContactBreakingThreshold);
  lo -= threshold;
  hi += threshold;
}

// The dynamics world, whose moving bodies get broadphase bounds reaching a few steps along their
// motion (see SyncBodyColliders); everything else is updated as Bullet does.
struct SimWorld final : btDiscreteDynamicsWorld {
  using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
  // How far ahead moving bodies' bounds reach, in seconds of their motion; set by each step, a
  // step of 0.02 s until the first.
  btScalar aheadTime = 0.02f * kBoundsAheadSteps;
  // Bullet meets a continuous body's fast motion twice: a swept test that stops the body where
  // it first touches something (integrateTransforms), and a speculative contact that the solver
  // uses to slow it down before. The first alone keeps it out of walls; the second is a second
  // sweep of each fast body per step, and it would take the speed of impact off the collision.
  void createPredictiveContacts(btScalar) override {}
  void updateAabbs() override {
    for (int i = 0; i < m_collisionObjects.size(); ++i) {
      btCollisionObject* o = m_collisionObjects[i];
      if (!m_forceUpdateAllAabbs && !o->isActive()) continue;
      btRigidBody* rb = btRigidBody::upcast(o);
      if (!rb || rb->isStaticOrKinematicObject() || !getDispatchInfo().m_useContinuous) {
        updateSingleAabb(o);
        continue;
      }
      // Bullet's bounds of a moving body: its shape now and at its interpolation pose.
      btVector3 lo, hi, lo2, hi2;
      ContactBounds(o->getCollisionShape(), o->getWorldTransform(), lo, hi);
      ContactBounds(o->getCollisionShape(), o->getInterpolationWorldTransform(), lo2, hi2);
      lo.setMin(lo2);
      hi.setMax(hi2);
      World::Impl::PlaceBounds(*this, o, lo, hi, rb->getLinearVelocity() * aheadTime);
    }
  }
};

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

// The dynamics world's dispatcher. Each step runs its narrowphase twice: inside Bullet's step
// (for the solver) and after it (for the events, at the poses the owner copies). A pair whose
// two objects have not moved since that second pass would get the same contacts again in the
// next step's first one, so that pass leaves it as it is.
struct SimDispatcher : btCollisionDispatcher {
  SimDispatcher(btCollisionConfiguration* config, const World::Impl* w)
      : btCollisionDispatcher(config), world(w) {}
  const World::Impl* world;
  bool reuseUnmoved = false;
};

bool MovedSinceLastPass(const World::Impl& w, const btCollisionObject* o) {
  if (o->getUserIndex() == detail::kSimBody) return static_cast<const BodyRec*>(o->getUserPointer())->posedStep >= w.step;
  return static_cast<const ColliderRec*>(o->getUserPointer())->changedStep >= w.step;
}

void SimNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
  auto& d = static_cast<SimDispatcher&>(dispatcher);
  if (d.reuseUnmoved && pair.m_algorithm &&
      !MovedSinceLastPass(*d.world, static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject)) &&
      !MovedSinceLastPass(*d.world, static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject)))
    return;
  btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

// The query world's dispatcher carries its World so the near callback can record overlaps.
struct QueryDispatcher : btCollisionDispatcher {
  QueryDispatcher(btCollisionConfiguration* config, World::Impl* w)
      : btCollisionDispatcher(config), world(w) {}
  World::Impl* world;
};

bool GroupsMatch(const btBroadphaseProxy* p0, const btBroadphaseProxy* p1) {
  return (p0->m_collisionFilterGroup & p1->m_collisionFilterMask) != 0 &&
         (p1->m_collisionFilterGroup & p0->m_collisionFilterMask) != 0;
}

// Contacts matter only when something can be pushed: static and kinematic things among
// themselves never make a pair, which also keeps the static arena out of the narrowphase.
struct SimPairFilter : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    if (!GroupsMatch(p0, p1)) return false;
    auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
    auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
    return !o0->isStaticOrKinematicObject() || !o1->isStaticOrKinematicObject();
  }
};

// In the query world only pairs with a trigger are tracked; solid pairs are the sim world's.
struct QueryPairFilter : btOverlapFilterCallback {
  explicit QueryPairFilter(const World::Impl* w) : world(w) {}
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    if (!GroupsMatch(p0, p1)) return false;
    return world->TriggerPairWanted(
        detail::QueryRec(static_cast<const btCollisionObject*>(p0->m_clientObject)),
        detail::QueryRec(static_cast<const btCollisionObject*>(p1->m_clientObject)));
  }
  const World::Impl* world;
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

// Runs for every broadphase pair of the query world during the trigger pass.
void TriggerNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                         const btDispatcherInfo& info) {
  World::Impl& w = *static_cast<QueryDispatcher&>(dispatcher).world;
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

bool KeyLess(const TrackedPair& x, const TrackedPair& y) { return x.key < y.key; }

btVector3 VelocityAt(const ColliderRec* c, const btVector3& point) {
  if (!c->body || !c->body->inSim) return {0, 0, 0};
  const btRigidBody* rb = c->body->rb.get();
  return rb->getVelocityInLocalPoint(point - rb->getCenterOfMassPosition());
}

// Radius of the largest sphere that fits inside the shape: the swept sphere of a continuous body.
float InnerRadius(const ColliderRec* c, float fallback) {
  switch (c->shape) {
    case Shape::Sphere:
      return static_cast<const btSphereShape*>(c->btShape.get())->getRadius();
    case Shape::Capsule:
      return static_cast<const btCapsuleShape*>(c->btShape.get())->getRadius();
    case Shape::Box: {
      btVector3 h = static_cast<const btBoxShape*>(c->btShape.get())->getHalfExtentsWithMargin();
      return std::min({h.x(), h.y(), h.z()});
    }
    case Shape::Mesh:
      return fallback;
  }
  return fallback;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

World::Impl::Impl() {
  config = std::make_unique<btDefaultCollisionConfiguration>();
  simDispatcher = std::make_unique<SimDispatcher>(config.get(), this);
  simDispatcher->setNearCallback(&SimNearCallback);
  capsuleBox = std::make_unique<CapsuleBoxAlgorithm::CreateFunc>();
  simDispatcher->registerCollisionCreateFunc(CAPSULE_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, capsuleBox.get());
  simDispatcher->registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, CAPSULE_SHAPE_PROXYTYPE, capsuleBox.get());
  simBroadphase = std::make_unique<btDbvtBroadphase>();
  simBroadphase->setVelocityPrediction(kBoundsPrediction);
  solver = std::make_unique<btSequentialImpulseConstraintSolver>();
  sim = std::make_unique<SimWorld>(simDispatcher.get(), simBroadphase.get(), solver.get(), config.get());
  queryDispatcher = std::make_unique<QueryDispatcher>(config.get(), this);
  queryDispatcher->setNearCallback(&TriggerNearCallback);
  queryBroadphase = std::make_unique<btDbvtBroadphase>();
  queryBroadphase->setVelocityPrediction(kBoundsPrediction);
  query = std::make_unique<btCollisionWorld>(queryDispatcher.get(), queryBroadphase.get(),
                                             config.get());
  simFilter = std::make_unique<SimPairFilter>();
  queryFilter = std::make_unique<QueryPairFilter>(this);
  simBroadphase->getOverlappingPairCache()->setOverlapFilterCallback(simFilter.get());
  queryBroadphase->getOverlappingPairCache()->setOverlapFilterCallback(queryFilter.get());
  sim->setGravity(ToBt(gravity));
  sim->setForceUpdateAllAabbs(false);
  for (uint32_t& m : layerMask) m = kAllLayers;
}

World::Impl::~Impl() {
  // The worlds unhook every object they still hold, so they must go while the records live.
  query.reset();
  sim.reset();
}

World::World() : impl_(std::make_unique<Impl>()) {}
World::~World() = default;

// ---------------------------------------------------------------------------------------------
// Membership and placement

bool World::Impl::Live(const ColliderRec* c) const {
  return c->enabled && (!c->body || c->body->settings.enabled);
}

btTransform World::Impl::LocalTransform(const ColliderRec* c) const {
  // The pose, then the centre offset in the pose's axes: the product with a pure translation,
  // without multiplying the basis by the identity (the same floats either way).
  btTransform t = ToBt(c->pose);
  t.getOrigin() = t(ToBt(c->center));
  return t;
}

btTransform World::Impl::ShapeWorldTransform(const ColliderRec* c) const {
  if (c->body) return c->body->rb->getWorldTransform() * LocalTransform(c);
  return LocalTransform(c);
}

bool World::Impl::TriggerPairWanted(const ColliderRec* a, const ColliderRec* b) const {
  if (!a->trigger && !b->trigger) return false;
  if ((layerMask[a->layer] & LayerBit(b->layer)) == 0) return false;
  // A body's trigger does not report the body's own solid parts.
  return !(a->body && a->body == b->body);
}

void World::Impl::UpdateMembership(ColliderRec* c) {
  bool live = Live(c);
  bool wantSim = live && !c->trigger && !c->body;
  int group = static_cast<int>(LayerBit(c->layer));
  int mask = static_cast<int>(layerMask[c->layer]);
  if (live != c->inQuery) {
    if (live) {
      c->query.setWorldTransform(ShapeWorldTransform(c));
      query->addCollisionObject(&c->query, group, mask);
      c->inQuery = true;
      c->changedStep = step;
    } else {
      query->removeCollisionObject(&c->query);
      c->inQuery = false;
      DropPairs(c, true, true);
    }
  }
  if (wantSim != c->inSim) {
    if (wantSim) {
      c->simStatic.setWorldTransform(ShapeWorldTransform(c));
      sim->addCollisionObject(&c->simStatic, group, mask);
      c->inSim = true;
    } else {
      sim->removeCollisionObject(&c->simStatic);
      c->inSim = false;
      DropPairs(c, false, true);
    }
  }
}

void World::Impl::PlaceCollider(ColliderRec* c) {
  btTransform t = ShapeWorldTransform(c);
  c->query.setWorldTransform(t);
  c->simStatic.setWorldTransform(t);
  if (c->inQuery || c->inSim) {
    // One shape, one pose: the bounds Bullet would work out for each world, worked out once.
    btVector3 lo, hi;
    ContactBounds(c->btShape.get(), t, lo, hi);
    if (c->inQuery)
      queryBroadphase->setAabb(c->query.getBroadphaseHandle(), lo, hi, queryDispatcher.get());
    if (c->inSim) simBroadphase->setAabb(c->simStatic.getBroadphaseHandle(), lo, hi, simDispatcher.get());
  }
  c->changedStep = step;
}

void World::Impl::SyncBodyColliders(BodyRec* b) {
  const btTransform& bt = b->rb->getWorldTransform();
  // A shot crosses several times its own size each step, so bounds fitted to it would leave
  // the broadphase's fattened volume every step, each time a re-insert and a pair search.
  // Bounds reaching a few steps along its velocity are kept while the shape stays inside them.
  const btVector3 ahead = b->settings.kinematic || !b->inSim
                              ? btVector3(0, 0, 0)
                              : b->rb->getLinearVelocity() * static_cast<const SimWorld&>(*sim).aheadTime;
  for (ColliderRec* c : b->colliders) {
    c->query.setWorldTransform(bt * LocalTransform(c));
    if (c->inQuery) PlaceProxy(*query, &c->query, ahead);
    c->changedStep = step;
  }
}

void World::Impl::PlaceProxy(btCollisionWorld& world, btCollisionObject* o, const btVector3& ahead) {
  btVector3 lo, hi;
  ContactBounds(o->getCollisionShape(), o->getWorldTransform(), lo, hi);
  PlaceBounds(world, o, lo, hi, ahead);
}

void World::Impl::PlaceBounds(btCollisionWorld& world, btCollisionObject* o, btVector3 lo, btVector3 hi,
                              const btVector3& ahead) {
  btBroadphaseProxy* proxy = o->getBroadphaseHandle();
  const bool inside = proxy->m_aabbMin.x() <= lo.x() && proxy->m_aabbMin.y() <= lo.y() &&
                      proxy->m_aabbMin.z() <= lo.z() && proxy->m_aabbMax.x() >= hi.x() &&
                      proxy->m_aabbMax.y() >= hi.y() && proxy->m_aabbMax.z() >= hi.z();
  if (inside) {
    // Still within the bounds it was given: only keep the proxy among the moving ones.
    lo = proxy->m_aabbMin;
    hi = proxy->m_aabbMax;
  } else {
    if ((hi - lo).length2() >= btScalar(1e12)) {  // something has gone far astray: Bullet's rule
      world.updateSingleAabb(o);
      return;
    }
    lo.setMin(lo + ahead);
    hi.setMax(hi + ahead);
  }
  world.getBroadphase()->setAabb(proxy, lo, hi, world.getDispatcher());
}

void World::Impl::DropPairs(const ColliderRec* c, bool triggers, bool contacts) {
  auto has = [c](const TrackedPair& p) { return p.lo == c || p.hi == c; };
  if (triggers) std::erase_if(triggerPairs, has);
  if (contacts) std::erase_if(contactPairs, has);
}

void World::Impl::UpdateMassProps(BodyRec* b) {
  btRigidBody* rb = b->rb.get();
  const BodyDesc& s = b->settings;
  int flags = rb->getCollisionFlags() &
              ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
  if (s.kinematic) {
    rb->setMassProps(0, btVector3(0, 0, 0));
    flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
  } else {
    // Mass is shared evenly between the solid parts; each part's own inertia is moved to the
    // body's origin. Bullet keeps a diagonal tensor, so the cross terms are let go.
    btVector3 inertia(0, 0, 0);
    if (b->children.empty()) {
      b->placeholder.calculateLocalInertia(s.mass, inertia);
    } else {
      btScalar part = s.mass / static_cast<btScalar>(b->children.size());
      for (ColliderRec* c : b->children) {
        btTransform lt = LocalTransform(c);
        btVector3 li(0, 0, 0);
        c->btShape->calculateLocalInertia(part, li);
        const btMatrix3x3& r = lt.getBasis();
        btVector3 d = lt.getOrigin();
        for (int i = 0; i < 3; ++i) {
          btScalar rotated = 0;
          for (int k = 0; k < 3; ++k) rotated += r[i][k] * r[i][k] * li[k];
          inertia[i] += rotated + part * (d.length2() - d[i] * d[i]);
        }
      }
    }
    rb->setMassProps(s.mass, inertia);
  }
  // setMassProps(0) marks the body static; the flags decide, so they go last.
  rb->setCollisionFlags(flags);
  rb->updateInertiaTensor();
  // Bodies never sleep: the owner moves static things under them without waking anything.
  rb->forceActivationState(DISABLE_DEACTIVATION);
  auto axis = [&](uint8_t bit) { return (s.freeze & bit) ? btScalar(0) : btScalar(1); };
  rb->setLinearFactor(btVector3(axis(kFreezePosX), axis(kFreezePosY), axis(kFreezePosZ)));
  rb->setAngularFactor(btVector3(axis(kFreezeRotX), axis(kFreezeRotY), axis(kFreezeRotZ)));
}

void World::Impl::RebuildBody(BodyRec* b) {
  btRigidBody* rb = b->rb.get();
  b->posedStep = step;
  if (b->inSim) {
    sim->removeRigidBody(rb);
    b->inSim = false;
  }
  auto compound = std::make_unique<btCompoundShape>(true, static_cast<int>(b->colliders.size()));
  b->children.clear();
  uint32_t group = 0, mask = 0;
  float inner = std::numeric_limits<float>::max();
  for (ColliderRec* c : b->colliders) {
    if (!c->enabled || c->trigger) continue;
    compound->addChildShape(LocalTransform(c), c->btShape.get());
    b->children.push_back(c);
    group |= LayerBit(c->layer);
    mask |= layerMask[c->layer];
    inner = std::min(inner, InnerRadius(c, 0.05f));
  }
  // A body of one solid part placed at the body's origin (a grenade, a shot) collides with that
  // part's own shape: Bullet's compound handling would only add a layer around the same test.
  // It is also what makes a continuous body's swept motion work: Bullet sweeps only bodies whose
  // shape is convex, never a compound.
  btCollisionShape* shape = compound.get();
  if (b->children.empty()) {
    shape = &b->placeholder;
  } else if (b->children.size() == 1) {
    const btTransform lt = LocalTransform(b->children[0]);
    const btMatrix3x3& r = lt.getBasis();
    bool identity = lt.getOrigin().length2() < 1e-12f;
    for (int i = 0; i < 3 && identity; ++i)
      for (int k = 0; k < 3 && identity; ++k) identity = std::fabs(r[i][k] - (i == k ? 1 : 0)) < 1e-6f;
    if (identity) shape = b->children[0]->btShape.get();
  }
  rb->setCollisionShape(shape);
  b->compound = std::move(compound);
  UpdateMassProps(b);
  if (b->settings.continuous && !b->children.empty()) {
    rb->setCcdMotionThreshold(inner * 0.5f);
    rb->setCcdSweptSphereRadius(inner);
  } else {
    rb->setCcdMotionThreshold(0);
  }
  int flags = rb->getFlags();
  rb->setFlags(b->settings.useGravity ? (flags & ~BT_DISABLE_WORLD_GRAVITY)
                                      : (flags | BT_DISABLE_WORLD_GRAVITY));
  if (b->settings.enabled) {
    sim->addRigidBody(rb, static_cast<int>(group), static_cast<int>(mask));
    b->inSim = true;
  }
  rb->setGravity(b->settings.useGravity && !b->settings.kinematic ? ToBt(gravity)
                                                                  : btVector3(0, 0, 0));
}

void World::Impl::RefreshAllFilters() {
  colliders.ForEach([&](ColliderRec* c) {
    int group = static_cast<int>(LayerBit(c->layer));
    int mask = static_cast<int>(layerMask[c->layer]);
    if (c->inQuery) {
      query->removeCollisionObject(&c->query);
      query->addCollisionObject(&c->query, group, mask);
    }
    if (c->inSim) {
      sim->removeCollisionObject(&c->simStatic);
      sim->addCollisionObject(&c->simStatic, group, mask);
    }
    c->changedStep = step;
  });
  bodies.ForEach([&](BodyRec* b) { RebuildBody(b); });
}

ColliderRec* World::Impl::SimCollider(const btCollisionObject* o, int childIndex) const {
  if (o->getUserIndex() == detail::kSimBody) {
    const BodyRec* b = static_cast<const BodyRec*>(o->getUserPointer());
    if (b->children.size() == 1) return b->children[0];
    if (childIndex >= 0 && childIndex < static_cast<int>(b->children.size()))
      return b->children[childIndex];
    return nullptr;
  }
  return static_cast<ColliderRec*>(o->getUserPointer());
}

// ---------------------------------------------------------------------------------------------
// Step

void World::SetGravity(Vec3 g) {
  if (!Finite(g)) return;
  impl_->gravity = g;
  impl_->sim->setGravity(ToBt(g));
  // Bullet sets world gravity only on bodies it was told may have it.
  impl_->bodies.ForEach([&](BodyRec* b) {
    if (b->settings.useGravity && !b->settings.kinematic) b->rb->setGravity(ToBt(g));
  });
}

Vec3 World::Gravity() const { return impl_->gravity; }

void World::Step(float dt) {
  Impl& w = *impl_;
  w.events.clear();
  if (!(dt > 0) || !std::isfinite(dt)) return;

  w.bodies.ForEach([&](BodyRec* b) {
    if (!b->inSim || b->settings.kinematic) return;
    btRigidBody* rb = b->rb.get();
    if (b->settings.linearDrag > 0)
      rb->setLinearVelocity(rb->getLinearVelocity() / (1 + b->settings.linearDrag * dt));
    if (b->settings.angularDrag > 0)
      rb->setAngularVelocity(rb->getAngularVelocity() / (1 + b->settings.angularDrag * dt));
  });

  static_cast<SimWorld*>(w.sim.get())->aheadTime = dt * kBoundsAheadSteps;
  // One Bullet step of exactly dt: the engine already runs fixed steps.
  auto& simDispatcher = static_cast<SimDispatcher&>(*w.simDispatcher);
  simDispatcher.reuseUnmoved = w.step > 0;
  w.sim->stepSimulation(dt, 0, dt);
  simDispatcher.reuseUnmoved = false;
  // Bullet finds contacts before it moves bodies; look again at the poses the owner will copy,
  // so a collision is reported in the step whose pose shows it, with the velocity of impact.
  // The broadphase pairs were made as the bounds moved; its own pass (which also retires
  // colliders that rested for a pass into its static tree) runs once a step, in Bullet's step,
  // or whatever static the owner moves every step would be retired and re-inserted each time.
  w.sim->updateAabbs();
  w.simDispatcher->dispatchAllCollisionPairs(w.simBroadphase->getOverlappingPairCache(),
                                             w.sim->getDispatchInfo(), w.simDispatcher.get());

  w.bodies.ForEach([&](BodyRec* b) {
    if (b->inSim && !b->settings.kinematic) w.SyncBodyColliders(b);
  });

  w.DetectTriggers();
  w.DetectContacts();
  std::stable_sort(w.events.begin(), w.events.end(),
                   [](const Event& x, const Event& y) { return x.kind < y.kind; });
  ++w.step;
}

std::span<const Event> World::Events() const { return impl_->events; }

WorldStats World::Stats() const {
  WorldStats s = impl_->stats;
  s.colliders = impl_->colliders.live;
  s.bodies = impl_->bodies.live;
  s.characters = impl_->characters.live;
  s.triggerPairs = static_cast<int>(impl_->triggerPairs.size());
  s.contactPairs = static_cast<int>(impl_->contactPairs.size());
  return s;
}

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
    events.push_back(e);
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

// ---------------------------------------------------------------------------------------------
// Layer matrix

void World::SetLayersCollide(int a, int b, bool collide) {
  if (a < 0 || a >= kLayerCount || b < 0 || b >= kLayerCount) return;
  Impl& w = *impl_;
  if (((w.layerMask[a] & LayerBit(b)) != 0) == collide) return;
  if (collide) {
    w.layerMask[a] |= LayerBit(b);
    w.layerMask[b] |= LayerBit(a);
  } else {
    w.layerMask[a] &= ~LayerBit(b);
    w.layerMask[b] &= ~LayerBit(a);
  }
  // Bullet keeps existing broadphase pairs whatever their filter says now; re-register all.
  w.RefreshAllFilters();
}

bool World::LayersCollide(int a, int b) const {
  if (a < 0 || a >= kLayerCount || b < 0 || b >= kLayerCount) return false;
  return (impl_->layerMask[a] & LayerBit(b)) != 0;
}

// ---------------------------------------------------------------------------------------------
// Colliders

ColliderDesc ColliderDesc::Box(Vec3 halfExtents) {
  ColliderDesc d;
  d.shape = Shape::Box;
  d.halfExtents = halfExtents;
  return d;
}
ColliderDesc ColliderDesc::Sphere(float radius) {
  ColliderDesc d;
  d.shape = Shape::Sphere;
  d.radius = radius;
  return d;
}
ColliderDesc ColliderDesc::Capsule(float radius, float height) {
  ColliderDesc d;
  d.shape = Shape::Capsule;
  d.radius = radius;
  d.height = height;
  return d;
}
ColliderDesc ColliderDesc::Mesh(std::vector<Vec3> vertices, std::vector<uint32_t> indices) {
  ColliderDesc d;
  d.shape = Shape::Mesh;
  d.vertices = std::move(vertices);
  d.indices = std::move(indices);
  return d;
}

std::string World::Validate(const ColliderDesc& d) {
  if (d.layer < 0 || d.layer >= kLayerCount)
    return "collider layer must be 0..31 (got " + std::to_string(d.layer) + ")";
  if (!Finite(d.pose)) return "collider pose has a non-finite or zero-length value";
  if (!Finite(d.center)) return "collider center is not finite";
  switch (d.shape) {
    case Shape::Box:
      if (!Finite(d.halfExtents) || d.halfExtents.x <= 0 || d.halfExtents.y <= 0 ||
          d.halfExtents.z <= 0)
        return "box half extents must be finite and > 0 (got " + Num(d.halfExtents.x) + ", " +
               Num(d.halfExtents.y) + ", " + Num(d.halfExtents.z) + ")";
      break;
    case Shape::Sphere:
      if (!std::isfinite(d.radius) || d.radius <= 0)
        return "sphere radius must be finite and > 0 (got " + Num(d.radius) + ")";
      break;
    case Shape::Capsule:
      if (!std::isfinite(d.radius) || d.radius <= 0)
        return "capsule radius must be finite and > 0 (got " + Num(d.radius) + ")";
      if (!std::isfinite(d.height) || d.height <= 0)
        return "capsule height must be finite and > 0 (got " + Num(d.height) + ")";
      break;
    case Shape::Mesh: {
      if (!d.body.IsNull()) return "a triangle mesh collider cannot belong to a body (meshes are static)";
      if (d.vertices.empty()) return "triangle mesh has no vertices";
      if (d.indices.empty() || d.indices.size() % 3 != 0)
        return "triangle mesh index count must be a positive multiple of 3 (got " +
               std::to_string(d.indices.size()) + ")";
      if (d.vertices.size() > static_cast<size_t>(std::numeric_limits<int>::max()) ||
          d.indices.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return "triangle mesh is too large";
      for (size_t i = 0; i < d.vertices.size(); ++i)
        if (!Finite(d.vertices[i])) return "triangle mesh vertex " + std::to_string(i) + " is not finite";
      for (size_t i = 0; i < d.indices.size(); ++i)
        if (d.indices[i] >= d.vertices.size())
          return "triangle mesh index " + std::to_string(i) + " is " + std::to_string(d.indices[i]) +
                 ", past the last vertex " + std::to_string(d.vertices.size() - 1);
      break;
    }
  }
  return {};
}

ColliderId World::CreateCollider(const ColliderDesc& d, std::string* error) {
  Impl& w = *impl_;
  std::string why = Validate(d);
  BodyRec* body = nullptr;
  if (why.empty() && !d.body.IsNull()) {
    body = w.bodies.Get(d.body);
    if (!body) why = "collider names a body that does not exist (stale handle)";
  }
  if (!why.empty()) {
    if (error) *error = why;
    return {};
  }

  auto rec = std::make_unique<ColliderRec>();
  rec->shape = d.shape;
  switch (d.shape) {
    case Shape::Box: {
      auto box = std::make_unique<btBoxShape>(ToBt(d.halfExtents));
      // Bullet's margin sits inside the box; a thin box needs a thinner one.
      float minHalf = std::min({d.halfExtents.x, d.halfExtents.y, d.halfExtents.z});
      box->setMargin(std::min(0.04f, minHalf * 0.5f));
      rec->btShape = std::move(box);
      break;
    }
    case Shape::Sphere:
      rec->btShape = std::make_unique<btSphereShape>(d.radius);
      break;
    case Shape::Capsule:
      rec->btShape =
          std::make_unique<btCapsuleShape>(d.radius, std::max(0.0f, d.height - 2 * d.radius));
      break;
    case Shape::Mesh: {
      rec->meshVertices.reserve(d.vertices.size() * 3);
      for (Vec3 v : d.vertices) {
        rec->meshVertices.push_back(v.x);
        rec->meshVertices.push_back(v.y);
        rec->meshVertices.push_back(v.z);
      }
      rec->meshIndices.assign(d.indices.begin(), d.indices.end());
      rec->meshArray = std::make_unique<btTriangleIndexVertexArray>(
          static_cast<int>(rec->meshIndices.size() / 3), rec->meshIndices.data(),
          static_cast<int>(3 * sizeof(int)), static_cast<int>(d.vertices.size()),
          rec->meshVertices.data(), static_cast<int>(3 * sizeof(btScalar)));
      rec->btShape = std::make_unique<btBvhTriangleMeshShape>(rec->meshArray.get(), true, true);
      break;
    }
  }
  rec->center = d.center;
  rec->pose = d.pose;
  rec->body = body;
  rec->trigger = d.trigger;
  rec->enabled = d.enabled;
  rec->layer = d.layer;
  rec->user = d.user;
  ColliderRec* c = w.colliders.Add(std::move(rec));
  c->seq = w.nextSeq++;
  c->query.setCollisionShape(c->btShape.get());
  c->query.setUserPointer(c);
  c->query.setUserIndex(detail::kQueryProxy);
  c->simStatic.setCollisionShape(c->btShape.get());
  c->simStatic.setUserPointer(c);
  c->simStatic.setUserIndex(detail::kSimStatic);
  c->simStatic.setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
  // Bullet refreshes the bounds of active objects every step; this one's bounds are pushed
  // whenever its owner moves it, so it rests and the step leaves it alone.
  c->simStatic.setActivationState(ISLAND_SLEEPING);
  if (body) {
    body->colliders.push_back(c);
    if (!c->trigger) w.RebuildBody(body);
  }
  w.UpdateMembership(c);
  return c->id;
}

namespace {
void RemoveColliderRec(World::Impl& w, ColliderRec* c) {
  w.DropPairs(c, true, true);
  if (c->inQuery) w.query->removeCollisionObject(&c->query);
  if (c->inSim) w.sim->removeCollisionObject(&c->simStatic);
  c->inQuery = c->inSim = false;
  if (BodyRec* b = c->body) {
    std::erase(b->colliders, c);
    if (!c->trigger) w.RebuildBody(b);
  }
  w.colliders.Remove(c->id);
}
}  // namespace

bool World::RemoveCollider(ColliderId id) {
  ColliderRec* c = impl_->colliders.Get(id);
  if (!c || c->character) return false;  // a capsule goes with RemoveCharacter
  RemoveColliderRec(*impl_, c);
  return true;
}

bool World::IsValid(ColliderId id) const { return impl_->colliders.Get(id) != nullptr; }

bool World::SetColliderEnabled(ColliderId id, bool enabled) {
  Impl& w = *impl_;
  ColliderRec* c = w.colliders.Get(id);
  if (!c) return false;
  if (c->enabled == enabled) return true;
  c->enabled = enabled;
  if (c->body && !c->trigger) w.RebuildBody(c->body);
  w.UpdateMembership(c);
  return true;
}

bool World::IsColliderEnabled(ColliderId id) const {
  const ColliderRec* c = impl_->colliders.Get(id);
  return c && c->enabled;
}

bool World::SetColliderPose(ColliderId id, const Pose& pose) {
  Impl& w = *impl_;
  ColliderRec* c = w.colliders.Get(id);
  if (!c || !Finite(pose)) return false;
  if (c->character) {
    w.PlaceCharacter(c->character, pose.position);
    return true;
  }
  c->pose = pose;
  if (c->body && !c->trigger) w.RebuildBody(c->body);
  w.PlaceCollider(c);
  return true;
}

Pose World::ColliderPose(ColliderId id) const {
  const ColliderRec* c = impl_->colliders.Get(id);
  return c ? c->pose : Pose{};
}

Pose World::ColliderWorldPose(ColliderId id) const {
  const ColliderRec* c = impl_->colliders.Get(id);
  if (!c) return {};
  if (!c->body) return c->pose;
  return FromBt(c->body->rb->getWorldTransform() * ToBt(c->pose));
}

bool World::SetColliderLayer(ColliderId id, int layer) {
  Impl& w = *impl_;
  ColliderRec* c = w.colliders.Get(id);
  if (!c || layer < 0 || layer >= kLayerCount) return false;
  if (c->layer == layer) return true;
  c->layer = layer;
  int group = static_cast<int>(LayerBit(layer));
  int mask = static_cast<int>(w.layerMask[layer]);
  if (c->inQuery) {
    w.query->removeCollisionObject(&c->query);
    w.query->addCollisionObject(&c->query, group, mask);
  }
  if (c->inSim) {
    w.sim->removeCollisionObject(&c->simStatic);
    w.sim->addCollisionObject(&c->simStatic, group, mask);
  }
  if (c->body && !c->trigger) w.RebuildBody(c->body);
  c->changedStep = w.step;
  return true;
}

int World::ColliderLayer(ColliderId id) const {
  const ColliderRec* c = impl_->colliders.Get(id);
  return c ? c->layer : 0;
}

bool World::IsTrigger(ColliderId id) const {
  const ColliderRec* c = impl_->colliders.Get(id);
  return c && c->trigger;
}

uint64_t World::ColliderUser(ColliderId id) const {
  const ColliderRec* c = impl_->colliders.Get(id);
  return c ? c->user : 0;
}

BodyId World::ColliderBody(ColliderId id) const {
  const ColliderRec* c = impl_->colliders.Get(id);
  return c && c->body ? c->body->id : BodyId{};
}

// ---------------------------------------------------------------------------------------------
// Bodies

BodyId World::CreateBody(const BodyDesc& d, std::string* error) {
  Impl& w = *impl_;
  std::string why;
  if (!Finite(d.pose)) why = "body pose has a non-finite or zero-length value";
  else if (!std::isfinite(d.mass) || d.mass <= 0)
    why = "body mass must be finite and > 0 (got " + Num(d.mass) + ")";
  else if (!std::isfinite(d.linearDrag) || d.linearDrag < 0 || !std::isfinite(d.angularDrag) ||
           d.angularDrag < 0)
    why = "body drag must be finite and >= 0";
  else if (!Finite(d.linearVelocity) || !Finite(d.angularVelocity))
    why = "body velocity is not finite";
  if (!why.empty()) {
    if (error) *error = why;
    return {};
  }
  auto rec = std::make_unique<BodyRec>();
  rec->settings = d;
  btRigidBody::btRigidBodyConstructionInfo info(d.mass, nullptr, &rec->placeholder,
                                                btVector3(0, 0, 0));
  info.m_startWorldTransform = ToBt(d.pose);
  rec->rb = std::make_unique<btRigidBody>(info);
  BodyRec* b = w.bodies.Add(std::move(rec));
  b->seq = w.nextSeq++;
  b->rb->setUserPointer(b);
  b->rb->setUserIndex(detail::kSimBody);
  w.RebuildBody(b);
  if (!d.kinematic) {
    b->rb->setLinearVelocity(ToBt(d.linearVelocity) * b->rb->getLinearFactor());
    b->rb->setAngularVelocity(ToBt(d.angularVelocity) * b->rb->getAngularFactor());
  }
  return b->id;
}

bool World::RemoveBody(BodyId id) {
  Impl& w = *impl_;
  BodyRec* b = w.bodies.Get(id);
  if (!b) return false;
  if (b->inSim) w.sim->removeRigidBody(b->rb.get());
  b->inSim = false;
  const btTransform bt = b->rb->getWorldTransform();
  for (ColliderRec* c : b->colliders) {
    // Its parts stay where they are, now static; their contacts went with the body.
    w.DropPairs(c, false, true);
    c->pose = FromBt(bt * ToBt(c->pose));
    c->body = nullptr;
    w.PlaceCollider(c);
    w.UpdateMembership(c);
  }
  b->colliders.clear();
  b->children.clear();
  w.bodies.Remove(id);
  return true;
}

bool World::IsValid(BodyId id) const { return impl_->bodies.Get(id) != nullptr; }

bool World::SetBodyEnabled(BodyId id, bool enabled) {
  Impl& w = *impl_;
  BodyRec* b = w.bodies.Get(id);
  if (!b) return false;
  if (b->settings.enabled == enabled) return true;
  b->settings.enabled = enabled;
  if (!enabled) {
    b->rb->setLinearVelocity(btVector3(0, 0, 0));
    b->rb->setAngularVelocity(btVector3(0, 0, 0));
  }
  w.RebuildBody(b);
  if (enabled) w.SyncBodyColliders(b);
  for (ColliderRec* c : b->colliders) w.UpdateMembership(c);
  return true;
}

namespace {
BodyRec* Body(World::Impl& w, BodyId id) { return w.bodies.Get(id); }
}  // namespace

bool World::SetKinematic(BodyId id, bool kinematic) {
  Impl& w = *impl_;
  BodyRec* b = Body(w, id);
  if (!b) return false;
  if (b->settings.kinematic == kinematic) return true;
  b->settings.kinematic = kinematic;
  btRigidBody* rb = b->rb.get();
  rb->setLinearVelocity(btVector3(0, 0, 0));
  rb->setAngularVelocity(btVector3(0, 0, 0));
  // A fresh start for the motion a kinematic body derives from its pose changes.
  rb->setInterpolationWorldTransform(rb->getWorldTransform());
  w.RebuildBody(b);
  return true;
}

bool World::IsKinematic(BodyId id) const {
  const BodyRec* b = impl_->bodies.Get(id);
  return b && b->settings.kinematic;
}

bool World::SetUseGravity(BodyId id, bool use) {
  Impl& w = *impl_;
  BodyRec* b = Body(w, id);
  if (!b) return false;
  b->settings.useGravity = use;
  int flags = b->rb->getFlags();
  b->rb->setFlags(use ? (flags & ~BT_DISABLE_WORLD_GRAVITY) : (flags | BT_DISABLE_WORLD_GRAVITY));
  b->rb->setGravity(use && !b->settings.kinematic ? ToBt(w.gravity) : btVector3(0, 0, 0));
  return true;
}

bool World::SetMass(BodyId id, float mass) {
  Impl& w = *impl_;
  BodyRec* b = Body(w, id);
  if (!b || !std::isfinite(mass) || mass <= 0) return false;
  b->settings.mass = mass;
  w.UpdateMassProps(b);
  if (b->settings.useGravity && !b->settings.kinematic) b->rb->setGravity(ToBt(w.gravity));
  return true;
}

bool World::SetLinearDrag(BodyId id, float drag) {
  BodyRec* b = Body(*impl_, id);
  if (!b || !std::isfinite(drag) || drag < 0) return false;
  b->settings.linearDrag = drag;
  return true;
}

bool World::SetAngularDrag(BodyId id, float drag) {
  BodyRec* b = Body(*impl_, id);
  if (!b || !std::isfinite(drag) || drag < 0) return false;
  b->settings.angularDrag = drag;
  return true;
}

bool World::SetFreeze(BodyId id, uint8_t freeze) {
  Impl& w = *impl_;
  BodyRec* b = Body(w, id);
  if (!b) return false;
  b->settings.freeze = freeze;
  w.UpdateMassProps(b);
  btRigidBody* rb = b->rb.get();
  rb->setLinearVelocity(rb->getLinearVelocity() * rb->getLinearFactor());
  rb->setAngularVelocity(rb->getAngularVelocity() * rb->getAngularFactor());
  return true;
}

bool World::SetContinuous(BodyId id, bool continuous) {
  Impl& w = *impl_;
  BodyRec* b = Body(w, id);
  if (!b) return false;
  if (b->settings.continuous == continuous) return true;
  b->settings.continuous = continuous;
  w.RebuildBody(b);
  return true;
}

bool World::AddForce(BodyId id, Vec3 v, PushKind kind) {
  BodyRec* b = Body(*impl_, id);
  if (!b || !Finite(v)) return false;
  if (b->settings.kinematic || !b->settings.enabled) return true;  // nothing pushes these
  btRigidBody* rb = b->rb.get();
  btVector3 f = ToBt(v);
  switch (kind) {
    case PushKind::Force: rb->applyCentralForce(f); break;
    case PushKind::Acceleration: rb->applyCentralForce(f * b->settings.mass); break;
    case PushKind::Impulse: rb->applyCentralImpulse(f); break;
    case PushKind::VelocityDelta:
      rb->setLinearVelocity(rb->getLinearVelocity() + f * rb->getLinearFactor());
      break;
  }
  return true;
}

bool World::AddTorque(BodyId id, Vec3 v, PushKind kind) {
  BodyRec* b = Body(*impl_, id);
  if (!b || !Finite(v)) return false;
  if (b->settings.kinematic || !b->settings.enabled) return true;
  btRigidBody* rb = b->rb.get();
  btVector3 t = ToBt(v);
  auto worldInertia = [&] {
    const btMatrix3x3& r = rb->getWorldTransform().getBasis();
    btVector3 inv = rb->getInvInertiaDiagLocal();
    btVector3 diag(inv.x() > 0 ? 1 / inv.x() : 0, inv.y() > 0 ? 1 / inv.y() : 0,
                   inv.z() > 0 ? 1 / inv.z() : 0);
    return r.scaled(diag) * r.transpose();
  };
  switch (kind) {
    case PushKind::Force: rb->applyTorque(t); break;
    case PushKind::Acceleration: rb->applyTorque(worldInertia() * t); break;
    case PushKind::Impulse: rb->applyTorqueImpulse(t); break;
    case PushKind::VelocityDelta:
      rb->setAngularVelocity(rb->getAngularVelocity() + t * rb->getAngularFactor());
      break;
  }
  return true;
}

bool World::SetLinearVelocity(BodyId id, Vec3 v) {
  BodyRec* b = Body(*impl_, id);
  if (!b || !Finite(v)) return false;
  if (b->settings.kinematic) return true;
  b->rb->setLinearVelocity(ToBt(v) * b->rb->getLinearFactor());
  return true;
}

Vec3 World::LinearVelocity(BodyId id) const {
  const BodyRec* b = impl_->bodies.Get(id);
  return b ? FromBt(b->rb->getLinearVelocity()) : Vec3{};
}

bool World::SetAngularVelocity(BodyId id, Vec3 v) {
  BodyRec* b = Body(*impl_, id);
  if (!b || !Finite(v)) return false;
  if (b->settings.kinematic) return true;
  b->rb->setAngularVelocity(ToBt(v) * b->rb->getAngularFactor());
  return true;
}

Vec3 World::AngularVelocity(BodyId id) const {
  const BodyRec* b = impl_->bodies.Get(id);
  return b ? FromBt(b->rb->getAngularVelocity()) : Vec3{};
}

bool World::SetBodyPose(BodyId id, const Pose& pose) {
  Impl& w = *impl_;
  BodyRec* b = Body(w, id);
  if (!b || !Finite(pose)) return false;
  btRigidBody* rb = b->rb.get();
  btTransform t = ToBt(pose);
  rb->setWorldTransform(t);
  b->posedStep = w.step;
  // A dynamic body jumps; a kinematic one keeps its last-step pose as the start of its motion.
  if (!b->settings.kinematic) rb->setInterpolationWorldTransform(t);
  if (b->inSim) w.sim->updateSingleAabb(rb);
  w.SyncBodyColliders(b);
  return true;
}

Pose World::BodyPose(BodyId id) const {
  const BodyRec* b = impl_->bodies.Get(id);
  return b ? FromBt(b->rb->getWorldTransform()) : Pose{};
}

uint64_t World::BodyUser(BodyId id) const {
  const BodyRec* b = impl_->bodies.Get(id);
  return b ? b->settings.user : 0;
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
