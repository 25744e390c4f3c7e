// The character capsule: a kinematic capsule moved by collide-and-slide sweeps in the query world.
//
// A move runs in passes: up (the upward part), sideways (the horizontal part, sliding along walls
// and up walkable ground), down (the downward part, sliding off ground too steep to stand on).
// When the sideways pass meets a wall while grounded, it is tried again lifted by the step offset
// and set down again; that costs three more sweeps, so open floor pays for one. Sweeps use the
// capsule grown by the skin width, so the real capsule keeps that gap to what it touches; after
// each hit it backs off a hair along the normal so the next sweep starts clear of the surface.
#include <algorithm>
#include <cmath>

#include "platform/physics/internal.h"

namespace sk::phys {

namespace {

constexpr btScalar kBackoff = 0.002f;  // metres kept clear after a sweep hit
constexpr int kSlideIterations = 4;


struct CharacterSweep : btCollisionWorld::ConvexResultCallback {
  CharacterSweep(const World::Impl* w, const CharacterRec* c, const btVector3& d)
      : world(w), ch(c), dir(d) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return world->BlocksCharacter(ch, static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
    btVector3 n = normalInWorld
                      ? r.m_hitNormalLocal
                      : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    // A surface the motion leaves or grazes does not stop it.
    if (n.dot(dir) >= 0) return m_closestHitFraction;
    if (r.m_hitFraction < m_closestHitFraction) {
      m_closestHitFraction = r.m_hitFraction;
      normal = n;
      point = r.m_hitPointLocal;  // world space for convex sweeps, despite the name
      hit = true;
    }
    return m_closestHitFraction;
  }
  const World::Impl* world;
  const CharacterRec* ch;
  btVector3 dir;
  btVector3 normal{0, 0, 0}, point{0, 0, 0};
  bool hit = false;
};

struct CharacterPenetration : btCollisionWorld::ContactResultCallback {
  CharacterPenetration(const World::Impl* w, const CharacterRec* c, const btCollisionObject* p)
      : world(w), ch(c), probe(p) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return world->BlocksCharacter(ch, static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                           const btCollisionObjectWrapper*, int, int) override {
    btScalar d = cp.getDistance();
    if (d < depth) {
      depth = d;
      // The normal points from the second object to the first: out of the obstacle when the
      // probe is first.
      push = w0->getCollisionObject() == probe ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
    }
    return 0;
  }
  const World::Impl* world;
  const CharacterRec* ch;
  const btCollisionObject* probe;
  btScalar depth = 0;
  btVector3 push{0, 0, 0};
};

struct GroundRay : btCollisionWorld::ClosestRayResultCallback {
  GroundRay(const World::Impl* w, const CharacterRec* c, const btVector3& from, const btVector3& to)
      : ClosestRayResultCallback(from, to), world(w), ch(c) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return world->BlocksCharacter(ch, static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  const World::Impl* world;
  const CharacterRec* ch;
};

// An upright capsule as its core.
detail::Core UprightCore(const btCapsuleShape* cap, const btVector3& centre) {
  return detail::Core::MakeSegment(FromBt(centre), Vec3{0, cap->getHalfHeight(), 0}, cap->getRadius());
}

// Broadphase proxies of what blocks a character and whose bounds meet a box, in the
// broadphase's own (deterministic) order.
struct BlockerList : btBroadphaseAabbCallback {
  BlockerList(const World::Impl* w, const CharacterRec* c, std::vector<const btBroadphaseProxy*>& l)
      : world(w), ch(c), list(l) {
    list.clear();
  }
  bool process(const btBroadphaseProxy* proxy) override {
    if (world->BlocksCharacter(ch, static_cast<const btCollisionObject*>(proxy->m_clientObject)))
      list.push_back(proxy);
    return true;
  }
  const World::Impl* world;
  const CharacterRec* ch;
  std::vector<const btBroadphaseProxy*>& list;
};

bool Inside(const btVector3& lo, const btVector3& hi, const btVector3& outerLo, const btVector3& outerHi) {
  return lo.x() >= outerLo.x() && lo.y() >= outerLo.y() && lo.z() >= outerLo.z() &&
         hi.x() <= outerHi.x() && hi.y() <= outerHi.y() && hi.z() <= outerHi.z();
}

btScalar CosLimit(const CharacterRec* ch) {
  return std::cos(std::clamp(ch->settings.slopeLimit, 0.0f, 90.0f) * kDeg2Rad);
}

}  // namespace

bool World::Impl::BlocksCharacter(const CharacterRec* ch, const btCollisionObject* o) const {
  const ColliderRec* c = detail::QueryRec(o);
  if (c == ch->collider || c->trigger) return false;
  // Dynamic bodies do not stop the walker; the sim world lets its capsule push them instead.
  if (c->body && !c->body->settings.kinematic) return false;
  return (LayerMask(ch->collider->layer) & LayerBit(c->layer)) != 0;
}

const std::vector<const btBroadphaseProxy*>& World::Impl::Blockers(const CharacterRec* ch,
                                                                    const btVector3& lo,
                                                                    const btVector3& hi) const {
  if (moveCandidatesValid && Inside(lo, hi, moveLo, moveHi)) return moveCandidates;
  BlockerList list(this, ch, sweepScratch);
  detail::VisitBounds(*queryBroadphase, lo, hi, [&](const btBroadphaseProxy* p) { return list.process(p); });
  return sweepScratch;
}

World::Impl::SweepHit World::Impl::Sweep(const CharacterRec* ch, const btVector3& from,
                                         const btVector3& to) const {
  SweepHit out;
  btVector3 d = to - from;
  if (d.length2() < 1e-12f) return out;
  CharacterSweep cb(this, ch, d);
  const btCapsuleShape* shape = ch->sweepShape.get();
  // The broadphase lists what the swept capsule's box meets; each blocking candidate whose own
  // bounds meet it too is cast exactly, boxes, spheres and capsules by their cores.
  const btVector3 half(shape->getRadius(), shape->getHalfHeight() + shape->getRadius(), shape->getRadius());
  btVector3 lo = from, hi = from;
  lo.setMin(to);
  hi.setMax(to);
  lo -= half;
  hi += half;
  const detail::Core mover = UprightCore(shape, from);
  const Vec3 motion = FromBt(d);
  const btTransform fromT(btQuaternion::getIdentity(), from), toT(btQuaternion::getIdentity(), to);
  for (const btBroadphaseProxy* proxy : Blockers(ch, lo, hi)) {
    if (cb.m_closestHitFraction == 0) break;
    auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
    if (!TestAabbAgainstAabb2(lo, hi, proxy->m_aabbMin, proxy->m_aabbMax)) continue;
    detail::Core target;
    detail::CastResult r;
    if (detail::CoreOf(o, target)) r = detail::CastCores(mover, motion, target);
    else r.status = detail::CastResult::Unsure;
    if (r.status == detail::CastResult::Unsure) {
      btCollisionWorld::objectQuerySingle(shape, fromT, toT, o, o->getCollisionShape(),
                                          o->getWorldTransform(), cb, 0);
    } else if (r.status == detail::CastResult::Hit && r.fraction < cb.m_closestHitFraction) {
      btCollisionWorld::LocalConvexResult lr(o, nullptr, ToBt(r.normal), ToBt(r.point), r.fraction);
      cb.addSingleResult(lr, true);
    }
  }
  if (cb.hit) {
    out.hit = true;
    out.fraction = cb.m_closestHitFraction;
    out.normal = cb.normal.normalized();
    out.point = cb.point;
  }
  return out;
}

bool World::Impl::SweepStep(const CharacterRec* ch, btVector3& pos, const btVector3& delta,
                            SweepHit* hit) const {
  SweepHit h = Sweep(ch, pos, pos + delta);
  if (!h.hit) {
    pos += delta;
    return false;
  }
  pos += delta * h.fraction + h.normal * kBackoff;
  if (hit) *hit = h;
  return true;
}

void World::Impl::Recover(const CharacterRec* ch, btVector3& pos) const {
  // Something moved into the capsule since the last move (a door, another walker, a teleport):
  // push out along the deepest contact first, a few rounds for corners.
  // Usually nothing is that close: the cores prove it without Bullet's contact test.
  auto* capsule = static_cast<const btCapsuleShape*>(ch->collider->btShape.get());
  {
    btVector3 lo, hi;
    capsule->getAabb(btTransform(btQuaternion::getIdentity(), pos), lo, hi);
    const detail::Core self = UprightCore(capsule, pos);
    bool clear = true;
    for (const btBroadphaseProxy* proxy : Blockers(ch, lo, hi)) {
      auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
      if (!TestAabbAgainstAabb2(lo, hi, proxy->m_aabbMin, proxy->m_aabbMax)) continue;
      detail::Core target;
      if (!detail::CoreOf(o, target) || !detail::CoresApart(self, target, 1e-3f)) {
        clear = false;
        break;
      }
    }
    if (clear) return;
  }
  btCollisionObject probe;
  probe.setCollisionShape(ch->collider->btShape.get());
  for (int i = 0; i < 4; ++i) {
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), pos));
    CharacterPenetration cb(this, ch, &probe);
    query->contactTest(&probe, cb);
    if (cb.depth >= 0 || cb.push.length2() < 1e-12f) return;
    pos += cb.push.normalized() * (-cb.depth + ch->settings.skinWidth * 0.5f);
  }
}

