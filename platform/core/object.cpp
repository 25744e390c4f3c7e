/*
 * Keeps a tree of objects whose local transforms are the stored truth; world poses are worked out
 * through the parent chain on demand, and position and rotation are cached. World-space setters
 * convert into the parent's space, store the local value and drop the caches that depended on it.
 * Activity flows down the same tree: RefreshActive combines the parent's state with the object's
 * own flag and sends components their create, enable and disable hooks. AddComponent and
 * SetEnabled share the flags created_ and enabledNotified_ with it, so whichever path comes first
 * sends a hook and the others skip it.
 */
#include "platform/core/object.h"

#include <algorithm>
#include <cmath>

#include "platform/core/world.h"

namespace sk {

SceneObject::SceneObject(World& world, std::string name) : world_(&world), name_(std::move(name)) {}

SceneObject::~SceneObject() {
  // Components die with their object; their handles test false from here on.
  for (auto& c : components_) c->life_.Kill();
}

void SceneObject::SetLayer(int l) { layer_ = std::clamp(l, 0, 31); }

// Under an inactive parent this only records the flag; the hooks go out once the parent becomes
// active. A root counts as having an active parent.
void SceneObject::SetActive(bool on) {
  if (activeSelf_ == on) return;
  activeSelf_ = on;
  RefreshActive(parent_ ? parent_->activeInHierarchy_ : true);
}

void SceneObject::RefreshActive(bool parentActive) {
  bool now = parentActive && activeSelf_;
  if (now != activeInHierarchy_) {
    activeInHierarchy_ = now;
    if (now) {
      // Indexing, with the size read again each pass, lets a hook add components: growth of the
      // vector would invalidate an iterator, while c points at the component itself.
      for (size_t i = 0; i < components_.size(); ++i) {
        Component* c = components_[i].get();
        if (!c->created_) {
          // Set before the call, so a hook that leads back here cannot run OnCreate twice.
          c->created_ = true;
          c->OnCreate();
        }
        if (c->enabled_ && !c->enabledNotified_ && !c->destroyed_) {
          c->enabledNotified_ = true;
          c->OnEnabled();
        }
        if (!c->started_) world_->QueueStart(c);
      }
    } else {
      for (size_t i = 0; i < components_.size(); ++i) {
        Component* c = components_[i].get();
        // Tests what was sent, not enabled_, so a component that never got OnEnabled gets no
        // OnDisabled.
        if (c->enabledNotified_) {
          c->enabledNotified_ = false;
          c->OnDisabled();
        }
      }
      world_->OnObjectDeactivated(this);
    }
  }
  for (auto* ch : children_) ch->RefreshActive(activeInHierarchy_);
}

// An empty path gives this object, and a trailing slash is harmless: "Body/" finds Body. Among
// children of the same name the first one not marked destroyed wins.
SceneObject* SceneObject::Find(std::string_view path) const {
  const SceneObject* cur = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    const SceneObject* next = nullptr;
    if (part == ".") {
      next = cur;
    } else {
      for (auto* ch : cur->children_)
        if (ch->name_ == part && !ch->destroyed_) { next = ch; break; }
    }
    if (!next) return nullptr;
    cur = next;
    if (slash == std::string_view::npos) break;
    path = path.substr(slash + 1);
  }
  return const_cast<SceneObject*>(cur);
}

// A parent that is this object or one of its descendants is silently refused. keepWorld preserves
// position and rotation only; localScale_ stays, so the world scale may change.
void SceneObject::SetParent(SceneObject* p, bool keepWorld) {
  if (p == parent_) return;
  for (SceneObject* a = p; a; a = a->parent_)
    if (a == this) return;  // would make a cycle
  // Read before unlinking, because both values are worked out through the old parent.
  Vec3 wp = position();
  Quat wr = rotation();
  if (parent_) {
    auto& sib = parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
  }
  parent_ = p;
  if (p) p->children_.push_back(this);
  Invalidate(kWorldPos | kWorldRot, kWorldPos | kWorldRot);
  if (keepWorld) {
    SetPositionAndRotation(wp, wr);
  }
  RefreshActive(parent_ ? parent_->activeInHierarchy_ : true);
}

