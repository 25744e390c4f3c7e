// The physics service: colliders, rigid bodies, character capsules, queries and contact events,
// all behind typed handles. It knows nothing of scene objects; the owner (the component glue in
// platform/core) keeps an opaque `user` value on every collider and body to find its component
// again, copies body poses back to transforms after each step, and moves static and kinematic
// things itself. README.md beside this file is the contract for events and handles.
//
// Units: metres, seconds, kilograms, degrees for angles given by the owner. Y is up.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/core/math.h"

namespace sk::phys {

constexpr int kLayerCount = 32;
constexpr uint32_t kAllLayers = 0xFFFFFFFFu;
constexpr uint32_t LayerBit(int layer) { return 1u << layer; }  // layer 0..kLayerCount-1

// A handle names one object of one world. The generation changes each time a slot is reused, so
// a handle kept past its object's removal is recognised as stale: calls with it do nothing and
// report false (or a default value) instead of touching whatever took the slot.
template <class Tag>
struct Handle {
  uint32_t index = 0;
  uint32_t generation = 0;  // 0 only in the null handle
  constexpr bool IsNull() const { return generation == 0; }
  explicit constexpr operator bool() const { return generation != 0; }
  constexpr bool operator==(const Handle&) const = default;
};
using ColliderId = Handle<struct ColliderTag>;
using BodyId = Handle<struct BodyTag>;
using CharacterId = Handle<struct CharacterTag>;

struct Pose {
  Vec3 position;
  Quat rotation;
};

enum class Shape : uint8_t { Box, Sphere, Capsule, Mesh };

struct ColliderDesc {
  Shape shape = Shape::Box;
  Vec3 halfExtents{0.5f, 0.5f, 0.5f};  // box, metres
  float radius = 0.5f;                 // sphere and capsule, metres
  float height = 2.0f;                 // capsule: end to end, caps included, along local Y, metres
  std::vector<Vec3> vertices;          // mesh: local space; meshes are static only
  std::vector<uint32_t> indices;       // mesh: three per triangle
  Vec3 center;                         // shape offset from the pose, in the pose's axes
  // World pose of a static collider; pose relative to the body's pose when `body` is set.
  Pose pose;
  BodyId body;  // null: static (the owner moves it with SetColliderPose)
  bool trigger = false;
  bool enabled = true;
  int layer = 0;  // 0..31
  uint64_t user = 0;