btVector3 World::Impl::GroundNormalAt(const CharacterRec* ch, const btVector3& centre,
                                      const btVector3& point, const btVector3& sweepNormal) const {
  // A capsule resting on a ledge touches its edge, and the contact normal leans like a steep
  // slope. Probe the surface itself just beyond the contact, away from the capsule's axis.
  btVector3 out = point - centre;
  out.setY(0);
  if (out.length2() < 1e-10f) return sweepNormal;
  out.normalize();
  btVector3 from = point + out * 0.01f + btVector3(0, 0.05f, 0);
  btVector3 to = from - btVector3(0, 0.1f, 0);
  GroundRay ray(this, ch, from, to);
  query->rayTest(from, to, ray);
  if (!ray.hasHit()) return sweepNormal;
  btVector3 n = ray.m_hitNormalWorld.normalized();
  return n.y() > sweepNormal.y() ? n : sweepNormal;
}

World::Impl::SideResult World::Impl::SlideSides(const CharacterRec* ch, btVector3& pos,
                                                btVector3 move) const {
  const btVector3 wanted = move;
  const btScalar cosLimit = CosLimit(ch);
  const btScalar footDrop = ch->settings.height * 0.5f + ch->settings.skinWidth;
  btVector3 planes[kSlideIterations];
  int planeCount = 0;
  SideResult r;
  for (int it = 0; it < kSlideIterations && move.length2() > 1e-10f; ++it) {
    SweepHit h = Sweep(ch, pos, pos + move);
    if (!h.hit) {
      pos += move;
      break;
    }
    // Ground the capsule may walk on is slid along, which carries it up gentle slopes and over
    // low edges. Anything else is a wall, taken as vertical: sideways motion never climbs it,
    // so only the step offset (and then the slope limit) decides what is climbed.
    btScalar foot = pos.y() + move.y() * h.fraction - footDrop;
    btVector3 n;
    if (h.normal.y() >= cosLimit && h.point.y() - foot <= ch->settings.stepOffset + 1e-3f) {
      n = h.normal;
      r.ground = true;
    } else {
      n = btVector3(h.normal.x(), 0, h.normal.z());
      if (n.length2() < 1e-6f) {
        pos += move * h.fraction;
        r.wall = true;
        break;
      }
      n.normalize();
      r.wall = true;
    }
    pos += move * h.fraction + n * kBackoff;
    move *= (1 - h.fraction);
    move -= n * move.dot(n);
    planes[planeCount++] = n;
    // In a corner the slide off one wall runs into the other: stop rather than bounce.
    for (int k = 0; k + 1 < planeCount; ++k)
      if (move.dot(planes[k]) < -1e-6f) move.setZero();
    if (move.dot(wanted) <= 0) break;
  }
  return r;
}

