// The colliders' and bodies' own calls: descriptions checked, records made and removed, their
// settings changed (each change rebuilds what Bullet holds of them).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/physics/internal.h"

namespace sk::phys {

namespace {

// Formats a number for error messages. "%g" prints 0.5 as "0.5", where std::to_string would give
// "0.500000", and with at most six significant digits even the longest float fits the buffer.
std::string Num(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Colliders

ColliderDesc ColliderDesc::Box(Vec3 halfExtents) {
  // Half extents run from the centre to a face, so (0.5, 1, 0.5) is a box 1 x 2 x 1 m. The
  // factories check nothing; a bad size is only refused by Validate, which CreateCollider runs.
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

// Both lists are taken by value and moved into the description, so a caller that passes them with
// std::move pays for no copy of the mesh.
ColliderDesc ColliderDesc::Mesh(std::vector<Vec3> vertices, std::vector<uint32_t> indices) {
  ColliderDesc d;
  d.shape = Shape::Mesh;
  d.vertices = std::move(vertices);
  d.indices = std::move(indices);
  return d;
}

// Returns the first problem found, or an empty string. Only the sizes the chosen shape uses are
// checked: a sphere with odd half extents passes. Being static, it has no world to look in, so
// whether the named body exists is left to CreateCollider.
std::string World::Validate(const ColliderDesc& d) {
  if (d.layer < 0 || d.layer >= kLayerCount)
    return "collider layer must be 0..31 (got " + std::to_string(d.layer) + ")";
  if (!Finite(d.pose)) return "collider pose has a non-finite or zero-length value";
  if (!Finite(d.center)) return "collider center is not finite";
  switch (d.shape) {
    case Shape::Box:
      // The finite test can't be dropped in favour of the comparisons: NaN <= 0 is false, so a NaN
      // size would pass them.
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
      // Bullet takes the vertex and triangle counts as int, and CreateCollider casts to int on the
      // strength of this check.
      if (d.vertices.size() > static_cast<size_t>(std::numeric_limits<int>::max()) ||
          d.indices.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return "triangle mesh is too large";
      for (size_t i = 0; i < d.vertices.size(); ++i)
        if (!Finite(d.vertices[i])) return "triangle mesh vertex " + std::to_string(i) + " is not finite";
      // Bullet reads vertices through these indices without checking them, so one past the end
      // would read outside the array. With 8 vertices, index 7 is the last allowed and 8 is
      // refused. The subtraction in the message can't wrap, as an empty vertex list was refused
      // above.
      for (size_t i = 0; i < d.indices.size(); ++i)
        if (d.indices[i] >= d.vertices.size())
          return "triangle mesh index " + std::to_string(i) + " is " + std::to_string(d.indices[i]) +
                 ", past the last vertex " + std::to_string(d.vertices.size() - 1);
      break;
    }
  }
  return {};
}

// Everything that can be refused is refused before a record is made, so a failed call leaves the
// world as it was. *error is written only on failure; on success it keeps whatever it held.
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
      // A box with half extents (0.5, 0.02, 0.5) gets a margin of 0.01, half its thinnest side; a
      // 1 m cube would allow 0.25 and so gets the 0.04 cap.
      box->setMargin(std::min(0.04f, minHalf * 0.5f));
      rec->btShape = std::move(box);
      break;
    }
    case Shape::Sphere:
      rec->btShape = std::make_unique<btSphereShape>(d.radius);
      break;
    case Shape::Capsule:
      // Bullet's capsule height is the distance between the two cap centres, while ours is end to
      // end. Radius 0.5 and height 2 give 2 - 2 * 0.5 = 1. A height below the diameter clamps to
      // 0, which leaves a sphere of the given radius.
      rec->btShape =
          std::make_unique<btCapsuleShape>(d.radius, std::max(0.0f, d.height - 2 * d.radius));
      break;
    case Shape::Mesh: {
      // The mesh is copied into the record as flat scalars because Bullet keeps pointers to the
      // arrays instead of copying them. Both arrays must be complete before their data() is taken
      // below, and must not be resized or freed while the shape exists.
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
      // The shape in turn only points at meshArray, so the record has to keep both. The two flags
      // ask for a quantized bounding tree and for it to be built now, which makes creating a large
      // mesh costly.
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
  // The store takes over the record here and rec is left empty, so the rest works through c. The
  // Bullet objects are wired up only now, since they keep pointers to the record and to its shape.
  ColliderRec* c = w.colliders.Add(std::move(rec));
  // Bodies draw from the same counter, so seq gives one creation order across both kinds.
  c->seq = w.nextSeq++;
  // One shape serves two Bullet objects: query for the query world and simStatic for the
  // simulation. Both point back at the record, and the user index tells code that is handed a bare
  // Bullet object which of the two it holds.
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
    // The collider joins the body's list before the rebuild, so that the rebuild can take it in. A
    // trigger is listed too, but it adds nothing solid to the body, so no rebuild is needed.
    body->colliders.push_back(c);
    if (!c->trigger) w.RebuildBody(body);
  }
  w.UpdateMembership(c);
  return c->id;
}

namespace {
// The order matters. Bullet's worlds hold raw pointers to the objects inside the record, and the
// body's list points at the record itself, so all of these are let go before the store removes it.
// The body is rebuilt only after the collider has left its list.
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
  // Setting the current value again succeeds at once and spares the rebuild.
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

namespace {
// Whether a static collider at `next` fills exactly the space it fills at its current pose: the
// same position, both rotations about the vertical axis alone (a quaternion with no x or z
// part), and a shape that turning about that axis leaves in place (a sphere or an upright
// capsule, centred on the axis). Such a turn moves every point of the shape's centre line onto
// itself exactly, in floats as well: the rotated axis is (0, 1, 0) with no rounding.
bool SameShapeInWorld(const ColliderRec& c, const Pose& next) {
  if (c.shape != Shape::Sphere && c.shape != Shape::Capsule) return false;
  // An offset along Y is allowed: the centre then still lies on the turning axis.
  if (c.center.x != 0 || c.center.z != 0) return false;
  if (!(c.pose.position == next.position)) return false;
  const Quat& a = c.pose.rotation;
  const Quat& b = next.rotation;
  // For example, (0, 0, 0, 1) and the quarter turn (0, 0.7071, 0, 0.7071) both pass, while the
  // slightest tilt puts something in x or z and fails.
  return a.x == 0 && a.z == 0 && b.x == 0 && b.z == 0;
}
}  // namespace

bool World::SetColliderPose(ColliderId id, const Pose& pose) {
  Impl& w = *impl_;
  ColliderRec* c = w.colliders.Get(id);
  if (!c || !Finite(pose)) return false;
  // A character's capsule takes only the position; the rotation is ignored.
  if (c->character) {
    w.PlaceCharacter(c->character, pose.position);
    return true;
  }
  // Compared before the new pose overwrites the old one. Attached colliders are left out because
  // their pose is relative to the body and says nothing by itself about where the shape is in the
  // world.
  const bool same = !c->body && SameShapeInWorld(*c, pose);
  // Stored even when nothing needs re-placing, so ColliderPose and ColliderWorldPose report the
  // new rotation.
  c->pose = pose;
  // A fighter's volumes turn with it every frame while it aims; an upright capsule or a sphere
  // on its vertical axis turned about that axis covers the same space, so the worlds keep it
  // where it is (and its pairs their answers) instead of re-placing it in both broadphases.
  if (same) return true;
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
  // The body's transform comes first, then the collider's pose within it. A body at (0, 2, 0)
  // without rotation and a collider at (1, 0, 0) give (1, 2, 0).
  return FromBt(c->body->rb->getWorldTransform() * ToBt(c->pose));
}

bool World::SetColliderLayer(ColliderId id, int layer) {
  Impl& w = *impl_;
  ColliderRec* c = w.colliders.Get(id);
  if (!c || layer < 0 || layer >= kLayerCount) return false;
  if (c->layer == layer) return true;
  c->layer = layer;
  int group = static_cast<int>(LayerBit(layer));
  int mask = static_cast<int>(w.LayerMask(layer));
  // Bullet takes group and mask when an object is added, so a new layer reaches it only by
  // removing the object and adding it again.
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

// A stale handle also reads as 0, which is a real layer; use IsValid to tell the two apart.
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
  // The checks form one chain, so only the first problem is reported, and nothing has been created
  // by then.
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
  // The body starts on a placeholder shape because it has no colliders yet. There is no motion
  // state either, so the start pose goes in through the construction info and is later read
  // straight from the rigid body.
  btRigidBody::btRigidBodyConstructionInfo info(d.mass, nullptr, &rec->placeholder,
                                                btVector3(0, 0, 0));
  info.m_startWorldTransform = ToBt(d.pose);
  rec->rb = std::make_unique<btRigidBody>(info);
  BodyRec* b = w.bodies.Add(std::move(rec));
  b->seq = w.nextSeq++;
  b->rb->setUserPointer(b);
  b->rb->setUserIndex(detail::kSimBody);
  w.RebuildBody(b);
  // Set after the rebuild, and multiplied by the factors because Bullet's velocity setters don't
  // apply them: with Y frozen, (3, 5, 0) becomes (3, 0, 0). A kinematic body's starting velocities
  // are ignored, since its motion comes from its pose changes.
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
  // A copy, not a reference: every part is converted with this one transform, and it doesn't
  // depend on the body any more.
  const btTransform bt = b->rb->getWorldTransform();
  for (ColliderRec* c : b->colliders) {
    // Its parts stay where they are, now static; their contacts went with the body.
    w.DropPairs(c, false, true);
    // The relative pose becomes a world pose: with the body at (0, 5, 0), a part at (0, -1, 0)
    // ends at (0, 4, 0). The body pointer is cleared before PlaceCollider and UpdateMembership, so
    // they treat the part as static.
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
  // Stopped now, so that the body is at rest when switched on again and doesn't resume its old
  // motion.
  if (!enabled) {
    b->rb->setLinearVelocity(btVector3(0, 0, 0));
    b->rb->setAngularVelocity(btVector3(0, 0, 0));
  }
  w.RebuildBody(b);
  // The colliders are brought to the body's current pose before the loop below lets them back into
  // the worlds.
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
  // Velocity doesn't carry over in either direction: a body turned dynamic starts from rest.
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
  // Both calls are needed. Bullet gives a body the world's gravity whenever it is added to the
  // world unless this flag is set, so the flag makes the choice last through a later re-adding,
  // while setGravity makes it take effect now.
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
  // Bullet stores gravity as a force worked out from the mass at the time of the call. Going from
  // 2 kg to 4 kg must raise it from 19.62 N to 39.24 N under default gravity, or the body would
  // fall at half the rate.
  if (b->settings.useGravity && !b->settings.kinematic) b->rb->setGravity(ToBt(w.gravity));
  return true;
}

// Only the setting is stored; Bullet isn't told. At drag 2 and a step of 0.02 s, the speed is
// divided by 1.04, so 10 m/s becomes about 9.62.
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
  // The new factors stop later pushes, but not motion already under way, so the velocity along
  // newly frozen axes is removed here. This has to follow UpdateMassProps, or the old factors
  // would be used.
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

// False means a stale handle or a non-finite vector. A push on a kinematic or switched-off body is
// a valid call without effect and returns true.
bool World::AddForce(BodyId id, Vec3 v, PushKind kind) {
  BodyRec* b = Body(*impl_, id);
  if (!b || !Finite(v)) return false;
  if (b->settings.kinematic || !b->settings.enabled) return true;  // nothing pushes these
  btRigidBody* rb = b->rb.get();
  btVector3 f = ToBt(v);
  switch (kind) {
    case PushKind::Force: rb->applyCentralForce(f); break;
    // Multiplying by the mass cancels Bullet's later division by it: 3 m/s² on 2 kg is applied as
    // 6 N, which again gives 3 m/s².
    case PushKind::Acceleration: rb->applyCentralForce(f * b->settings.mass); break;
    case PushKind::Impulse: rb->applyCentralImpulse(f); break;
    case PushKind::VelocityDelta:
      // Bullet applies the linear factor itself for forces and impulses but not in
      // setLinearVelocity, so the added part is masked here.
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
  // Builds the inertia tensor in world axes as R * D * transpose(R): turn into the body's axes,
  // scale by the inertia, turn back. D comes from inverting Bullet's stored inverses, and an
  // inverse of 0 stays 0 instead of dividing by zero, so no torque results about that axis.
  auto worldInertia = [&] {
    const btMatrix3x3& r = rb->getWorldTransform().getBasis();
    btVector3 inv = rb->getInvInertiaDiagLocal();
    btVector3 diag(inv.x() > 0 ? 1 / inv.x() : 0, inv.y() > 0 ? 1 / inv.y() : 0,
                   inv.z() > 0 ? 1 / inv.z() : 0);
    return r.scaled(diag) * r.transpose();
  };
  switch (kind) {
    case PushKind::Force: rb->applyTorque(t); break;
    // An angular acceleration becomes the torque that produces it: with an inertia of 2 kg·m²
    // about the axis, 3 rad/s² needs 6 N·m. The full tensor is used because a turned, uneven body
    // needs a torque that isn't parallel to the acceleration.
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
  // A kinematic body's velocity is derived from its pose changes, so the call succeeds but changes
  // nothing.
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
  // Refreshes the bounds at once, so the simulation doesn't go on looking for the body at its old
  // place. The attached colliders are then moved too, which lets queries see the new pose without
  // a step.
  if (b->inSim) w.sim->updateSingleAabb(rb);
  w.SyncBodyColliders(b);
  return true;
}

Pose World::BodyPose(BodyId id) const {
  const BodyRec* b = impl_->bodies.Get(id);
  return b ? FromBt(b->rb->getWorldTransform()) : Pose{};
}

// A stale handle gives 0, which is also the default user value, so an owner that needs to tell
// them apart should not use 0 for a real component.
uint64_t World::BodyUser(BodyId id) const {
  const BodyRec* b = impl_->bodies.Get(id);
  return b ? b->settings.user : 0;
}
}  // namespace sk::phys
