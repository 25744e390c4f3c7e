// Bullet-side state of a physics World. Only the physics .cpp files include this.
//
// Two Bullet worlds live side by side:
// - `sim`, a dynamics world, holds what takes part in contacts: rigid bodies (each one compound
//   of its solid colliders, or that one collider's shape when it sits at the body's origin),
//   static solid colliders and character capsules. It integrates the bodies and yields the
//   contact manifolds for collision events.
// - `query`, a plain collision world, holds one object per live collider (triggers included,
//   body colliders placed at their body's pose). Queries, character sweeps and the exact
//   trigger-overlap pass run here, so each answer names a single collider with its own layer
//   and trigger flag, which a compound body could not give.
#pragma once

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <compare>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/check.h"
#include "platform/physics/core_cast.h"
#include "platform/physics/physics.h"

namespace sk::phys::detail {

inline btVector3 ToBt(Vec3 v) { return {v.x, v.y, v.z}; }
inline btQuaternion ToBt(Quat q) {
  Quat n = q.Normalized();
  return {n.x, n.y, n.z, n.w};
}
inline btTransform ToBt(const Pose& p) { return btTransform(ToBt(p.rotation), ToBt(p.position)); }
inline Vec3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline Quat FromBt(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }
inline Pose FromBt(const btTransform& t) { return {FromBt(t.getOrigin()), FromBt(t.getRotation())}; }

// What a Bullet object's user pointer points at.
enum ObjectKind : int {
  kQueryProxy = 1,  // ColliderRec, in the query world
  kSimStatic = 2,   // ColliderRec, in the sim world (static solids and character capsules)
  kSimBody = 3,     // BodyRec, in the sim world
};

struct BodyRec;
struct CharacterRec;

struct ColliderRec {
  ColliderId id;
  uint64_t seq = 0;  // creation order: the key of every ordering the owner can see
  Shape shape = Shape::Box;
  std::vector<btScalar> meshVertices;  // kept alive for Bullet's mesh view
  std::vector<int> meshIndices;
  std::unique_ptr<btTriangleIndexVertexArray> meshArray;
  std::unique_ptr<btCollisionShape> btShape;  // after the mesh data it may view: goes first
  Vec3 center;
  Pose pose;  // world pose, or relative to the body
  BodyRec* body = nullptr;
  CharacterRec* character = nullptr;
  bool trigger = false;
  bool enabled = true;
  int layer = 0;
  uint64_t user = 0;
  btCollisionObject query;      // proxy in the query world
  btCollisionObject simStatic;  // sim world object when static and solid, or a character capsule
  bool inQuery = false;
  bool inSim = false;
  // A static collider's shape offset turned into the world (its rotation applied to `center`)
  // for `offsetRotation`, whose basis is `offsetBasis`: a move that keeps the rotation reuses them.
  btMatrix3x3 offsetBasis;
  btVector3 centreOffset{0, 0, 0};
  Quat offsetRotation;
  bool offsetValid = false;
  // The step index at which the pose, shape, layer or membership last changed; a trigger pair
  // whose two colliders are unchanged since the last pass keeps its previous answer.
  uint64_t changedStep = 0;
};

struct BodyRec {
  BodyId id;
  uint64_t seq = 0;
  BodyDesc settings;  // pose and velocities inside are only the initial ones
  std::unique_ptr<btCompoundShape> compound;
  btSphereShape placeholder{0.05f};  // shape of a body with no solid collider; it touches nothing
  std::unique_ptr<btRigidBody> rb;
  std::vector<ColliderRec*> colliders;  // attached, creation order
  std::vector<ColliderRec*> children;   // compound child index -> collider
  bool inSim = false;
  // The step index at which the owner last placed it or rebuilt it (see changedStep).
  uint64_t posedStep = 0;
};

struct CharacterRec {
  CharacterId id;
  ColliderRec* collider = nullptr;
  Vec3 position;
  CharacterDesc settings;
  std::unique_ptr<btCapsuleShape> sweepShape;  // the capsule grown by the skin width
  bool grounded = false;
  uint8_t flags = 0;
};

template <class Rec, class Id>
struct Slots {
  struct Slot {
    std::unique_ptr<Rec> rec;
    uint32_t generation = 1;
  };
  std::vector<Slot> slots;
  std::vector<uint32_t> freeList;
  int live = 0;

