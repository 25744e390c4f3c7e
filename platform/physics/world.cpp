// The two Bullet worlds of a physics World: construction, what is in each and where, the step,
// the layer matrix. The pair bookkeeping after the step is contacts.cpp; the colliders' and
// bodies' own calls are objects.cpp.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/physics/internal.h"

namespace sk::phys {

namespace {

// How far ahead of its motion a moving proxy's broadphase bounds reach, in half-sizes of it.
// Fighters and their volumes move every step. With bounds fattened ahead of the motion a moving
// proxy is re-inserted (and paired anew) every few steps instead of every step; the extra pairs
// this lists touch nothing, and the trigger pass dismisses them by their exact boxes.
constexpr btScalar kBoundsPrediction = 2.0f;

// Room in Bullet's pools of contact manifolds and pair algorithms (see World::Impl::Impl).
constexpr int kManifoldPool = 512;
constexpr int kAlgorithmPool = 512;

// How many steps of its motion a dynamic body's query bounds reach ahead.
constexpr btScalar kBoundsAheadSteps = 4.0f;

// A body's pose after dt of its motion, as Bullet integrates it. A body that does not turn
// (every shot flies with no angular velocity) keeps its basis: Bullet would turn it by an exact
// identity, then rebuild it through a quaternion with a square root and a normalisation, which
// only adds rounding to a rotation that does not change (a fifth of the shots' integration).
void Predict(btRigidBody* body, btScalar dt, btTransform& out) {
  if (body->getAngularVelocity().isZero()) {
    const btTransform& now = body->getWorldTransform();
    out.setBasis(now.getBasis());
    out.setOrigin(now.getOrigin() + body->getLinearVelocity() * dt);
    return;
  }
  body->predictIntegratedTransform(dt, out);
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
  // Bullet's prediction of each body's free motion. Drag is ours (applied before the step), so
  // Bullet's damping is nil for every body: its two powers of (1 - 0) a body and step scale the
  // velocities by exactly one, and are left out.
  void predictUnconstraintMotion(btScalar timeStep) override {
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
      btRigidBody* body = m_nonStaticRigidBodies[i];
      if (body->isStaticOrKinematicObject()) continue;
      if (body->getLinearDamping() != 0 || body->getAngularDamping() != 0) body->applyDamping(timeStep);
      Predict(body, timeStep, body->getInterpolationWorldTransform());
    }
  }
  // Only bodies move by themselves: statics and character capsules rest (ISLAND_SLEEPING) and
  // are placed by their owner. Bullet's own pass walks every object of the world (the whole
  // arena) twice a step to find the dozen bodies; this one walks the bodies, in the world's own
  // order of objects, so the broadphase sees its updates in the same order as before.
  void updateAabbs() override {
    SK_ASSERT(OnlyBodiesActive(), "only bodies are active in the dynamics world");
    if (m_forceUpdateAllAabbs) {
      for (int i = 0; i < m_collisionObjects.size(); ++i) UpdateBounds(m_collisionObjects[i]);
      return;
    }
    ordered_.clear();
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
      if (m_nonStaticRigidBodies[i]->isActive()) ordered_.push_back(m_nonStaticRigidBodies[i]);
    std::sort(ordered_.begin(), ordered_.end(), [](const btCollisionObject* a, const btCollisionObject* b) {
      return a->getWorldArrayIndex() < b->getWorldArrayIndex();
    });
    for (btCollisionObject* o : ordered_) UpdateBounds(o);
  }

  void UpdateBounds(btCollisionObject* o) {
    btRigidBody* rb = btRigidBody::upcast(o);
    if (!rb || rb->isStaticOrKinematicObject() || !getDispatchInfo().m_useContinuous) {
      updateSingleAabb(o);
      return;
    }
    // Bullet's bounds of a moving body: its shape now and at its interpolation pose.
    btVector3 lo, hi, lo2, hi2;
    ContactBounds(o->getCollisionShape(), o->getWorldTransform(), lo, hi);
    ContactBounds(o->getCollisionShape(), o->getInterpolationWorldTransform(), lo2, hi2);
    lo.setMin(lo2);
    hi.setMax(hi2);
    // After the step a body whose bounds still hold it is left alone: placing it again would
    // change neither the tree nor the pairs, and the next step's own pass (before the
    // broadphase looks for pairs) keeps it among the moving proxies.
    if (afterStep && World::Impl::Holds(o->getBroadphaseHandle(), lo, hi)) return;
    World::Impl::PlaceBounds(*this, o, lo, hi, rb->getLinearVelocity() * aheadTime);
  }
  // Set while the bounds pass after Bullet's step runs.
  bool afterStep = false;