SceneObject* SceneObject::Root() {
  SceneObject* o = this;
  while (o->parent_) o = o->parent_;
  return o;
}

void SceneObject::InvalidateTree(uint8_t kinds) {
  // A child caches a kind only while its parent does, so an object holding none of these kinds
  // ends the walk for its whole subtree.
  if (!(cached_ & kinds)) return;  // nothing below holds these either
  cached_ = static_cast<uint8_t>(cached_ & ~kinds);
  ++poseVersion_;
  for (auto* ch : children_) ch->InvalidateTree(kinds);
}

namespace {
// Whether a transform of these parts takes the origin to exactly `place`: a finite turn and
// scale take it to zero (an infinite scale would give not-a-number), and zero added keeps each
// coordinate unless that coordinate is a negative zero.
bool KeepsOrigin(Vec3 place, Quat turn, Vec3 scale) {
  auto negativeZero = [](float f) { return f == 0 && std::signbit(f); };
  // One sum is finite only when every part is (a sum too large for a float only sends it the
  // long way).
  return !negativeZero(place.x) && !negativeZero(place.y) && !negativeZero(place.z) &&
         std::isfinite(scale.x + scale.y + scale.z + turn.x + turn.y + turn.z + turn.w);
}
}  // namespace

Vec3 SceneObject::position() const {
  if (cached_ & kWorldPos) return worldPos_;
  if (!parent_) {
    worldPos_ = localPosition_;
  } else if (localPosition_ == Vec3{} &&
             KeepsOrigin(parent_->localPosition_, parent_->localRotation_, parent_->localScale_)) {
    // At its parent's origin (a fighter's hit volume, its body model): the chain below gives
    // the parent's own position to the bit, so the parent's cached one stands in for a walk up
    // the whole tree.
    worldPos_ = parent_->position();
  } else {
    parent_->position();  // the parent must hold its own before this one may (see Invalidate)
    worldPos_ = parent_->TransformPoint(localPosition_);
  }
  cached_ |= kWorldPos;
  return worldPos_;
}

Quat SceneObject::rotation() const {
  if (cached_ & kWorldRot) return worldRot_;
  // The recursive call makes the parent cache its rotation first, which keeps the rule that a
  // child's cached value needs its parent's.
  worldRot_ = parent_ ? (parent_->rotation() * localRotation_).Normalized() : localRotation_;
  cached_ |= kWorldRot;
  return worldRot_;
}

Vec3 SceneObject::lossyScale() const {
  if (!parent_) return localScale_;
  return Scale(parent_->lossyScale(), localScale_);
}

// Scale, then turn, then offset, then the same in each ancestor. Unrotated at x = 1 with scale 2,
// under an unscaled parent at x = 10, local x = 3 becomes 7 and then 17.
Vec3 SceneObject::TransformPoint(Vec3 local) const {
  Vec3 p = localPosition_ + localRotation_ * Scale(localScale_, local);
  return parent_ ? parent_->TransformPoint(p) : p;
}

// Undoes TransformPoint from the root inwards: 17 becomes 7 in the parent, then (7 - 1) / 2 = 3.
// An axis with scale near zero has no inverse and yields 0 instead of infinity, so SetPosition
// under such a parent cannot reach its target on that axis.
Vec3 SceneObject::InverseTransformPoint(Vec3 world) const {
  Vec3 p = parent_ ? parent_->InverseTransformPoint(world) : world;
  Vec3 q = localRotation_.Inverse() * (p - localPosition_);
  auto inv = [](float s) { return std::fabs(s) > 1e-9f ? 1.0f / s : 0.0f; };
  return Scale(q, {inv(localScale_.x), inv(localScale_.y), inv(localScale_.z)});
}

void SceneObject::SetPosition(Vec3 p) {
  localPosition_ = parent_ ? parent_->InverseTransformPoint(p) : p;
  Invalidate(kWorldPos, kWorldPos);
}