  Rec* Get(Id id) const {
    if (id.generation == 0 || id.index >= slots.size()) return nullptr;
    const Slot& s = slots[id.index];
    return (s.rec && s.generation == id.generation) ? s.rec.get() : nullptr;
  }
  Rec* Add(std::unique_ptr<Rec> rec) {
    uint32_t i;
    if (!freeList.empty()) {
      i = freeList.back();
      freeList.pop_back();
    } else {
      i = static_cast<uint32_t>(slots.size());
      slots.emplace_back();
    }
    slots[i].rec = std::move(rec);
    slots[i].rec->id = Id{i, slots[i].generation};
    ++live;
    return slots[i].rec.get();
  }
  void Remove(Id id) {
    SK_ASSERT(Get(id) != nullptr, "only a live handle is removed");
    Slot& s = slots[id.index];
    s.rec.reset();
    if (++s.generation == 0) s.generation = 1;
    freeList.push_back(id.index);
    --live;
  }
  template <class F>
  void ForEach(F&& f) const {
    for (const Slot& s : slots)
      if (s.rec) f(s.rec.get());
  }
};

struct PairKey {
  uint64_t lo = 0, hi = 0;  // creation sequence numbers, lo < hi
  auto operator<=>(const PairKey&) const = default;
  bool operator==(const PairKey&) const = default;
};

struct TrackedPair {
  PairKey key;
  ColliderRec* lo = nullptr;
  ColliderRec* hi = nullptr;
  // Contacts only: the deepest point, oriented lo = a, hi = b.
  btVector3 pointOnLo{0, 0, 0}, pointOnHi{0, 0, 0}, normal{0, 0, 0};
  btScalar separation = 0;
};

inline bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
inline bool Finite(Quat q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w) &&
         (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w) > 1e-12f;
}
inline bool Finite(const Pose& p) { return Finite(p.position) && Finite(p.rotation); }

// A shape's broadphase bounds at a pose as Bullet's own update makes them: grown by the contact
// threshold.
inline void ContactBounds(const btCollisionShape* shape, const btTransform& t, btVector3& lo, btVector3& hi) {
  if (shape->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
    // Bullet's own bounds of a sphere, the centre less and plus its radius, worked out here: its
    // getAabb asks three virtual calls for the one radius, and every shot's bounds are made
    // several times a step.
    const btScalar r = static_cast<const btSphereShape*>(shape)->getRadius();
    const btVector3 extent(r, r, r);
    lo = t.getOrigin() - extent;
    hi = t.getOrigin() + extent;
  } else {
    shape->getAabb(t, lo, hi);
  }
  const btVector3 threshold(gContactBreakingThreshold, gContactBreakingThreshold, gContactBreakingThreshold);
  lo -= threshold;
  hi += threshold;
}

inline ColliderRec* QueryRec(const btCollisionObject* o) {
  return static_cast<ColliderRec*>(o->getUserPointer());
}

// Whether two convex objects (spheres, boxes, capsules) overlap, however slightly.
bool ConvexOverlap(const btCollisionObject* o0, const btCollisionObject* o1);

// A sphere, box or capsule object as its core grown by its margin; false for other shapes.
bool CoreOf(const btCollisionObject* o, Core& out);
bool CoreOf(const btCollisionShape* shape, const btTransform& t, Core& out);

// The broadphase proxies whose bounds meet the box lo..hi, in the broadphase's own order (which
// the callers' orderings depend on). `visit` returns false when it wants no more.
template <class Visit>
void VisitBounds(btBroadphaseInterface& bp, const btVector3& lo, const btVector3& hi, Visit&& visit) {
  struct Callback final : btBroadphaseAabbCallback {
    explicit Callback(Visit& v) : visit(v) {}
    bool process(const btBroadphaseProxy* proxy) override {
      if (!done) done = !visit(proxy);
      return !done;
    }
    Visit& visit;
    bool done = false;
  } callback(visit);
  bp.aabbTest(lo, hi, callback);
}