  // Bullet's integration with its swept-sphere clamp for continuous bodies, the sweep tested
  // against the body's broadphase pairs: its bounds reach steps ahead along its motion, so while
  // they hold the whole sweep, every object the sweep could touch is already paired with it.
  // That spares each fast body a walk of the whole broadphase every step (most of a sweep's
  // cost); a sweep that leaves the bounds walks it as Bullet does.
  void integrateTransforms(btScalar timeStep) override {
    btTransform predicted;
    pairsListed_ = false;
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
      btRigidBody* body = m_nonStaticRigidBodies[i];
      body->setHitFraction(1);
      if (!body->isActive() || body->isStaticOrKinematicObject()) continue;
      Predict(body, timeStep, predicted);
      const btScalar squareMotion = (predicted.getOrigin() - body->getWorldTransform().getOrigin()).length2();
      if (getDispatchInfo().m_useContinuous && body->getCcdSquareMotionThreshold() != 0 &&
          body->getCcdSquareMotionThreshold() < squareMotion && body->getCollisionShape()->isConvex()) {
        SweptSphere sweep(body, body->getWorldTransform().getOrigin(), predicted.getOrigin(),
                          getBroadphase()->getOverlappingPairCache(), getDispatcher());
        sweep.m_allowedPenetration = getDispatchInfo().m_allowedCcdPenetration;
        sweep.m_collisionFilterGroup = body->getBroadphaseProxy()->m_collisionFilterGroup;
        sweep.m_collisionFilterMask = body->getBroadphaseProxy()->m_collisionFilterMask;
        btTransform to = predicted;
        to.setBasis(body->getWorldTransform().getBasis());
        btSphereShape sphere(body->getCcdSweptSphereRadius());
        Sweep(body, sphere, to, sweep);
        if (sweep.hasHit() && sweep.m_closestHitFraction < 1) {
          body->setHitFraction(sweep.m_closestHitFraction);
          Predict(body, timeStep * body->getHitFraction(), predicted);
          body->setHitFraction(0);
        }
      }
      body->proceedToTransform(predicted);
    }
  }

 private:
  std::vector<btCollisionObject*> ordered_;  // updateAabbs' bodies, kept for the buffer

  // The broadphase pairs of each moving body, listed once a step for the bodies' sweeps (each
  // body walking the whole pair list made the sweeps grow with bodies times pairs). Within a
  // body its pairs keep the list's order, so the sweeps meet them in the same order as before.
  struct BodyPair {
    int body;  // the body's index among the world's objects
    int pair;  // index into the pair list
  };
  std::vector<BodyPair> bodyPairs_;
  bool pairsListed_ = false;

  void ListBodyPairs() {
    pairsListed_ = true;
    bodyPairs_.clear();
    const btBroadphasePairArray& list = getBroadphase()->getOverlappingPairCache()->getOverlappingPairArray();
    for (int i = 0; i < list.size(); ++i) {
      for (const btBroadphaseProxy* p : {list[i].m_pProxy0, list[i].m_pProxy1}) {
        auto* o = static_cast<const btCollisionObject*>(p->m_clientObject);
        if (!o->isStaticOrKinematicObject()) bodyPairs_.push_back({o->getWorldArrayIndex(), i});
      }
    }
    std::stable_sort(bodyPairs_.begin(), bodyPairs_.end(),
                     [](const BodyPair& a, const BodyPair& b) { return a.body < b.body; });
  }

  bool OnlyBodiesActive() const {
    for (int i = 0; i < m_collisionObjects.size(); ++i)
      if (m_collisionObjects[i]->isActive() &&
          (!btRigidBody::upcast(m_collisionObjects[i]) || m_collisionObjects[i]->isStaticObject()))
        return false;
    return true;
  }