void SceneObject::SetRotation(Quat q) {
  localRotation_ = parent_ ? (parent_->rotation().Inverse() * q).Normalized() : q.Normalized();
  // A turn leaves this object's own position alone but swings its descendants, so their positions
  // are dropped too.
  Invalidate(kWorldRot, kWorldPos | kWorldRot);
}

void SceneObject::SetPositionAndRotation(Vec3 p, Quat q) {
  SetPosition(p);
  SetRotation(q);
}

void SceneObject::LookAt(Vec3 target, Vec3 worldUp) {
  Vec3 d = target - position();
  // Within a millionth of a unit there is no usable direction, so the rotation stays as it is.
  if (d.SqrMagnitude() < 1e-12f) return;
  SetRotation(Quat::LookRotation(d, worldUp));
}

// The side of the product picks the axes: q on the left turns about world axes, q on the right
// about the object's own.
void SceneObject::Rotate(Vec3 e, bool worldSpace) {
  Quat q = Quat::Euler(e);
  if (worldSpace)
    SetRotation(q * rotation());
  else
    SetLocalRotation(localRotation_ * q);
}

void SceneObject::Translate(Vec3 d, bool worldSpace) {
  SetPosition(position() + (worldSpace ? d : rotation() * d));
}

Component* SceneObject::AddComponent(std::unique_ptr<Component> c, bool runCreate) {
  Component* raw = c.get();
  // Must precede the hooks, since a component reaches its world through object_.
  raw->object_ = this;
  components_.push_back(std::move(c));
  world_->OnComponentAdded(raw);
  if (runCreate && activeInHierarchy_) {
    raw->created_ = true;
    raw->OnCreate();
    // OnCreate may have disabled or destroyed the component or deactivated the object. It may also
    // have toggled SetEnabled off and on, which already sent OnEnabled.
    if (raw->enabled_ && !raw->destroyed_ && activeInHierarchy_ && !raw->enabledNotified_) {
      raw->enabledNotified_ = true;
      raw->OnEnabled();
    }
  }
  return raw;
}

// One answer does not stop delivery; later components still get the message. A registered method
// takes precedence over OnMessage, and one added with PassOn runs without counting as an answer.
bool SceneObject::SendMessage(const Message& m) {
  bool answered = false;
  for (size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i].get();
    if (!c->IsActiveAndEnabled()) continue;
    if (const Methods::Entry* e = c->methods_ ? c->methods_->Find(m.name) : nullptr) {
      e->call(*c, m);
      if (e->answers) answered = true;
    } else if (c->OnMessage(m)) {
      answered = true;
    }
  }
  return answered;
}

bool SceneObject::Offers(std::string_view name) const {
  for (auto& c : components_)
    if (c->methods_ && c->methods_->Find(name)) return true;
  return false;
}

void SceneObject::RemoveComponent(Component* c) {
  auto it = std::find_if(components_.begin(), components_.end(),
                         [c](auto& p) { return p.get() == c; });
  // The vector holds the owning pointer, so erasing destroys the component here; no hook is sent.
  if (it != components_.end()) components_.erase(it);
}

Component::~Component() = default;

void Component::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  // On an inactive object only the flag changes; RefreshActive reads it when the object wakes.
  if (!object_ || !object_->activeInHierarchy() || destroyed_) return;
  if (on && !enabledNotified_) {
    // Still false when the component was added with runCreate off, or was never reached while its
    // object was active.
    if (!created_) {
      created_ = true;
      OnCreate();
    }
    enabledNotified_ = true;
    OnEnabled();
    if (!started_) world().QueueStart(this);
  } else if (!on && enabledNotified_) {
    enabledNotified_ = false;
    OnDisabled();
  }
}

RoutineId Component::StartRoutine(Routine r) { return world().StartRoutine(this, std::move(r)); }
void Component::StopRoutine(RoutineId id) { world().StopRoutine(this, id); }
void Component::StopAllRoutines() { world().StopAllRoutines(this); }

}  // namespace sk