bool World::Impl::SlideDown(const CharacterRec* ch, btVector3& pos, btScalar dist,
                            btVector3* groundNormal, btVector3* groundPoint) const {
  btVector3 move(0, -dist, 0);
  bool below = false;
  btScalar cosLimit = CosLimit(ch);
  for (int it = 0; it < kSlideIterations && move.length2() > 1e-10f; ++it) {
    SweepHit h;
    if (!SweepStep(ch, pos, move, &h)) break;
    if (h.normal.y() <= 0.05f) break;  // a wall touched on the way down: stay put
    below = true;
    btVector3 ground = h.normal.y() >= cosLimit ? h.normal : GroundNormalAt(ch, pos, h.point, h.normal);
    *groundNormal = ground;
    *groundPoint = h.point;
    if (ground.y() >= cosLimit) break;  // standing
    // Too steep to stand on: slide down along it.
    move *= (1 - h.fraction);
    move -= h.normal * move.dot(h.normal);
    if (move.y() >= 0) break;
  }
  return below;
}

uint8_t World::Impl::Walk(CharacterRec* ch, btVector3& pos, Vec3 d, bool allowStep) const {
  const btScalar up = std::max(0.0f, d.y);
  const btScalar down = std::max(0.0f, -d.y);
  const btVector3 side(d.x, 0, d.z);
  uint8_t flags = 0;

  if (up > 0) {
    SweepHit h;
    if (SweepStep(ch, pos, btVector3(0, up, 0), &h) && h.normal.y() < 0) flags |= kTouchAbove;
  }

  if (side.length2() > 1e-12f) {
    const btVector3 from = pos;
    SideResult flat = SlideSides(ch, pos, side);
    if (flat.ground) flags |= kTouchBelow;
    if (flat.wall) flags |= kTouchSides;
    // Blocked at floor level: try again lifted by the step offset, and keep that only if it got
    // further and came down on ground it may stand on, no higher than the step offset.
    if (flat.wall && allowStep && ch->settings.stepOffset > 0) {
      btVector3 lifted = from;
      SweepStep(ch, lifted, btVector3(0, ch->settings.stepOffset, 0), nullptr);
      btScalar lift = lifted.y() - from.y();
      if (lift > 1e-4f) {
        SideResult stepped = SlideSides(ch, lifted, side);
        btVector3 groundNormal(0, 1, 0), groundPoint(0, 0, 0);
        bool landed = SlideDown(ch, lifted, lift, &groundNormal, &groundPoint);
        btVector3 dir = side.normalized();
        btScalar floor = from.y() - ch->settings.height * 0.5f - ch->settings.skinWidth;
        if (landed && groundNormal.y() >= CosLimit(ch) &&
            groundPoint.y() - floor <= ch->settings.stepOffset + 1e-3f &&
            (lifted - from).dot(dir) > (pos - from).dot(dir) + 1e-3f) {
          pos = lifted;
          flags = (flags & kTouchAbove) | kTouchBelow | (stepped.wall ? kTouchSides : 0);
        }
      }
    }
  }

  if (down > 0) {
    btVector3 groundNormal(0, 1, 0), groundPoint(0, 0, 0);
    if (SlideDown(ch, pos, down, &groundNormal, &groundPoint)) flags |= kTouchBelow;
  }
  return flags;
}