  static ColliderDesc Box(Vec3 halfExtents);
  static ColliderDesc Sphere(float radius);
  static ColliderDesc Capsule(float radius, float height);
  static ColliderDesc Mesh(std::vector<Vec3> vertices, std::vector<uint32_t> indices);
};

// Axes a rigid body may not move along or turn about (world axes).
enum Freeze : uint8_t {
  kFreezeNone = 0,
  kFreezePosX = 1,
  kFreezePosY = 2,
  kFreezePosZ = 4,
  kFreezeRotX = 8,
  kFreezeRotY = 16,
  kFreezeRotZ = 32,
  kFreezePosition = kFreezePosX | kFreezePosY | kFreezePosZ,
  kFreezeRotation = kFreezeRotX | kFreezeRotY | kFreezeRotZ,
  kFreezeAll = kFreezePosition | kFreezeRotation,
};

struct BodyDesc {
  Pose pose;                  // the body's origin is its centre of mass
  float mass = 1.0f;          // kg, > 0
  bool kinematic = false;     // moved only by SetBodyPose; pushes dynamic bodies, is never pushed
  bool useGravity = true;
  bool continuous = false;    // swept motion, so a small fast body cannot pass through a wall
                              // (not in effect yet: see the README's known faults)
  float linearDrag = 0.0f;    // 1/s: velocity is divided by (1 + drag * dt) every step
  float angularDrag = 0.05f;  // 1/s, the same for spin
  uint8_t freeze = kFreezeNone;
  Vec3 linearVelocity;        // m/s
  Vec3 angularVelocity;       // rad/s
  bool enabled = true;
  uint64_t user = 0;
};

// How AddForce and AddTorque read their vector.
enum class PushKind : uint8_t {
  Force,          // N (N·m), acts over the next step: velocity changes by v * dt / mass
  Acceleration,   // m/s² (rad/s²), acts over the next step regardless of mass
  Impulse,        // N·s, changes velocity at once by v / mass
  VelocityDelta,  // m/s (rad/s), added to the velocity at once regardless of mass
};

struct CharacterDesc {
  Vec3 position;              // the owner's position; the capsule's centre is position + center
  float radius = 0.5f;        // metres
  float height = 2.0f;        // end to end, caps included, metres
  Vec3 center;                // offset of the capsule centre from position
  float stepOffset = 0.3f;    // metres: ledges up to this height are climbed while walking
  float slopeLimit = 45.0f;   // degrees: steeper ground is a wall
  float skinWidth = 0.02f;    // metres of gap the capsule keeps to what it touches
  int layer = 0;
  bool enabled = true;
  uint64_t user = 0;          // the user value of the capsule's collider
};

// What a Move touched.
enum MoveFlags : uint8_t {
  kTouchNone = 0,
  kTouchBelow = 1,
  kTouchSides = 2,
  kTouchAbove = 4,
};

enum class EventKind : uint8_t {
  TriggerEnter,
  TriggerStay,
  TriggerExit,
  CollisionEnter,
  CollisionStay,
  CollisionExit,
};

// One event of the last step. It is self-contained (it carries the user values), so it can be
// handled after either collider has been removed.
struct Event {
  EventKind kind = EventKind::TriggerEnter;
  // Trigger events: `a` is the trigger (the earlier-created one when both are triggers).
  // Collision events: `a` is the earlier-created collider.
  ColliderId a, b;
  uint64_t userA = 0, userB = 0;
  BodyId bodyA, bodyB;  // the bodies the colliders belong to; null when static
  uint64_t bodyUserA = 0, bodyUserB = 0;
  // Collision enter and stay only; zero otherwise. The deepest contact of the pair.
  Vec3 pointOnA, pointOnB;  // world points on each surface
  Vec3 normal;              // unit, from b towards a (negate it for b's point of view)
  Vec3 relativeVelocity;    // a's velocity minus b's at the contact, m/s
  float separation = 0;     // metres, negative when the shapes overlap
};

struct QueryFilter {
  uint32_t layerMask = kAllLayers;
  bool hitTriggers = false;
};

struct RayHit {
  Vec3 point;
  Vec3 normal;  // unit, facing the ray's origin
  float distance = 0;
  ColliderId collider;
  uint64_t user = 0;
  BodyId body;
};

struct WorldStats {
  int colliders = 0, bodies = 0, characters = 0;
  int triggerPairs = 0;    // overlapping pairs involving a trigger after the last step
  int contactPairs = 0;    // touching solid pairs after the last step
  int narrowphaseTests = 0;  // trigger pairs tested exactly in the last step (the rest were reused)
};

class World {
 public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // ---- Simulation --------------------------------------------------------------------------
  void SetGravity(Vec3 g);  // default (0, -9.81, 0)
  Vec3 Gravity() const;
  // Advances dynamic bodies by dt seconds of game time, then finds overlaps and contacts at the
  // new poses and fills Events(). A non-positive or non-finite dt does nothing but clear them.
  void Step(float dt);
  // Events of the last Step in a fixed order (see README.md). Valid until the next Step; removing
  // or switching off colliders while reading them is safe.
  std::span<const Event> Events() const;
  WorldStats Stats() const;

  // ---- Layer matrix --------------------------------------------------------------------------
  // Whether colliders on layers a and b touch and overlap at all (contacts, triggers, the
  // character's sweeps). Everything collides at first. Queries use only their own layer mask.
  void SetLayersCollide(int a, int b, bool collide);
  bool LayersCollide(int a, int b) const;

  // ---- Colliders ---------------------------------------------------------------------------
  // Empty when the description is sound, else what is wrong with it.
  static std::string Validate(const ColliderDesc& desc);
  // A null handle when the description is not sound (the reason goes to *error when given).
  ColliderId CreateCollider(const ColliderDesc& desc, std::string* error = nullptr);
  // Its overlaps and contacts end without exit events.
  bool RemoveCollider(ColliderId id);
  bool IsValid(ColliderId id) const;
  // Switching off drops the collider's overlaps and contacts without exit events; switching on
  // again reports enter at the next step for whatever is still there.
  bool SetColliderEnabled(ColliderId id, bool enabled);
  bool IsColliderEnabled(ColliderId id) const;
  // World pose for a static collider, pose relative to its body for an attached one.
  bool SetColliderPose(ColliderId id, const Pose& pose);
  Pose ColliderPose(ColliderId id) const;       // as given to SetColliderPose
  Pose ColliderWorldPose(ColliderId id) const;  // of the pose, not the shape's centre
  bool SetColliderLayer(ColliderId id, int layer);
  int ColliderLayer(ColliderId id) const;
  bool IsTrigger(ColliderId id) const;
  uint64_t ColliderUser(ColliderId id) const;
  BodyId ColliderBody(ColliderId id) const;

