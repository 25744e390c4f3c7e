// Physics for scene objects: collider, rigid-body and capsule-mover components on top of the
// physics world, and the queries the game asks.
//
// Each fixed step (World::Tick phase 1) the scene pushes the poses of static and kinematic
// colliders whose objects moved, steps the world, copies dynamic bodies back to their objects,
// then delivers the step's events:
//   - trigger enter / stay / exit to the components of both colliders' objects (and of the
//     objects holding their rigid bodies), each told the other collider;
//   - contacts (begin) likewise, with the point and the normal facing the receiver.
// Receivers may switch colliders off, destroy objects or make new ones inside a callback; a
// collider destroyed or switched off during delivery receives nothing more of that step.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/content.h"
#include "platform/core/world.h"

namespace sk {
namespace phys {
class World;
struct Event;
}

class BodyComponent;
class CapsuleMover;
class PhysicsScene;

struct ContactInfo {
  ColliderComponent* other = nullptr;
  Vec3 point;             // on the receiver's surface
  Vec3 normal;            // unit, pointing from the other collider towards the receiver
  Vec3 relativeVelocity;  // the receiver's velocity minus the other's at the contact, m/s
};

struct PhysicsHit {
  Vec3 point;
  Vec3 normal;
  float distance = 0;
  ColliderComponent* collider = nullptr;
};

// Base of every collider component. The collider follows its object's world pose; its layer
// is the object's layer. A new collider enters the physics world at the next physics step (or
// the next query), with the fields as they are then.
class ColliderComponent : public Component {
 public:
  Vec3 center;  // shape offset in the object's axes, metres
  bool isTrigger = false;

  void OnCreate() override;
  void OnEnabled() override;
  void OnDisabled() override;
  void OnDestroyed() override;

  BodyComponent* attachedBody() const { return body_.get(); }
  uint64_t key() const { return key_; }
  // Re-reads the object's pose now (after a teleport within a frame).
  void SyncPose();

 protected:
  friend class PhysicsScene;
  void SyncPose(PhysicsScene& ps);
  virtual bool Describe3D(struct ColliderShape& shape) const = 0;
  void Acquire();
  void Release();
  uint32_t handleIndex_ = 0, handleGen_ = 0;
  uint64_t key_ = 0;
  Ref<BodyComponent> body_;
  Vec3 lastPos_;
  Quat lastRot_;
  uint64_t syncedVersion_ = 0;  // the object's pose version when its pose was last compared
  int lastLayer_ = -1;
  bool acquired_ = false;
  CapsuleMover* mover_ = nullptr;  // this, when it is a capsule mover
};

struct ColliderShape;

class BoxVolume : public ColliderComponent {
 public:
  Vec3 size = Vec3::One();  // metres, before the object's scale
  static void Describe(Fields<BoxVolume>& f);

 protected:
  bool Describe3D(ColliderShape& s) const override;
};

class SphereVolume : public ColliderComponent {
 public:
  float radius = 0.5f;
  static void Describe(Fields<SphereVolume>& f);

 protected:
  bool Describe3D(ColliderShape& s) const override;
};

class CapsuleVolume : public ColliderComponent {
 public:
  float radius = 0.5f;
  float height = 2;  // end to end, along the object's Y
  static void Describe(Fields<CapsuleVolume>& f);

 protected:
  bool Describe3D(ColliderShape& s) const override;
};

// Static triangle geometry; vertices in the object's space.
class MeshVolume : public ColliderComponent {
 public:
  std::vector<Vec3> vertices;
  std::vector<int> indices;
  static void Describe(Fields<MeshVolume>& f);

 protected:
  bool Describe3D(ColliderShape& s) const override;
};

// A rigid body on an object; colliders on the object and its children move with it.
class BodyComponent : public Component {
 public:
  float mass = 1;  // kg
  bool isKinematic = false;
  bool useGravity = true;
  float drag = 0;         // 1/s
  float angularDrag = 0.05f;
  int freeze = 0;         // bits: 1,2,4 position x,y,z; 8,16,32 rotation x,y,z
  bool continuous = false;
  static void Describe(Fields<BodyComponent>& f);

  void OnCreate() override;
  void OnEnabled() override;
  void OnDisabled() override;
  void OnDestroyed() override;