void World::Impl::PlaceCharacter(CharacterRec* ch, Vec3 position) {
  ch->position = position;
  ch->collider->pose = Pose{position, Quat::Identity()};
  PlaceCollider(ch->collider);
}

// ---------------------------------------------------------------------------------------------

CharacterId World::CreateCharacter(const CharacterDesc& d, std::string* error) {
  Impl& w = *impl_;
  std::string why;
  if (!Finite(d.position) || !Finite(d.center)) why = "character position or center is not finite";
  else if (!std::isfinite(d.radius) || d.radius <= 0) why = "character radius must be > 0";
  else if (!std::isfinite(d.height) || d.height <= 0) why = "character height must be > 0";
  else if (!std::isfinite(d.stepOffset) || d.stepOffset < 0) why = "character step offset must be >= 0";
  else if (!std::isfinite(d.slopeLimit) || d.slopeLimit < 0 || d.slopeLimit > 90)
    why = "character slope limit must be 0..90 degrees";
  else if (!std::isfinite(d.skinWidth) || d.skinWidth < 0) why = "character skin width must be >= 0";
  else if (d.layer < 0 || d.layer >= kLayerCount) why = "character layer must be 0..31";
  if (!why.empty()) {
    if (error) *error = why;
    return {};
  }
  ColliderDesc cd = ColliderDesc::Capsule(d.radius, d.height);
  cd.center = d.center;
  cd.pose = Pose{d.position, Quat::Identity()};
  cd.layer = d.layer;
  cd.user = d.user;
  cd.enabled = false;  // flags first, then into the worlds
  ColliderId cid = CreateCollider(cd, error);
  if (cid.IsNull()) return {};
  auto rec = std::make_unique<CharacterRec>();
  rec->settings = d;
  rec->position = d.position;
  rec->sweepShape = std::make_unique<btCapsuleShape>(
      d.radius + d.skinWidth, std::max(0.0f, d.height - 2 * d.radius));
  CharacterRec* ch = w.characters.Add(std::move(rec));
  ch->collider = w.colliders.Get(cid);
  ch->collider->character = ch;
  ch->collider->simStatic.setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT);
  ch->collider->simStatic.setActivationState(ISLAND_SLEEPING);  // placed by the owner, as statics
  ch->collider->enabled = d.enabled;
  w.UpdateMembership(ch->collider);
  return ch->id;
}