  // Bullet's own rule for a continuous body's sweep: not itself, only what its filters and the
  // pair filter let it collide and respond to, and only surfaces it moves into.
  struct SweptSphere final : btCollisionWorld::ClosestConvexResultCallback {
    SweptSphere(btCollisionObject* me, const btVector3& from, const btVector3& to, btOverlappingPairCache* pairs,
                btDispatcher* dispatcher)
        : ClosestConvexResultCallback(from, to), me(me), pairs(pairs), dispatcher(dispatcher) {}
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
      if (r.m_hitCollisionObject == me || !r.m_hitCollisionObject->hasContactResponse()) return 1;
      if (r.m_hitNormalLocal.dot(m_convexToWorld - m_convexFromWorld) >= -m_allowedPenetration) return 1;
      return ClosestConvexResultCallback::addSingleResult(r, normalInWorld);
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
      if (proxy->m_clientObject == me || !ClosestConvexResultCallback::needsCollision(proxy)) return false;
      if (pairs->getOverlapFilterCallback() && !pairs->needsBroadphaseCollision(proxy, me->getBroadphaseHandle()))
        return false;
      auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
      return dispatcher->needsCollision(me, other) && dispatcher->needsResponse(me, other);
    }
    btCollisionObject* me;
    btOverlappingPairCache* pairs;
    btDispatcher* dispatcher;
    btScalar m_allowedPenetration = 0;
  };

  void Sweep(btRigidBody* body, const btSphereShape& sphere, const btTransform& to, SweptSphere& sweep) {
    const btTransform& from = body->getWorldTransform();
    const btBroadphaseProxy* proxy = body->getBroadphaseHandle();
    const btVector3 radius(sphere.getRadius(), sphere.getRadius(), sphere.getRadius());
    btVector3 lo, hi, lo2, hi2;
    sphere.getAabb(from, lo, hi);
    sphere.getAabb(to, lo2, hi2);
    lo.setMin(lo2);
    hi.setMax(hi2);
    const bool held = proxy->m_aabbMin.x() <= lo.x() && proxy->m_aabbMin.y() <= lo.y() &&
                      proxy->m_aabbMin.z() <= lo.z() && proxy->m_aabbMax.x() >= hi.x() &&
                      proxy->m_aabbMax.y() >= hi.y() && proxy->m_aabbMax.z() >= hi.z();
    if (!held) {
      convexSweepTest(&sphere, from, to, sweep);
      return;
    }
    if (!pairsListed_) ListBodyPairs();
    btBroadphasePairArray& list = getBroadphase()->getOverlappingPairCache()->getOverlappingPairArray();
    const int me = body->getWorldArrayIndex();
    auto first = std::lower_bound(bodyPairs_.begin(), bodyPairs_.end(), me,
                                  [](const BodyPair& p, int key) { return p.body < key; });
    for (auto it = first; it != bodyPairs_.end() && it->body == me && sweep.m_closestHitFraction > 0; ++it) {
      const btBroadphasePair& pair = list[it->pair];
      const btBroadphaseProxy* other = pair.m_pProxy0 == proxy ? pair.m_pProxy1 : pair.m_pProxy0;
      if (!sweep.needsCollision(const_cast<btBroadphaseProxy*>(other))) continue;
      // As Bullet's broadphase walk chooses: the sweep's centre line meets the object's bounds
      // grown by the sphere. A pair's bounds reach far ahead; most of them the sweep never meets.
      btScalar param = 1;
      btVector3 normal;
      if (!btRayAabb(from.getOrigin(), to.getOrigin(), other->m_aabbMin - radius, other->m_aabbMax + radius, param, normal))
        continue;
      auto* o = static_cast<btCollisionObject*>(other->m_clientObject);
      // Bullet's sweep passes no allowed penetration to the shape cast; the callback has its own.
      objectQuerySingle(&sphere, from, to, o, o->getCollisionShape(), o->getWorldTransform(), sweep, 0);
    }
  }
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
  // Bullet's default pools hold 4096 contact manifolds and 4096 pair algorithms, 4.4 MB written
  // through at once (its free lists), half the process's heap. A ten-fighter match keeps at most
  // about 45 manifolds and 65 algorithms at a time, forty fighters about 220 and 260; past the
  // pools Bullet takes more from the heap one at a time, so smaller pools change nothing but
  // the memory.
  btDefaultCollisionConstructionInfo pools;
  pools.m_defaultMaxPersistentManifoldPoolSize = kManifoldPool;
  pools.m_defaultMaxCollisionAlgorithmPoolSize = kAlgorithmPool;
  config = std::make_unique<btDefaultCollisionConfiguration>(pools);
  simDispatcher = std::make_unique<SimDispatcher>(config.get(), this);
  simDispatcher->setNearCallback(&SimNearCallback);
  capsuleBox = detail::MakeCapsuleBoxCreateFunc();
  simDispatcher->registerCollisionCreateFunc(CAPSULE_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, capsuleBox.get());
  simDispatcher->registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, CAPSULE_SHAPE_PROXYTYPE, capsuleBox.get());
  simBroadphase = std::make_unique<btDbvtBroadphase>();
  simBroadphase->setVelocityPrediction(kBoundsPrediction);
  solver = std::make_unique<btSequentialImpulseConstraintSolver>();
  sim = std::make_unique<SimWorld>(simDispatcher.get(), simBroadphase.get(), solver.get(), config.get());
  queryDispatcher = std::make_unique<detail::QueryDispatcher>(config.get(), this);
  queryDispatcher->setNearCallback(&detail::TriggerNearCallback);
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
  if ((LayerMask(a->layer) & LayerBit(b->layer)) == 0) return false;
  // A body's trigger does not report the body's own solid parts.
  return !(a->body && a->body == b->body);
}