// The broadphase proxies whose bounds the segment from..to crosses, in the broadphase's own
// order. Proxies entered further than `reach()` metres along the segment are passed over, so a
// ray that already hit something does not test what lies behind it.
template <class Visit, class Reach>
void VisitRay(btBroadphaseInterface& bp, const btVector3& from, const btVector3& to, Visit&& visit,
              Reach&& reach) {
  struct Callback final : btBroadphaseRayCallback {
    Callback(Visit& v, Reach& r, const btVector3& f) : visit(v), reach(r), from(f) {}
    bool process(const btBroadphaseProxy* proxy) override {
      btVector3 bounds[2] = {proxy->m_aabbMin, proxy->m_aabbMax};
      btScalar entry = 1;
      if (btRayAabb2(from, m_rayDirectionInverse, m_signs, bounds, entry, 0, m_lambda_max) &&
          entry <= reach(m_lambda_max))
        visit(proxy);
      return true;
    }
    Visit& visit;
    Reach& reach;
    btVector3 from;
  } callback(visit, reach, from);
  btVector3 dir = to - from;
  dir.normalize();
  for (int i = 0; i < 3; ++i) {
    callback.m_rayDirectionInverse[i] = dir[i] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / dir[i];
    callback.m_signs[i] = callback.m_rayDirectionInverse[i] < btScalar(0);
  }
  callback.m_lambda_max = dir.dot(to - from);
  bp.rayTest(from, to, callback);
}

// The parts of the two worlds' set-up that live with the pair bookkeeping (contacts.cpp).
std::unique_ptr<btCollisionAlgorithmCreateFunc> MakeCapsuleBoxCreateFunc();
// Runs for every broadphase pair of the query world during the trigger pass.
void TriggerNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info);

}  // namespace sk::phys::detail

namespace sk::phys {

// The physics .cpp files all speak of these records and conversions.
using detail::BodyRec;
using detail::CharacterRec;
using detail::ColliderRec;
using detail::ContactBounds;
using detail::Finite;
using detail::FromBt;
using detail::PairKey;
using detail::ToBt;
using detail::TrackedPair;

struct World::Impl {
  Impl();
  ~Impl();

  // ---- Bullet objects (declaration order is construction order) ----
  std::unique_ptr<btDefaultCollisionConfiguration> config;
  std::unique_ptr<btCollisionAlgorithmCreateFunc> capsuleBox;  // outlives the dispatcher using it
  std::unique_ptr<btCollisionDispatcher> simDispatcher;
  std::unique_ptr<btDbvtBroadphase> simBroadphase;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
  std::unique_ptr<btDiscreteDynamicsWorld> sim;
  std::unique_ptr<btCollisionDispatcher> queryDispatcher;
  std::unique_ptr<btDbvtBroadphase> queryBroadphase;
  std::unique_ptr<btCollisionWorld> query;
  std::unique_ptr<btOverlapFilterCallback> simFilter, queryFilter;

  detail::Slots<detail::ColliderRec, ColliderId> colliders;
  detail::Slots<detail::BodyRec, BodyId> bodies;
  detail::Slots<detail::CharacterRec, CharacterId> characters;
  uint64_t nextSeq = 1;
  uint64_t step = 0;  // completed steps
  uint32_t layerMask[kLayerCount];
  // The layers a collider of `layer` collides with; layers were checked when they came in.
  uint32_t LayerMask(int layer) const {
    SK_ASSERT(layer >= 0 && layer < kLayerCount, "a collider's layer is 0..31");
    return layerMask[layer];
  }
  Vec3 gravity{0, -9.81f, 0};

  std::vector<detail::TrackedPair> triggerPairs, foundTriggers;  // sorted by key
  std::vector<detail::TrackedPair> contactPairs, foundContacts;
  btManifoldArray manifoldScratch;
  // Blocking colliders whose bounds meet the box a whole character move stays in. Nothing else
  // changes the world during a move, so its sweeps and tests share this one list.
  mutable std::vector<const btBroadphaseProxy*> moveCandidates, sweepScratch;
  mutable btVector3 moveLo{0, 0, 0}, moveHi{0, 0, 0};
  mutable bool moveCandidatesValid = false;
  std::vector<Event> events;
  // The step's events as the passes make them, one list per kind (in EventKind order), joined
  // into `events` at the end of the step: the order by kind without a sort.
  std::vector<Event> eventsByKind[6];
  WorldStats stats;