bool World::RemoveCharacter(CharacterId id) {
  Impl& w = *impl_;
  CharacterRec* ch = w.characters.Get(id);
  if (!ch) return false;
  ColliderRec* c = ch->collider;
  c->character = nullptr;
  RemoveCollider(c->id);
  w.characters.Remove(id);
  return true;
}

bool World::IsValid(CharacterId id) const { return impl_->characters.Get(id) != nullptr; }

ColliderId World::CharacterCollider(CharacterId id) const {
  const CharacterRec* ch = impl_->characters.Get(id);
  return ch ? ch->collider->id : ColliderId{};
}

uint8_t World::Move(CharacterId id, Vec3 displacement) {
  Impl& w = *impl_;
  CharacterRec* ch = w.characters.Get(id);
  if (!ch || !w.Live(ch->collider) || !Finite(displacement)) return kTouchNone;
  btVector3 pos = ToBt(ch->position + ch->settings.center);
  {
    // Every sweep of the move stays within the move's length (and a step up) of the start.
    const btCapsuleShape* s = ch->sweepShape.get();
    btScalar reach = std::fabs(displacement.x) + std::fabs(displacement.y) + std::fabs(displacement.z) +
                     ch->settings.stepOffset + 0.05f;
    btVector3 half(s->getRadius() + reach, s->getHalfHeight() + s->getRadius() + reach, s->getRadius() + reach);
    BlockerList list(&w, ch, w.moveCandidates);
    w.moveLo = pos - half;
    w.moveHi = pos + half;
    detail::VisitBounds(*w.queryBroadphase, w.moveLo, w.moveHi,
                        [&](const btBroadphaseProxy* p) { return list.process(p); });
    w.moveCandidatesValid = true;
  }
  w.Recover(ch, pos);
  uint8_t flags = w.Walk(ch, pos, displacement, ch->grounded);
  w.moveCandidatesValid = false;
  // A purely sideways move over open floor never looks down, so it keeps the last answer.
  if (flags & kTouchBelow) {
    ch->grounded = true;
  } else if (displacement.y != 0) {
    ch->grounded = false;
  }
  ch->flags = flags;
  w.PlaceCharacter(ch, FromBt(pos) - ch->settings.center);
  return flags;
}

bool World::IsGrounded(CharacterId id) const {
  const CharacterRec* ch = impl_->characters.Get(id);
  return ch && ch->grounded;
}

uint8_t World::LastMoveFlags(CharacterId id) const {
  const CharacterRec* ch = impl_->characters.Get(id);
  return ch ? ch->flags : uint8_t{kTouchNone};
}

bool World::SetCharacterPosition(CharacterId id, Vec3 position) {
  CharacterRec* ch = impl_->characters.Get(id);
  if (!ch || !Finite(position)) return false;
  // Grounded stays as it was: owners re-sync positions that drifted by a rounding error, and
  // that must not cost the walker its step offset. The next move with a vertical part decides.
  impl_->PlaceCharacter(ch, position);
  return true;
}

Vec3 World::CharacterPosition(CharacterId id) const {
  const CharacterRec* ch = impl_->characters.Get(id);
  return ch ? ch->position : Vec3{};
}

bool World::SetStepOffset(CharacterId id, float metres) {
  CharacterRec* ch = impl_->characters.Get(id);
  if (!ch || !std::isfinite(metres) || metres < 0) return false;
  ch->settings.stepOffset = metres;
  return true;
}

bool World::SetSlopeLimit(CharacterId id, float degrees) {
  CharacterRec* ch = impl_->characters.Get(id);
  if (!ch || !std::isfinite(degrees) || degrees < 0 || degrees > 90) return false;
  ch->settings.slopeLimit = degrees;
  return true;
}

}  // namespace sk::phys
