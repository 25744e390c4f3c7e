// Scene objects and components.
//
// A scene object has a name, a tag, a physics layer, an active flag, a place in the tree
// (parent and children), a transform and components. The world owns every object; game code
// holds raw pointers only for the length of a call and weak handles (Ref) across frames.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/ref.h"
#include "platform/core/routine.h"

namespace sk {

class World;
class Component;
class ColliderComponent;  // platform/physics
struct ContactInfo;   // platform/physics

// A named call to an object: an animation event, or a button's click wired in content. The
// object's components answer the names they know.
struct Message {
  std::string_view name;
  int intArg = 0;
  float floatArg = 0;
  std::string_view stringArg;
};

// The operations a component class offers by name: what a button's click, an animation event or
// a message may name. Each class lists its own in `static void DescribeMethods(Methods&)`, beside
// its `Describe` of fields; a class without one offers its base's. A scene that names a method
// nothing on the target offers fails to load, so a misspelt name is found when it is written.
class Methods {
 public:
  struct Entry {
    std::function<void(Component&, const Message&)> call;
    // False for an operation that lets the call go on: an animation event then still reaches
    // the object's parents, and a click is not counted as answered.
    bool answers = true;
  };
  template <class Owner, class R>
  Methods& operator()(std::string name, R (Owner::*fn)()) {
    return Put(std::move(name), [fn](Component& c, const Message&) { (static_cast<Owner&>(c).*fn)(); });
  }
  // The message's number argument ("#path:Method:3", an event's int).
  template <class Owner, class R>
  Methods& operator()(std::string name, R (Owner::*fn)(int)) {
    return Put(std::move(name), [fn](Component& c, const Message& m) { (static_cast<Owner&>(c).*fn)(m.intArg); });
  }
  // The event's float argument.
  template <class Owner, class R>
  Methods& operator()(std::string name, R (Owner::*fn)(float)) {
    return Put(std::move(name), [fn](Component& c, const Message& m) { (static_cast<Owner&>(c).*fn)(m.floatArg); });
  }
  template <class Owner, class R>
  Methods& PassOn(std::string name, R (Owner::*fn)()) {
    operator()(name, fn);
    entries_[name].answers = false;
    return *this;
  }
  const Entry* Find(std::string_view name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
  }

 private:
  Methods& Put(std::string name, std::function<void(Component&, const Message&)> call) {
    entries_[std::move(name)] = Entry{std::move(call), true};
    return *this;
  }
  std::map<std::string, Entry, std::less<>> entries_;
};

class SceneObject {
 public:
  SceneObject(World& world, std::string name);
  ~SceneObject();
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;

  World& world() const { return *world_; }
  LifeToken* lifeToken() const { return life_.token(); }
  uint64_t serial() const { return serial_; }

  const std::string& name() const { return name_; }
  void SetName(std::string n) { name_ = std::move(n); }
  const std::string& tag() const { return tag_; }
  void SetTag(std::string t) { tag_ = std::move(t); }
  bool CompareTag(std::string_view t) const { return tag_ == t; }
  int layer() const { return layer_; }
  void SetLayer(int l);

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool on);
  // Marked for destruction at the end of this frame.
  bool destroyed() const { return destroyed_; }

  // --- tree ---
  SceneObject* parent() const { return parent_; }
  const std::vector<SceneObject*>& children() const { return children_; }
  int childCount() const { return static_cast<int>(children_.size()); }
  SceneObject* GetChild(int i) const { return children_.at(static_cast<size_t>(i)); }
  // Child by name path ("Body/Head"); nullptr if absent.
  SceneObject* Find(std::string_view path) const;
  // keepWorld: keep the world pose (as when an object is re-parented in an editor).
  void SetParent(SceneObject* p, bool keepWorld = true);
  SceneObject* Root();

  // --- transform (local values relative to the parent) ---
  Vec3 localPosition() const { return localPosition_; }
  Quat localRotation() const { return localRotation_; }
  Vec3 localScale() const { return localScale_; }
  void SetLocalPosition(Vec3 p) {
    localPosition_ = p;
    Invalidate(kWorldPos, kWorldPos);
  }
  void SetLocalRotation(Quat q) {
    localRotation_ = q.Normalized();
    Invalidate(kWorldRot, kWorldPos | kWorldRot);
  }
  void SetLocalScale(Vec3 s) {
    localScale_ = s;
    Invalidate(0, kWorldPos);
  }
  void SetLocalEuler(Vec3 e) { SetLocalRotation(Quat::Euler(e)); }
  Vec3 localEuler() const { return localRotation_.EulerAngles(); }

