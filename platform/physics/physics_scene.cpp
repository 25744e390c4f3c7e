/*
 * Connects scene-object components to a phys::World and carries state both ways. Enabled colliders
 * wait in a pending list until a fixed step or a query such as a raycast creates their physics
 * shapes, while bodies are created as soon as they are enabled. Components keep index and
 * generation handles, and colliders also get a numeric key that the world hands back in events and
 * hits, so results can be traced to a component. A fixed step pushes moved statics and kinematics
 * in, steps the world, copies dynamic poses out and then calls the handlers. The last pose stored
 * on either side keeps the scene's own writes from being taken for outside moves.
 */
#include "platform/physics/physics_scene.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/physics/physics.h"

namespace sk {

// Wraps the physics description in a struct that the header can forward-declare, so Describe3D can
// be declared there without the full physics types.
struct ColliderShape {
  phys::ColliderDesc desc;
};

namespace {
// Components store handles as two plain integers, because the header does not see the physics id
// types. These helpers rebuild the typed ids for calls into the world.
phys::ColliderId Cid(uint32_t i, uint32_t g) { return phys::ColliderId{i, g}; }
phys::BodyId Bid(uint32_t i, uint32_t g) { return phys::BodyId{i, g}; }
phys::CharacterId Chid(uint32_t i, uint32_t g) { return phys::CharacterId{i, g}; }
Vec3 Abs(Vec3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }
}  // namespace

// ---------------------------------------------------------------- colliders

void ColliderComponent::OnCreate() {}

// The first enable only queues the collider. Later ones find the shape still in the world, where
// OnDisabled left it, and switch it back on.
void ColliderComponent::OnEnabled() {
  auto* ps = world().service<PhysicsScene>();
  if (!ps) return;
  if (!acquired_) {
    // Enters the physics world at the next step, so the fields its maker sets right after
    // adding it (size, radius, trigger) are the ones the world sees.
    ps->pending_.push_back(this);
    return;
  }
  // FixedStep skips inactive colliders, so the object may have moved or changed layer while this
  // one was off. The pose has to be current before the shape can touch things again.
  SyncPose(*ps);
  // Switching on again reports enter at the next step for whatever is still inside.
  ps->world_->SetColliderEnabled(Cid(handleIndex_, handleGen_), true);
}

// Keeps the shape and its handle for the next enable. A collider that is still pending has nothing
// to switch off, and AcquirePending passes over it while it is inactive.
void ColliderComponent::OnDisabled() {
  auto* ps = world().service<PhysicsScene>();
  if (ps && acquired_) ps->world_->SetColliderEnabled(Cid(handleIndex_, handleGen_), false);
}

void ColliderComponent::OnDestroyed() { Release(); }

// Builds the physics shape from the current fields. Describe3D supplies the geometry, and this
// method adds key, layer, trigger flag, offset and pose. acquired_ turns true only once the world
// has returned a valid id, so the other methods can use it as proof of a usable handle.
void ColliderComponent::Acquire() {
  auto* ps = world().service<PhysicsScene>();
  if (!ps || acquired_) return;
  ColliderShape s;
  if (!Describe3D(s)) return;
  // The key must exist before the shape does, since the description carries it as user data, and
  // events and query hits are matched to components by it.
  key_ = ps->Register(this);
  s.desc.user = key_;
  s.desc.trigger = isTrigger;
  s.desc.layer = object().layer();
  lastLayer_ = object().layer();
  Vec3 sc = Abs(object().lossyScale());
  s.desc.center = Scale(center, sc);
  // A mover becomes a character instead of a plain collider. The character brings its own
  // collider, whose handle is stored in the common fields so that enabling and layer changes work
  // as for other colliders, while movement goes through the character handle.
  if (auto* cm = dynamic_cast<CapsuleMover*>(this)) {
    phys::CharacterDesc cd;
    cd.position = object().position();
    cd.radius = cm->radius;
    cd.height = cm->height;
    cd.center = center;
    cd.stepOffset = cm->stepOffset;
    cd.slopeLimit = cm->slopeLimit;
    cd.skinWidth = cm->skinWidth;
    cd.layer = object().layer();
    cd.user = key_;
    std::string err;
    phys::CharacterId id = ps->world_->CreateCharacter(cd, &err);
    if (!id) {
      LogError(object().name() + ": capsule mover: " + err);
      return;
    }
    cm->charIndex_ = id.index;
    cm->charGen_ = id.generation;
    mover_ = cm;
    phys::ColliderId col = ps->world_->CharacterCollider(id);
    handleIndex_ = col.index;
    handleGen_ = col.generation;
    acquired_ = true;
    return;
  }
  BodyComponent* body = object().GetInParent<BodyComponent>();
  // An inactive body is ignored, and the collider is then placed in world space like a static one.
  if (body && body->IsActiveAndEnabled()) {
    // The body's handle is needed just below, and the collider may get here before the body has
    // been enabled. Acquire does nothing if the body already exists.
    body->Acquire();
    body_ = body;
    s.desc.body = Bid(body->handleIndex_, body->handleGen_);
    // Pose relative to the body.
    SceneObject& bo = body->object();
    // The offset is turned into the body's axes. With the body at (10,0,0) turned 180 degrees
    // about Y and the collider at (12,0,0), the difference (2,0,0) becomes (-2,0,0).
    s.desc.pose.position = bo.rotation().Inverse() * (object().position() - bo.position());
    s.desc.pose.rotation = bo.rotation().Inverse() * object().rotation();
  } else {
    s.desc.pose = {object().position(), object().rotation()};
  }
  lastPos_ = object().position();
  lastRot_ = object().rotation();
  syncedVersion_ = 0;
  std::string err;
  phys::ColliderId id = ps->world_->CreateCollider(s.desc, &err);
  if (!id) {
    LogError(object().name() + ": collider: " + err);
    return;
  }
  handleIndex_ = id.index;
  handleGen_ = id.generation;
  acquired_ = true;
  // Only colliders without a body go on the list that FixedStep syncs. Movers have returned
  // earlier and attached colliders are carried by their body.
  if (!body_) ps->statics_.push_back(this);
}

// Clearing acquired_ first makes a second call harmless. A mover is removed through its character
// handle, not through the collider that came with it. Once the key is unregistered, FindCollider
// returns null for events that still name it.
void ColliderComponent::Release() {
  if (!acquired_) return;
  acquired_ = false;
  auto* ps = world().service<PhysicsScene>();
  if (!ps) return;
  if (mover_)
    ps->world_->RemoveCharacter(Chid(mover_->charIndex_, mover_->charGen_));
  else
    ps->world_->RemoveCollider(Cid(handleIndex_, handleGen_));
  ps->Unregister(key_);
}

void ColliderComponent::SyncPose() {
  if (auto* ps = world().service<PhysicsScene>()) SyncPose(*ps);
}

void ColliderComponent::SyncPose(PhysicsScene& ps) {
  if (!acquired_) return;
  // Checked ahead of the early returns below, because a layer can change without the object
  // moving, and this applies to movers and attached colliders too.
  if (object().layer() != lastLayer_) {
    lastLayer_ = object().layer();
    ps.world_->SetColliderLayer(Cid(handleIndex_, handleGen_), lastLayer_);
  }
  if (mover_) {
    Vec3 p = object().position();
    // Move also writes lastPos_, so only a position set from elsewhere is sent as a jump. Rotation
    // is not passed on for a mover.
    if (!(p == lastPos_)) {
      ps.world_->SetCharacterPosition(Chid(mover_->charIndex_, mover_->charGen_), p);
      lastPos_ = p;
    }
    return;
  }
  if (body_) return;  // the body carries it
  // Most colliders (the arena's) never move: their object says so without a look at its pose.
  if (object().poseVersion() == syncedVersion_) return;
  Vec3 p = object().position();
  Quat q = object().rotation();
  syncedVersion_ = object().poseVersion();  // reading fills the caches, it does not move anything
  // The version may change while the pose ends up the same, for instance when an object is moved
  // and put back between steps. The world is then left alone.
  if (p == lastPos_ && q == lastRot_) return;
  lastPos_ = p;
  lastRot_ = q;
  ps.world_->SetColliderPose(Cid(handleIndex_, handleGen_), {p, q});
}

void BoxVolume::Describe(Fields<BoxVolume>& f) {
  f("center", &ColliderComponent::center)("isTrigger", &ColliderComponent::isTrigger)("size", &BoxVolume::size);
}
// Passes half the scaled size, with the scale's sign dropped so that extents stay positive. Size
// (2,1,4) under scale (1,-3,1) gives (2,3,4), so the half extents are (1,1.5,2).
bool BoxVolume::Describe3D(ColliderShape& s) const {
  s.desc = phys::ColliderDesc::Box(Scale(size, Abs(object().lossyScale())) * 0.5f);
  return true;
}

void SphereVolume::Describe(Fields<SphereVolume>& f) {
  f("center", &ColliderComponent::center)("isTrigger", &ColliderComponent::isTrigger)("radius", &SphereVolume::radius);
}
// A sphere cannot be stretched, so the largest axis scale wins. Radius 0.5 under scale (1,2,3)
// becomes 1.5.
bool SphereVolume::Describe3D(ColliderShape& s) const {
  Vec3 sc = Abs(object().lossyScale());
  s.desc = phys::ColliderDesc::Sphere(radius * std::max({sc.x, sc.y, sc.z}));
  return true;
}

void CapsuleVolume::Describe(Fields<CapsuleVolume>& f) {
  f("center", &ColliderComponent::center)("isTrigger", &ColliderComponent::isTrigger)(
      "radius", &CapsuleVolume::radius)("height", &CapsuleVolume::height);
}
// The height follows the Y scale and the radius the larger of X and Z. Radius 0.5 and height 2
// under scale (2,3,1) become 1 and 6.
bool CapsuleVolume::Describe3D(ColliderShape& s) const {
  Vec3 sc = Abs(object().lossyScale());
  s.desc = phys::ColliderDesc::Capsule(radius * std::max(sc.x, sc.z), height * sc.y);
  return true;
}

void MeshVolume::Describe(Fields<MeshVolume>& f) {
  f("center", &ColliderComponent::center)("isTrigger", &ColliderComponent::isTrigger)(
      "vertices", &MeshVolume::vertices)("indices", &MeshVolume::indices);
}
// Checks the index list before anything reaches the physics world. With four vertices, index 4 or
// -1 is refused. Returning false makes Acquire stop before it registers a key.
bool MeshVolume::Describe3D(ColliderShape& s) const {
  if (indices.size() % 3 != 0 || vertices.empty()) {
    LogError(object().name() + ": mesh volume needs vertices and three indices per triangle");
    return false;
  }
  std::vector<uint32_t> idx;
  for (int i : indices) {
    if (i < 0 || size_t(i) >= vertices.size()) {
      LogError(object().name() + ": mesh volume index " + std::to_string(i) + " out of range");
      return false;
    }
    idx.push_back(uint32_t(i));
  }
  // The scale keeps its sign here, unlike in the other volumes, so a negative axis mirrors the
  // vertices.
  Vec3 sc = object().lossyScale();
  std::vector<Vec3> v;
  for (auto& p : vertices) v.push_back(Scale(p, sc));
  s.desc = phys::ColliderDesc::Mesh(std::move(v), std::move(idx));
  return true;
}

void CapsuleMover::Describe(Fields<CapsuleMover>& f) {
  // isTrigger is not listed, as Acquire does not pass it to the character description.
  f("center", &ColliderComponent::center)("radius", &CapsuleMover::radius)("height", &CapsuleMover::height)(
      "stepOffset", &CapsuleMover::stepOffset)("slopeLimit", &CapsuleMover::slopeLimit)(
      "skinWidth", &CapsuleMover::skinWidth);
}
// Leaves the shape untouched, because Acquire fills a character description from the mover's own
// fields. Returning true only lets Acquire go on.
bool CapsuleMover::Describe3D(ColliderShape&) const { return true; }

// Acquires on demand, so a mover can walk in the same frame it was added, before any physics step.
// Without a scene, or while inactive, it returns 0 and moves nothing.
uint8_t CapsuleMover::Move(Vec3 d) {
  auto* ps = world().service<PhysicsScene>();
  if (ps && !acquired_ && IsActiveAndEnabled()) Acquire();
  if (!ps || !acquired_ || !IsActiveAndEnabled()) return 0;
  phys::CharacterId id = Chid(charIndex_, charGen_);
  // The object may have been placed by code since the last move.
  Vec3 p = object().position();
  // The world moves the character from its own stored position, so a position set on the object
  // has to be handed over first or it would be overwritten below.
  if (!(p == lastPos_)) ps->world_->SetCharacterPosition(id, p);
  flags_ = ps->world_->Move(id, d);
  grounded_ = ps->world_->IsGrounded(id);
  Vec3 np = ps->world_->CharacterPosition(id);
  object().SetPosition(np);
  // Matches the position just written to the object, so the next Move or SyncPose does not mistake
  // this motion for a placement by other code.
  lastPos_ = np;
  return flags_;
}

void CapsuleMover::Teleport(Vec3 pos) {
  // The object is placed before Acquire, which reads its position, so a character created here
  // starts at the target.
  object().SetPosition(pos);
  auto* ps = world().service<PhysicsScene>();
  if (ps && !acquired_ && IsActiveAndEnabled()) Acquire();
  if (ps && acquired_) ps->world_->SetCharacterPosition(Chid(charIndex_, charGen_), pos);
  lastPos_ = pos;
}

// ---------------------------------------------------------------- bodies

void BodyComponent::Describe(Fields<BodyComponent>& f) {
  f("mass", &BodyComponent::mass)("isKinematic", &BodyComponent::isKinematic)("useGravity", &BodyComponent::useGravity)(
      "drag", &BodyComponent::drag)("angularDrag", &BodyComponent::angularDrag)("freeze", &BodyComponent::freeze)(
      "continuous", &BodyComponent::continuous);
}

void BodyComponent::OnCreate() {}

// Reached from the body's own OnEnabled or from a collider that needs the body first, whichever
// comes earlier. The second call returns at once.
void BodyComponent::Acquire() {
  if (acquired_) return;
  auto* ps = world().service<PhysicsScene>();
  if (!ps) return;
  phys::BodyDesc d;
  d.pose = {object().position(), object().rotation()};
  // A zero or negative mass is replaced by 1 in the physics world, while the component's field
  // keeps its value.
  d.mass = mass > 0 ? mass : 1;
  d.kinematic = isKinematic;
  d.useGravity = useGravity;
  d.linearDrag = drag;
  d.angularDrag = angularDrag;
  d.freeze = uint8_t(freeze);
  d.continuous = continuous;
  std::string err;
  phys::BodyId id = ps->world_->CreateBody(d, &err);
  if (!id) {
    LogError(object().name() + ": body: " + err);
    return;
  }
  handleIndex_ = id.index;
  handleGen_ = id.generation;
  acquired_ = true;
  lastPos_ = object().position();
  lastRot_ = object().rotation();
  ps->bodies_.push_back(this);
}

void BodyComponent::OnEnabled() {
  Acquire();
  auto* ps = world().service<PhysicsScene>();
  if (ps && acquired_) {
    // FixedStep skips inactive bodies, so the object may have moved meanwhile. The body is put at
    // the object's pose before it is switched on.
    Teleport(object().position(), object().rotation());
    ps->world_->SetBodyEnabled(Bid(handleIndex_, handleGen_), true);
  }
}

void BodyComponent::OnDisabled() {
  auto* ps = world().service<PhysicsScene>();
  if (ps && acquired_) ps->world_->SetBodyEnabled(Bid(handleIndex_, handleGen_), false);
}

// The entry in bodies_ stays behind, and FixedStep drops it once its reference reads null.
void BodyComponent::OnDestroyed() {
  auto* ps = world().service<PhysicsScene>();
  if (ps && acquired_) ps->world_->RemoveBody(Bid(handleIndex_, handleGen_));
  acquired_ = false;
}

namespace {
phys::PushKind Kind(BodyComponent::ForceMode m) {
  switch (m) {
    case BodyComponent::ForceMode::Force: return phys::PushKind::Force;
    case BodyComponent::ForceMode::Acceleration: return phys::PushKind::Acceleration;
    case BodyComponent::ForceMode::Impulse: return phys::PushKind::Impulse;
    case BodyComponent::ForceMode::VelocityChange: return phys::PushKind::VelocityDelta;
  }
  // Reached only by a value outside the enumerators, which is then treated as a plain force.
  return phys::PushKind::Force;
}
}  // namespace

// Expands to local variables and an early return from the calling method, so it has to come last
// in a void method. Code placed before it runs even when the body is not in the world. Calls such
// as AddForce have no effect then and are not saved up.
#define SK_BODY_CALL(expr)                                 \
  auto* ps = world().service<PhysicsScene>();              \
  if (!ps || !acquired_) return;                           \
  phys::BodyId id = Bid(handleIndex_, handleGen_);         \
  expr;

void BodyComponent::AddForce(Vec3 v, ForceMode m) { SK_BODY_CALL(ps->world_->AddForce(id, v, Kind(m))) }
void BodyComponent::AddTorque(Vec3 v, ForceMode m) { SK_BODY_CALL(ps->world_->AddTorque(id, v, Kind(m))) }
void BodyComponent::SetVelocity(Vec3 v) { SK_BODY_CALL(ps->world_->SetLinearVelocity(id, v)) }
void BodyComponent::SetAngularVelocity(Vec3 v) { SK_BODY_CALL(ps->world_->SetAngularVelocity(id, v)) }
// The field is stored first, so a body not yet acquired picks the value up in Acquire. FixedStep
// also reads it to decide whether the object drives the body or the reverse.
void BodyComponent::SetKinematic(bool k) {
  isKinematic = k;
  SK_BODY_CALL(ps->world_->SetKinematic(id, k))
}
void BodyComponent::SetUseGravity(bool g) {
  useGravity = g;
  SK_BODY_CALL(ps->world_->SetUseGravity(id, g))
}
void BodyComponent::SetFreeze(int bits) {
  freeze = bits;
  SK_BODY_CALL(ps->world_->SetFreeze(id, uint8_t(bits)))
}
void BodyComponent::Teleport(Vec3 pos, Quat rot) {
  object().SetPositionAndRotation(pos, rot);
  // Recording the pose stops the kinematic pass in FixedStep from sending it a second time.
  lastPos_ = pos;
  lastRot_ = rot;
  SK_BODY_CALL(ps->world_->SetBodyPose(id, {pos, rot}))
}
#undef SK_BODY_CALL

// Reads as zero while the body is not in the physics world.
Vec3 BodyComponent::velocity() const {
  auto* ps = world().service<PhysicsScene>();
  return ps && acquired_ ? ps->world_->LinearVelocity(Bid(handleIndex_, handleGen_)) : Vec3{};
}
Vec3 BodyComponent::angularVelocity() const {
  auto* ps = world().service<PhysicsScene>();
  return ps && acquired_ ? ps->world_->AngularVelocity(Bid(handleIndex_, handleGen_)) : Vec3{};
}

// ---------------------------------------------------------------- the scene

PhysicsScene::PhysicsScene(World& w) : sceneWorld_(w), world_(std::make_unique<phys::World>()) {}
// Defined here rather than in the header, where phys::World is only forward-declared and the
// unique_ptr could not delete it.
PhysicsScene::~PhysicsScene() = default;

// Keys start at 1 and only count up, so a key left over from a removed collider does not lead to a
// newer one.
uint64_t PhysicsScene::Register(ColliderComponent* c) {
  uint64_t k = nextKey_++;
  colliders_[k] = c;
  return k;
}

void PhysicsScene::Unregister(uint64_t key) { colliders_.erase(key); }

// Gives null both for an unregistered key and for an entry whose component is gone, so callers
// need a single check.
ColliderComponent* PhysicsScene::FindCollider(uint64_t key) const {
  auto it = colliders_.find(key);
  return it == colliders_.end() ? nullptr : it->second.get();
}

void PhysicsScene::SceneUnloading() {}

// The world's flag says whether the layers do collide, hence the inversion.
void PhysicsScene::IgnoreLayerCollision(int a, int b, bool ignore) { world_->SetLayersCollide(a, b, !ignore); }

void PhysicsScene::AcquirePending() {
  // The list is moved out first, so anything queued while the loop runs lands in a fresh list and
  // cannot disturb the iteration. The clear puts the moved-from vector into a known empty state.
  auto pending = std::move(pending_);
  pending_.clear();
  // Entries may be gone, inactive, or already acquired, either by a mover's own Move or because
  // enabling twice before a step queued them twice. Inactive ones are dropped, and OnEnabled
  // queues them again.
  for (auto& c : pending)
    if (c && c->IsActiveAndEnabled() && !c->acquired_) {
      c->Acquire();
      if (c->acquired_) {
        c->SyncPose(*this);
        world_->SetColliderEnabled(Cid(c->handleIndex_, c->handleGen_), true);
      }
    }
}

void PhysicsScene::FixedStep(float dt) {
  // Runs first, so colliders added since the last step take part in this one.
  AcquirePending();
  // Statics and kinematics follow their objects; dynamic bodies lead theirs.
  statics_.erase(std::remove_if(statics_.begin(), statics_.end(), [](auto& r) { return !r; }), statics_.end());
  for (auto& c : statics_)
    if (c->IsActiveAndEnabled()) c->SyncPose(*this);
  // Dead references are removed before the loop below, which uses the entries without a null
  // check.
  bodies_.erase(std::remove_if(bodies_.begin(), bodies_.end(), [](auto& r) { return !r; }), bodies_.end());
  for (auto& b : bodies_) {
    if (!b->IsActiveAndEnabled() || !b->isKinematic) continue;
    Vec3 p = b->object().position();
    Quat q = b->object().rotation();
    // A kinematic body is sent to the world only when its object's pose differs from the last one
    // exchanged.
    if (p == b->lastPos_ && q == b->lastRot_) continue;
    b->lastPos_ = p;
    b->lastRot_ = q;
    world_->SetBodyPose(Bid(b->handleIndex_, b->handleGen_), {p, q});
  }
  world_->Step(dt);
  for (auto& b : bodies_) {
    if (!b || !b->IsActiveAndEnabled() || b->isKinematic) continue;
    phys::Pose pose = world_->BodyPose(Bid(b->handleIndex_, b->handleGen_));
    b->object().SetPositionAndRotation(pose.position, pose.rotation);
    // Keeps the stored pose equal to the simulated one, so a body later made kinematic is pushed
    // only when its object leaves this pose.
    b->lastPos_ = pose.position;
    b->lastRot_ = pose.rotation;
  }

  // Events: copied, since the handlers may change the world (into a list kept between steps:
  // a step is never run from inside a handler).
  std::vector<phys::Event>& events = eventScratch_;
  events.assign(world_->Events().begin(), world_->Events().end());
  // Reports one event to one side. self is the receiver, other is what it touched, and selfIsA
  // tells which half of the event's data belongs to the receiver.
  auto deliver = [&](ColliderComponent* self, ColliderComponent* other, const phys::Event& e, bool selfIsA) {
    if (!self || !other || self->destroyed() || self->object().destroyed()) return;
    // The collider's object, and the body's when the collider sits on a child of it.
    SceneObject* targets[2] = {&self->object(), nullptr};
    // The body's object is added only if it is a different one, otherwise its components would be
    // told twice.
    if (self->attachedBody() && &self->attachedBody()->object() != &self->object())
      targets[1] = &self->attachedBody()->object();
    for (SceneObject* o : targets) {
      if (!o) continue;
      // The size is read again on each pass, since a handler may add components to the object
      // being walked.
      for (size_t i = 0; i < o->components().size(); ++i) {
        Component* c = o->components()[i].get();
        // Tested per component, because an earlier handler in this loop may have switched this one
        // off or destroyed the other collider.
        if (!c->IsActiveAndEnabled() || !other || other->destroyed()) continue;
        switch (e.kind) {
          case phys::EventKind::TriggerEnter: c->OnTriggerBegin(*other); break;
          case phys::EventKind::TriggerStay: c->OnTriggerStay(*other); break;
          case phys::EventKind::TriggerExit: c->OnTriggerEnd(*other); break;
          case phys::EventKind::CollisionEnter: {
            ContactInfo ci;
            ci.other = other;
            ci.point = selfIsA ? e.pointOnA : e.pointOnB;
            // The event is stored from A's side, so B gets the opposite signs. If A falls at
            // (0,-3,0) onto a resting B, A sees normal (0,1,0) and velocity (0,-3,0), while B sees
            // (0,-1,0) and (0,3,0).
            ci.normal = selfIsA ? e.normal : -e.normal;
            ci.relativeVelocity = selfIsA ? e.relativeVelocity : -e.relativeVelocity;
            c->OnContactBegin(ci);
            break;
          }
          default: break;
        }
      }
    }
  };
  for (auto& e : events) {
    // Components have no callback for these two kinds, so they are skipped before the key lookups.
    if (e.kind == phys::EventKind::CollisionStay || e.kind == phys::EventKind::CollisionExit) continue;
    ColliderComponent* a = FindCollider(e.userA);
    ColliderComponent* b = FindCollider(e.userB);
    if (!a || !b) continue;
    // Handlers called for the first side may destroy either collider. The references show this,
    // and the second side is then not told.
    Ref<ColliderComponent> ra(a), rb(b);
    deliver(a, b, e, true);
    if (ra && rb) deliver(b, a, e, false);
  }
}

namespace {
// A hit whose key no longer leads to a component counts as no hit.
std::optional<PhysicsHit> Convert(const PhysicsScene& ps, const std::optional<phys::RayHit>& h) {
  if (!h) return std::nullopt;
  PhysicsHit out{h->point, h->normal, h->distance, ps.FindCollider(h->user)};
  if (!out.collider) return std::nullopt;
  return out;
}
}  // namespace

std::optional<PhysicsHit> PhysicsScene::Raycast(Vec3 o, Vec3 d, float maxD, uint32_t mask, bool trig) const {
  // Brings in queued colliders, so one added this frame can be hit before the next step. The cast
  // is needed because the query is const while acquiring changes the scene.
  const_cast<PhysicsScene*>(this)->AcquirePending();
  return Convert(*this, world_->Raycast(o, d, maxD, {mask, trig}));
}

std::vector<PhysicsHit> PhysicsScene::RaycastAll(Vec3 o, Vec3 d, float maxD, uint32_t mask, bool trig) const {
  const_cast<PhysicsScene*>(this)->AcquirePending();
  std::vector<PhysicsHit> out;
  for (auto& h : world_->RaycastAll(o, d, maxD, {mask, trig}))
    if (auto* c = FindCollider(h.user)) out.push_back({h.point, h.normal, h.distance, c});
  return out;
}

std::optional<PhysicsHit> PhysicsScene::Linecast(Vec3 a, Vec3 b, uint32_t mask, bool trig) const {
  const_cast<PhysicsScene*>(this)->AcquirePending();
  return Convert(*this, world_->Linecast(a, b, {mask, trig}));
}

bool PhysicsScene::CheckSphere(Vec3 c, float r, uint32_t mask, bool trig) const {
  const_cast<PhysicsScene*>(this)->AcquirePending();
  return world_->CheckSphere(c, r, {mask, trig});
}

std::vector<ColliderComponent*> PhysicsScene::OverlapSphere(Vec3 c, float r, uint32_t mask, bool trig) const {
  const_cast<PhysicsScene*>(this)->AcquirePending();
  std::vector<ColliderComponent*> out;
  // The world returns collider ids, so each is turned into its key and then into a component.
  // Those without a component are left out.
  for (auto id : world_->OverlapSphere(c, r, {mask, trig}))
    if (auto* col = FindCollider(world_->ColliderUser(id))) out.push_back(col);
  return out;
}

std::optional<PhysicsHit> PhysicsScene::SphereCast(Vec3 o, float r, Vec3 d, float maxD, uint32_t mask,
                                                   bool trig) const {
  return Convert(*this, world_->SphereCast(o, r, d, maxD, {mask, trig}));
}

// Appends to the caller's lists without clearing them. Box and mesh volumes contribute triangles,
// while spheres and capsules that pass the filters add nothing. Colliders still pending are not in
// the map yet and so do not appear.
void PhysicsScene::StaticTriangles(std::vector<Vec3>& verts, std::vector<int>& indices, uint32_t mask) const {
  for (auto& [key, ref] : colliders_) {
    ColliderComponent* c = ref.get();
    if (!c || c->isTrigger || c->attachedBody() || !c->IsActiveAndEnabled()) continue;
    // One mask bit stands for one layer, so layer 3 is tested with the value 8.
    if (!(mask & (1u << c->object().layer()))) continue;
    if (dynamic_cast<CapsuleMover*>(c)) continue;
    SceneObject& o = c->object();
    // Indices count from the vertices already in the list. If it holds 8, the box face {0,2,1} is
    // written as 8, 10, 9.
    int base = int(verts.size());
    if (auto* b = dynamic_cast<BoxVolume*>(c)) {
      Vec3 h = Scale(b->size, o.lossyScale()) * 0.5f;
      Vec3 cen = Scale(b->center, o.lossyScale());
      for (int i = 0; i < 8; ++i) {
        // The three low bits of i choose the sign on x, y and z. Corner 5, binary 101, is
        // (+x,-y,+z), and the face table below relies on this numbering.
        Vec3 local{(i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z};
        verts.push_back(o.position() + o.rotation() * (cen + local));
      }
      // Twelve triangles, each wound so its normal points out of the box.
      static const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                       {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
      for (auto& f : faces)
        for (int k : f) indices.push_back(base + k);
    } else if (auto* m = dynamic_cast<MeshVolume*>(c)) {
      for (auto& p : m->vertices) verts.push_back(o.TransformPoint(p));
      for (int i : m->indices) indices.push_back(base + i);
    }
  }
}

// ColliderComponent is not registered, since its pure virtual Describe3D means it cannot be
// created by itself.
void RegisterPhysicsComponents(ComponentRegistry& r) {
  r.Add<BoxVolume>("BoxVolume");
  r.Add<SphereVolume>("SphereVolume");
  r.Add<CapsuleVolume>("CapsuleVolume");
  r.Add<MeshVolume>("MeshVolume");
  r.Add<BodyComponent>("BodyComponent");
  r.Add<CapsuleMover>("CapsuleMover");
}

}  // namespace sk