void World::Impl::UpdateMembership(ColliderRec* c) {
  bool live = Live(c);
  bool wantSim = live && !c->trigger && !c->body;
  int group = static_cast<int>(LayerBit(c->layer));
  int mask = static_cast<int>(LayerMask(c->layer));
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
  btTransform t;
  if (!c->body && c->offsetValid && c->offsetRotation == c->pose.rotation) {
    // Moved without turning (a fighter walking straight, a character capsule): the placed
    // basis and the turned centre offset hold, and their sum with the new position is the same
    // floats as the whole product.
    t.setBasis(c->offsetBasis);
    t.setOrigin(c->centreOffset + ToBt(c->pose.position));
  } else {
    t = ShapeWorldTransform(c);
    if (!c->body) {
      c->offsetBasis = t.getBasis();
      c->centreOffset = btTransform(t.getBasis())(ToBt(c->center));
      c->offsetRotation = c->pose.rotation;
      c->offsetValid = true;
    }
  }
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
    // A part at the body's own origin (every shot's sphere) has the body's transform: the product
    // with an exact identity gives the same floats, without building and multiplying it.
    const bool atOrigin = c->pose.position == Vec3{} && c->pose.rotation == Quat::Identity() && c->center == Vec3{};
    c->query.setWorldTransform(atOrigin ? bt : bt * LocalTransform(c));
    if (c->inQuery) PlaceProxy(*query, &c->query, ahead);
    c->changedStep = step;
  }
}

void World::Impl::PlaceProxy(btCollisionWorld& world, btCollisionObject* o, const btVector3& ahead) {
  btVector3 lo, hi;
  ContactBounds(o->getCollisionShape(), o->getWorldTransform(), lo, hi);
  PlaceBounds(world, o, lo, hi, ahead);
}

bool World::Impl::Holds(const btBroadphaseProxy* proxy, const btVector3& lo, const btVector3& hi) {
  return proxy->m_aabbMin.x() <= lo.x() && proxy->m_aabbMin.y() <= lo.y() && proxy->m_aabbMin.z() <= lo.z() &&
         proxy->m_aabbMax.x() >= hi.x() && proxy->m_aabbMax.y() >= hi.y() && proxy->m_aabbMax.z() >= hi.z();
}

void World::Impl::PlaceBounds(btCollisionWorld& world, btCollisionObject* o, btVector3 lo, btVector3 hi,
                              const btVector3& ahead) {
  btBroadphaseProxy* proxy = o->getBroadphaseHandle();
  if (Holds(proxy, lo, hi)) {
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
  // The gyroscopic torque (w x Iw) is nil for a body whose inertia is the same about every axis
  // (a sphere: every shot) or that cannot turn; Bullet would still run its implicit solve for it
  // at each step (a quarter of the solver's set-up), only to find rounding noise.
  const btVector3 li = rb->getLocalInertia();
  const btScalar most = std::max({li.x(), li.y(), li.z()});
  const bool isotropic = std::fabs(li.x() - li.y()) <= most * 1e-5f && std::fabs(li.y() - li.z()) <= most * 1e-5f &&
                         std::fabs(li.x() - li.z()) <= most * 1e-5f;
  const bool cannotTurn = (s.freeze & (kFreezeRotX | kFreezeRotY | kFreezeRotZ)) ==
                          (kFreezeRotX | kFreezeRotY | kFreezeRotZ);
  const int gyro = rb->getFlags();
  rb->setFlags(s.kinematic || isotropic || cannotTurn ? (gyro & ~BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY)
                                                      : (gyro | BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY));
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
    mask |= LayerMask(c->layer);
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
    int mask = static_cast<int>(LayerMask(c->layer));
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
  auto& simWorld = static_cast<SimWorld&>(*w.sim);
  simWorld.afterStep = true;
  simWorld.updateAabbs();
  simWorld.afterStep = false;
  w.simDispatcher->dispatchAllCollisionPairs(w.simBroadphase->getOverlappingPairCache(),
                                             w.sim->getDispatchInfo(), w.simDispatcher.get());

  w.bodies.ForEach([&](BodyRec* b) {
    if (b->inSim && !b->settings.kinematic) w.SyncBodyColliders(b);
  });

  w.DetectTriggers();
  w.DetectContacts();
  for (std::vector<Event>& kind : w.eventsByKind) {
    w.events.insert(w.events.end(), kind.begin(), kind.end());
    kind.clear();
  }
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
}  // namespace sk::phys