  Vec3 position() const;
  Quat rotation() const;
  Vec3 lossyScale() const;
  void SetPosition(Vec3 p);
  void SetRotation(Quat q);
  void SetPositionAndRotation(Vec3 p, Quat q);
  Vec3 euler() const { return rotation().EulerAngles(); }
  void SetEuler(Vec3 e) { SetRotation(Quat::Euler(e)); }

  // Changes whenever the world position or rotation may have changed since they were last
  // read; stays the same while they stay. Lets a follower skip the comparison of poses.
  uint64_t poseVersion() const { return poseVersion_; }

  Vec3 forward() const { return rotation() * Vec3::Forward(); }
  Vec3 right() const { return rotation() * Vec3::Right(); }
  Vec3 up() const { return rotation() * Vec3::Up(); }
  void LookAt(Vec3 target, Vec3 worldUp = Vec3::Up());
  void Rotate(Vec3 eulerDegrees, bool worldSpace = false);
  void Translate(Vec3 d, bool worldSpace = false);
  Vec3 TransformPoint(Vec3 local) const;
  Vec3 InverseTransformPoint(Vec3 world) const;
  Vec3 TransformDirection(Vec3 local) const { return rotation() * local; }
  Vec3 InverseTransformDirection(Vec3 world) const { return rotation().Inverse() * world; }

  // --- components ---
  template <class T>
  T* Get() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  void GetAll(std::vector<T*>& out) const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
  }
  template <class T>
  T* GetInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (T* t = Get<T>()) return t;
    for (auto* ch : children_)
      if (T* t = ch->GetInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  void GetAllInChildren(std::vector<T*>& out, bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy_) return;
    GetAll<T>(out);
    for (auto* ch : children_) ch->GetAllInChildren<T>(out, includeInactive);
  }
  template <class T>
  T* GetInParent() const {
    for (const SceneObject* o = this; o; o = o->parent_)
      if (T* t = o->Get<T>()) return t;
    return nullptr;
  }
  // Delivers a message to every active, enabled component; true when one answered.
  bool SendMessage(const Message& m);
  // Whether a component of this object, active or not, offers the method `name`.
  bool Offers(std::string_view name) const;
  // Adds a component; its on-creation step runs at once when the object is active.
  template <class T, class... A>
  T* Add(A&&... args);
  // Adds without running on-creation (the loader runs it once the whole tree exists).
  Component* AddComponent(std::unique_ptr<Component> c, bool runCreate);
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

 private:
  friend class World;
  friend class Component;
  friend struct ObjectBuilder;
  // World position and rotation are kept once worked out, until a local value of this object
  // or of an ancestor changes, or the object moves to another parent. They are worked out
  // exactly as without the cache (the parent chain, composed in the same order), so cached and
  // fresh values are the same floats. Rule that lets a change stop early: an object holds a
  // cached value only while its parent holds the same kind of value.
  enum : uint8_t { kWorldPos = 1, kWorldRot = 2 };
  // A version bump goes with every own change and every cached value dropped: an object whose
  // cache is empty was bumped when it was emptied, and nothing was read from it since.
  void Invalidate(uint8_t self, uint8_t below) {
    uint8_t had = cached_;
    if (self) ++poseVersion_;
    cached_ = static_cast<uint8_t>(had & ~self);
    if (had & below)
      for (auto* ch : children_) ch->InvalidateTree(below);
  }
  void InvalidateTree(uint8_t kinds);
  void RefreshActive(bool parentActive);
  void RemoveComponent(Component* c);

  World* world_;
  LifeOwner life_;
  uint64_t serial_ = 0;
  std::string name_;
  std::string tag_;
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool destroyed_ = false;
  bool surviveLoads_ = false;
  SceneObject* parent_ = nullptr;
  std::vector<SceneObject*> children_;
  Vec3 localPosition_;
  Quat localRotation_;
  Vec3 localScale_ = Vec3::One();
  mutable Vec3 worldPos_;
  mutable Quat worldRot_;
  mutable uint8_t cached_ = 0;  // kWorldPos | kWorldRot
  uint64_t poseVersion_ = 1;
  std::vector<std::unique_ptr<Component>> components_;
};

// Base of every behaviour attached to a scene object. The world calls the hooks below; see
// World::Tick for their order within a frame.
class Component {
 public:
  Component() = default;
  virtual ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  SceneObject& object() const { return *object_; }
  World& world() const { return object_->world(); }
  LifeToken* lifeToken() const { return life_.token(); }

  bool enabled() const { return enabled_; }
  // A disabled component gets no frame, step or late callbacks; its routines go on.
  void SetEnabled(bool on);
  bool IsActiveAndEnabled() const {
    return enabled_ && object_ && object_->activeInHierarchy() && !destroyed_;
  }
  bool destroyed() const { return destroyed_; }
  bool started() const { return started_; }