  // ---- Rigid bodies ------------------------------------------------------------------------
  BodyId CreateBody(const BodyDesc& desc, std::string* error = nullptr);
  // Its colliders stay, as static colliders at their current world pose; their contacts end
  // without exit events.
  bool RemoveBody(BodyId id);
  bool IsValid(BodyId id) const;
  // A switched-off body stops and its colliders leave the world (no exit events).
  bool SetBodyEnabled(BodyId id, bool enabled);
  bool SetKinematic(BodyId id, bool kinematic);
  bool IsKinematic(BodyId id) const;
  bool SetUseGravity(BodyId id, bool use);
  bool SetMass(BodyId id, float mass);
  bool SetLinearDrag(BodyId id, float drag);
  bool SetAngularDrag(BodyId id, float drag);
  bool SetFreeze(BodyId id, uint8_t freeze);
  bool SetContinuous(BodyId id, bool continuous);
  bool AddForce(BodyId id, Vec3 v, PushKind kind = PushKind::Force);
  bool AddTorque(BodyId id, Vec3 v, PushKind kind = PushKind::Force);  // world axes
  bool SetLinearVelocity(BodyId id, Vec3 v);
  Vec3 LinearVelocity(BodyId id) const;
  bool SetAngularVelocity(BodyId id, Vec3 v);
  Vec3 AngularVelocity(BodyId id) const;
  // Teleports a dynamic body (velocity kept). For a kinematic body this is how it moves: the
  // step treats the change since the last step as its velocity when it pushes others.
  bool SetBodyPose(BodyId id, const Pose& pose);
  Pose BodyPose(BodyId id) const;
  uint64_t BodyUser(BodyId id) const;

  // ---- Character capsules ------------------------------------------------------------------
  CharacterId CreateCharacter(const CharacterDesc& desc, std::string* error = nullptr);
  bool RemoveCharacter(CharacterId id);  // removes its collider too
  bool IsValid(CharacterId id) const;
  // The capsule's collider: switch it off and on, change its layer, find it in events.
  ColliderId CharacterCollider(CharacterId id) const;
  // Moves by `displacement` with collide-and-slide against solid colliders whose layer collides
  // with the capsule's (triggers and dynamic bodies never block it), climbing ledges up to the
  // step offset while grounded and refusing ground steeper than the slope limit. Returns what it
  // touched. A switched-off capsule does not move.
  uint8_t Move(CharacterId id, Vec3 displacement);
  // Touched below in the last Move; a purely sideways Move that touched nothing below keeps
  // the answer of the one before (it has no way to tell), so gravity moves keep it current.
  bool IsGrounded(CharacterId id) const;
  uint8_t LastMoveFlags(CharacterId id) const;
  // Teleport, no collision; IsGrounded keeps its answer until the next move decides it.
  bool SetCharacterPosition(CharacterId id, Vec3 position);
  Vec3 CharacterPosition(CharacterId id) const;
  bool SetStepOffset(CharacterId id, float metres);
  bool SetSlopeLimit(CharacterId id, float degrees);

  // ---- Queries (see the current poses; no step needed) ------------------------------------
  // `direction` need not be unit length. Rays starting inside a collider do not hit it.
  std::optional<RayHit> Raycast(Vec3 origin, Vec3 direction, float maxDistance,
                                QueryFilter filter = {}) const;
  // Every collider along the ray once (its nearest hit), nearest first.
  std::vector<RayHit> RaycastAll(Vec3 origin, Vec3 direction, float maxDistance,
                                 QueryFilter filter = {}) const;
  std::optional<RayHit> Linecast(Vec3 from, Vec3 to, QueryFilter filter = {}) const;
  bool CheckSphere(Vec3 center, float radius, QueryFilter filter = {}) const;
  // Colliders whose shape overlaps the sphere, in creation order (stable from run to run).
  std::vector<ColliderId> OverlapSphere(Vec3 center, float radius, QueryFilter filter = {}) const;
  // First collider a moving sphere touches. Colliders the sphere already overlaps at the start
  // are reported at distance 0 only if the motion goes deeper into them.
  std::optional<RayHit> SphereCast(Vec3 origin, float radius, Vec3 direction, float maxDistance,
                                   QueryFilter filter = {}) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace sk::phys