  enum class ForceMode { Force, Acceleration, Impulse, VelocityChange };
  void AddForce(Vec3 v, ForceMode mode = ForceMode::Force);
  void AddTorque(Vec3 v, ForceMode mode = ForceMode::Force);
  Vec3 velocity() const;
  void SetVelocity(Vec3 v);
  Vec3 angularVelocity() const;
  void SetAngularVelocity(Vec3 v);
  void SetKinematic(bool k);
  void SetUseGravity(bool g);
  void SetFreeze(int bits);
  // Moves the body (and its object) at once.
  void Teleport(Vec3 pos, Quat rot);

 private:
  friend class PhysicsScene;
  friend class ColliderComponent;
  void Acquire();
  uint32_t handleIndex_ = 0, handleGen_ = 0;
  bool acquired_ = false;
  Vec3 lastPos_;
  Quat lastRot_;
};

// The capsule a walking fighter moves with: collide-and-slide, step offset and slope limit.
class CapsuleMover : public ColliderComponent {
 public:
  float radius = 0.4f;
  float height = 1.8f;
  float stepOffset = 0.35f;  // metres
  float slopeLimit = 50;     // degrees
  float skinWidth = 0.02f;
  static void Describe(Fields<CapsuleMover>& f);

  // Moves by a displacement and the object with it. Returns the touch flags (1 below,
  // 2 sides, 4 above).
  uint8_t Move(Vec3 displacement);
  bool isGrounded() const { return grounded_; }
  uint8_t collisionFlags() const { return flags_; }
  // Puts the capsule (and object) at a point without collision.
  void Teleport(Vec3 pos);

 protected:
  bool Describe3D(ColliderShape& s) const override;

 private:
  friend class PhysicsScene;
  friend class ColliderComponent;
  uint32_t charIndex_ = 0, charGen_ = 0;
  bool grounded_ = false;
  uint8_t flags_ = 0;
};

class PhysicsScene : public Service {
 public:
  PhysicsScene(World& world);
  ~PhysicsScene() override;

  void FixedStep(float dt) override;
  void SceneUnloading() override;

  void IgnoreLayerCollision(int a, int b, bool ignore);
  std::optional<PhysicsHit> Raycast(Vec3 origin, Vec3 dir, float maxDistance, uint32_t mask = ~0u,
                                    bool hitTriggers = false) const;
  std::vector<PhysicsHit> RaycastAll(Vec3 origin, Vec3 dir, float maxDistance, uint32_t mask = ~0u,
                                     bool hitTriggers = false) const;
  std::optional<PhysicsHit> Linecast(Vec3 from, Vec3 to, uint32_t mask = ~0u, bool hitTriggers = false) const;
  bool CheckSphere(Vec3 c, float r, uint32_t mask = ~0u, bool hitTriggers = false) const;
  std::vector<ColliderComponent*> OverlapSphere(Vec3 c, float r, uint32_t mask = ~0u,
                                                bool hitTriggers = true) const;
  std::optional<PhysicsHit> SphereCast(Vec3 origin, float radius, Vec3 dir, float maxDistance,
                                       uint32_t mask = ~0u, bool hitTriggers = false) const;

  phys::World& raw() { return *world_; }
  // Triangles of the static solid geometry (for the navigation mesh and pictures).
  void StaticTriangles(std::vector<Vec3>& verts, std::vector<int>& indices, uint32_t mask = ~0u) const;

  // The component of a physics user key (nullptr when gone).
  ColliderComponent* FindCollider(uint64_t key) const;

 private:
  friend class ColliderComponent;
  friend class BodyComponent;
  friend class CapsuleMover;
  uint64_t Register(ColliderComponent* c);
  void AcquirePending();
  std::vector<Ref<ColliderComponent>> pending_;
  void Unregister(uint64_t key);
  World& sceneWorld_;
  std::unique_ptr<phys::World> world_;
  uint64_t nextKey_ = 1;
  std::map<uint64_t, Ref<ColliderComponent>> colliders_;
  std::vector<Ref<BodyComponent>> bodies_;
  std::vector<phys::Event> eventScratch_;  // the step's events while they are delivered
  std::vector<Ref<ColliderComponent>> statics_;
};

void RegisterPhysicsComponents(ComponentRegistry& r);

}  // namespace sk