  template <class T>
  T* Get() const { return object_->Get<T>(); }

  // --- lifecycle: the world calls these ---
  // When the object is made (or the component added), before anything else runs on it.
  virtual void OnCreate() {}
  // Each time the component becomes active and enabled (also right after OnCreate).
  virtual void OnEnabled() {}
  // Once, before the component's first frame.
  virtual void OnBegin() {}
  // Every frame.
  virtual void OnFrame() {}
  // Every physics step (0.02 s of game time), before the physics world steps.
  virtual void OnStep() {}
  // Every frame after animation (camera follow, markers that face the camera).
  virtual void OnLateFrame() {}
  virtual void OnDisabled() {}
  // Once, when the component or its object is destroyed.
  virtual void OnDestroyed() {}
  virtual void OnPause(bool /*paused*/) {}

  // --- contacts: the physics layer calls these after a step, for colliders on this object
  // or attached to this object's rigid body. The receiver may disable or destroy colliders
  // and objects inside them. ---
  virtual void OnTriggerBegin(ColliderComponent& /*other*/) {}
  virtual void OnTriggerStay(ColliderComponent& /*other*/) {}
  virtual void OnTriggerEnd(ColliderComponent& /*other*/) {}
  virtual void OnContactBegin(const ContactInfo& /*c*/) {}

  // --- messages: animation events (during the animation phase) and buttons wired in
  // content. Returns true when the name is one this component answers. ---
  // The registered methods (DescribeMethods) answer their names; this hook is for a component
  // that answers any name (a recorder in a test). Content can name only registered methods.
  virtual bool OnMessage(const Message& /*m*/) { return false; }
  // The methods this component's class registered; null when it has none.
  const Methods* methods() const { return methods_; }
  // What is wrong with the wiring this component names (a click's target and method), checked
  // when its scene or template is built, with every object of it in place; empty when sound.
  virtual void CheckWiring(std::vector<std::string>& /*problems*/) const {}
  virtual void OnIkPass(int /*layer*/) {}

  // --- routines ---
  RoutineId StartRoutine(Routine r);
  void StopRoutine(RoutineId id);
  void StopAllRoutines();

 private:
  friend class SceneObject;
  friend class World;
  friend class ComponentRegistry;

  // The frame loop calls a hook only on components whose class replaces it: most components
  // have no step or late work, and walking them all three times a frame costs more than the
  // calls themselves. A type known where the component is made (Add<T>, the registry) tells
  // which hooks it replaces; one handed over as a plain Component gets all of them.
  enum : uint8_t { kStepHook = 1, kFrameHook = 2, kLateHook = 4, kAllHooks = 7 };
  template <class T>
  static void NoteHooks(Component& c) {
    // &T::OnStep names the class that last replaced the hook; one that cannot be named from
    // here (private, or an overload set) counts as replaced.
    uint8_t m = kAllHooks;
    if constexpr (requires { requires std::is_same_v<decltype(&T::OnStep), void (Component::*)()>; })
      m &= ~kStepHook;
    if constexpr (requires { requires std::is_same_v<decltype(&T::OnFrame), void (Component::*)()>; })
      m &= ~kFrameHook;
    if constexpr (requires {
                    requires std::is_same_v<decltype(&T::OnLateFrame), void (Component::*)()>;
                  })
      m &= ~kLateHook;
    c.hooks_ = m;
    c.methods_ = MethodsOf<T>();
  }
  template <class T>
  static const Methods* MethodsOf() {
    if constexpr (requires(Methods& m) { T::DescribeMethods(m); }) {
      static const Methods table = [] {
        Methods m;
        T::DescribeMethods(m);
        return m;
      }();
      return &table;
    } else {
      return nullptr;
    }
  }

  SceneObject* object_ = nullptr;
  LifeOwner life_;
  bool enabled_ = true;
  bool created_ = false;
  bool started_ = false;
  bool destroyed_ = false;
  bool enabledNotified_ = false;  // OnEnabled sent without a matching OnDisabled
  bool destroyedNotified_ = false;
  bool queuedStart_ = false;
  uint8_t hooks_ = kAllHooks;
  const Methods* methods_ = nullptr;
  uint64_t order_ = 0;  // when it joined the world's lists, which are kept in this order
};

template <class T, class... A>
T* SceneObject::Add(A&&... args) {
  auto c = std::make_unique<T>(std::forward<A>(args)...);
  Component::NoteHooks<T>(*c);
  T* raw = c.get();
  AddComponent(std::move(c), true);
  return raw;
}

using ObjRef = Ref<SceneObject>;

}  // namespace sk