  // ---- Membership ----
  bool Live(const detail::ColliderRec* c) const;
  btTransform LocalTransform(const detail::ColliderRec* c) const;  // shape relative to body/pose
  btTransform ShapeWorldTransform(const detail::ColliderRec* c) const;
  void UpdateMembership(detail::ColliderRec* c);  // add to or take out of the worlds
  void PlaceCollider(detail::ColliderRec* c);     // push the current transform to Bullet
  void RebuildBody(detail::BodyRec* b);
  void UpdateMassProps(detail::BodyRec* b);
  void SyncBodyColliders(detail::BodyRec* b);
  // Pushes an object's bounds to its world's broadphase, reaching `ahead` further when they
  // must grow; bounds that still hold the shape are kept.
  static void PlaceProxy(btCollisionWorld& world, btCollisionObject* o, const btVector3& ahead);
  // Whether a proxy's bounds hold the box lo..hi.
  static bool Holds(const btBroadphaseProxy* proxy, const btVector3& lo, const btVector3& hi);
  static void PlaceBounds(btCollisionWorld& world, btCollisionObject* o, btVector3 lo, btVector3 hi,
                          const btVector3& ahead);
  void DropPairs(const detail::ColliderRec* c, bool triggers, bool contacts);
  void RefreshAllFilters();
  bool TriggerPairWanted(const detail::ColliderRec* a, const detail::ColliderRec* b) const;
  detail::ColliderRec* SimCollider(const btCollisionObject* o, int childIndex) const;

  // ---- Step passes ----
  void DetectTriggers();
  void DetectContacts();
  void BuildEvents(const std::vector<detail::TrackedPair>& before,
                   const std::vector<detail::TrackedPair>& now, bool contacts);

  // ---- Character ----
  struct SweepHit {
    bool hit = false;
    btScalar fraction = 1;
    btVector3 normal{0, 0, 0};
    btVector3 point{0, 0, 0};
  };
  SweepHit Sweep(const detail::CharacterRec* ch, const btVector3& from, const btVector3& to) const;
  bool SweepStep(const detail::CharacterRec* ch, btVector3& pos, const btVector3& delta,
                 SweepHit* hit) const;
  void Recover(const detail::CharacterRec* ch, btVector3& pos) const;
  uint8_t Walk(detail::CharacterRec* ch, btVector3& pos, Vec3 d, bool allowStep) const;
  struct SideResult {
    bool wall = false;    // met something it may not walk up
    bool ground = false;  // slid along ground it may stand on
  };
  SideResult SlideSides(const detail::CharacterRec* ch, btVector3& pos, btVector3 move) const;
  bool SlideDown(const detail::CharacterRec* ch, btVector3& pos, btScalar dist,
                 btVector3* groundNormal, btVector3* groundPoint) const;
  btVector3 GroundNormalAt(const detail::CharacterRec* ch, const btVector3& centre,
                           const btVector3& point, const btVector3& sweepNormal) const;
  bool BlocksCharacter(const detail::CharacterRec* ch, const btCollisionObject* o) const;
  // The blocking colliders whose bounds may meet the box lo..hi: the move's list when the box
  // lies inside the move's, else a fresh broadphase look-up.
  const std::vector<const btBroadphaseProxy*>& Blockers(const detail::CharacterRec* ch,
                                                        const btVector3& lo, const btVector3& hi) const;
  void PlaceCharacter(detail::CharacterRec* ch, Vec3 position);
};

namespace detail {

// The query world's dispatcher carries its World so the near callback can record overlaps.
struct QueryDispatcher : btCollisionDispatcher {
  QueryDispatcher(btCollisionConfiguration* config, World::Impl* w) : btCollisionDispatcher(config), world(w) {}
  World::Impl* world;
};

}  // namespace detail

}  // namespace sk::phys
