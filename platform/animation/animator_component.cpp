#include "platform/animation/animator_component.h"

#include <algorithm>

#include "platform/animation/animator.h"
#include "platform/animation/controller_asset.h"
#include "platform/core/log.h"

namespace sk {

class AnimatorComponent::Receiver final : public anim::AnimationReceiver {
 public:
  explicit Receiver(AnimatorComponent& owner) : owner_(owner) {}
  void OnAnimationEvent(const anim::AnimEvent& e) override {
    if (owner_.destroyed() || !owner_.object().activeInHierarchy()) return;
    Message m;
    m.name = e.name;
    m.intArg = e.intArg;
    m.floatArg = e.floatArg;
    m.stringArg = e.stringArg;
    // The event reaches the animator's object; a body under a fighter passes it up to the
    // fighter's components, which is where the operations live.
    for (SceneObject* o = &owner_.object(); o; o = o->parent())
      if (o->SendMessage(m)) return;
  }
  void OnInverseKinematics(anim::Animator&, int layer) override {
    // The handlers only set the animator's hand and gaze goals; nothing reads those unless the
    // service was told something draws them, so the pass (and its world-pose look-ups of every
    // hand target, a tenth of the animation's cost) is skipped otherwise.
    if (!owner_.handGoalsWanted_) return;
    SceneObject& o = owner_.object();
    for (size_t i = 0; i < o.components().size(); ++i) {
      Component* c = o.components()[i].get();
      if (c->IsActiveAndEnabled()) c->OnIkPass(layer);
    }
  }

 private:
  AnimatorComponent& owner_;
};

namespace {
bool BadControllerName(const std::string& name) {
  return name.find("..") != std::string::npos || name[0] == '/' || name.find('\\') != std::string::npos;
}

// A missing or broken controller file is a content error of whatever names it, found when
// that scene or template is loaded, rather than a fighter that silently never animates.
std::string CheckController(const std::string& name, FieldReader& r) {
  if (name.empty()) return {};
  if (BadControllerName(name)) return "bad animation controller name \"" + name + "\"";
  const std::string& dir = r.resources().contentDir();
  return r.resources().CheckedOnce("animation/" + name, [&] {
    auto load = anim::ControllerAsset::Load(dir + "/animation/" + name + ".json");
    if (!load.asset) return "animation controller \"" + name + "\": " + load.error;
    r.resources().Keep("animation/" + name, load.asset);
    return std::string();
  });
}
}  // namespace

void AnimatorComponent::Describe(Fields<AnimatorComponent>& f) {
  f("controller", &AnimatorComponent::controller, &CheckController)(
      "applyRootMotion", &AnimatorComponent::applyRootMotion);
}

AnimatorComponent::AnimatorComponent() = default;
AnimatorComponent::~AnimatorComponent() = default;

void AnimatorComponent::OnCreate() {
  auto* svc = world().service<AnimationService>();
  if (!svc || controller.empty()) return;
  std::string err;
  auto asset = svc->Load(controller, err, &world().resources());
  if (!asset) {
    LogError(object().name() + ": " + err);
    return;
  }
  animator_ = std::make_unique<anim::Animator>(asset);
  receiver_ = std::make_unique<Receiver>(*this);
  animator_->SetReceiver(receiver_.get());
  animator_->SetRootMotion(applyRootMotion);
}

void AnimatorComponent::CheckWiring(std::vector<std::string>& problems) const {
  auto* svc = world().service<AnimationService>();
  if (!svc || controller.empty()) return;
  std::string err;
  auto asset = svc->Load(controller, err, &world().resources());
  if (!asset) return;  // a controller that does not load is reported when the animator starts
  std::vector<std::string> named;
  for (auto& layer : asset->Layers())
    for (auto& state : layer.states)
      for (auto& e : state.clip.events) {
        if (std::find(named.begin(), named.end(), e.name) != named.end()) continue;
        named.push_back(e.name);
        bool offered = false;
        for (const SceneObject* o = &object(); o && !offered; o = o->parent()) offered = o->Offers(e.name);
        if (!offered)
          problems.push_back("animation \"" + controller + "\" state \"" + state.name + "\": event \"" + e.name +
                             "\" is no method of this object or one above it");
      }
}

void AnimatorComponent::OnEnabled() {
  if (auto* svc = world().service<AnimationService>()) svc->Register(this);
}

void AnimatorComponent::OnDisabled() {
  if (auto* svc = world().service<AnimationService>()) svc->Unregister(this);
}

void AnimatorComponent::Warn(std::string_view name) const {
  std::string n(name);
  if (std::find(warned_.begin(), warned_.end(), n) != warned_.end()) return;
  warned_.push_back(n);
  LogWarning(object().name() + ": animator has no parameter \"" + n + "\"");
}

void AnimatorComponent::SetBool(std::string_view n, bool v) {
  if (animator_ && !animator_->SetBool(n, v)) Warn(n);
}
void AnimatorComponent::SetInteger(std::string_view n, int v) {
  if (animator_ && !animator_->SetInteger(n, v)) Warn(n);
}
void AnimatorComponent::SetFloat(std::string_view n, float v) {
  if (animator_ && !animator_->SetFloat(n, v)) Warn(n);
}
void AnimatorComponent::SetFloat(std::string_view n, float v, float damp, float dt) {
  if (animator_ && !animator_->SetFloat(n, v, damp, dt)) Warn(n);
}
void AnimatorComponent::SetTrigger(std::string_view n) {
  if (animator_ && !animator_->SetTrigger(n)) Warn(n);
}
void AnimatorComponent::ResetTrigger(std::string_view n) {
  if (animator_) animator_->ResetTrigger(n);
}
bool AnimatorComponent::GetBool(std::string_view n) const { return animator_ && animator_->GetBool(n); }
int AnimatorComponent::GetInteger(std::string_view n) const { return animator_ ? animator_->GetInteger(n) : 0; }
float AnimatorComponent::GetFloat(std::string_view n) const { return animator_ ? animator_->GetFloat(n) : 0; }
void AnimatorComponent::SetLayerWeight(int l, float w) {
  if (animator_) animator_->SetLayerWeight(l, w);
}
float AnimatorComponent::GetLayerWeight(int l) const { return animator_ ? animator_->GetLayerWeight(l) : 0; }
bool AnimatorComponent::IsInState(int l, std::string_view s) const { return animator_ && animator_->IsInState(l, s); }
std::string AnimatorComponent::CurrentStateName(int l) const {
  return animator_ ? std::string(animator_->CurrentState(l).stateName) : std::string();
}
void AnimatorComponent::SetSpeed(float s) {
  if (animator_) animator_->SetSpeed(s);
}

void AnimatorComponent::Advance(float dt, bool handGoalsWanted) {
  if (!animator_ || !IsActiveAndEnabled()) return;
  handGoalsWanted_ = handGoalsWanted;
  animator_->Update(dt);
}

std::shared_ptr<const anim::ControllerAsset> AnimationService::Load(const std::string& name, std::string& error,
                                                                   Resources* checked) {
  auto it = assets_.find(name);
  if (it != assets_.end()) return it->second;
  if (name.empty() || BadControllerName(name)) {
    error = "bad animation controller name \"" + name + "\"";
    return nullptr;
  }
  // The content check of whatever names it parsed the same file already.
  if (checked && checked->contentDir() == dir_) {
    if (auto kept = std::static_pointer_cast<const anim::ControllerAsset>(checked->Take("animation/" + name))) {
      assets_[name] = kept;
      return kept;
    }
  }
  auto load = anim::ControllerAsset::Load(dir_ + "/animation/" + name + ".json");
  if (!load) {
    error = load.error;
    return nullptr;
  }
  assets_[name] = load.asset;
  return load.asset;
}

void AnimationService::Register(AnimatorComponent* a) {
  for (auto& r : live_)
    if (r.get() == a) return;
  live_.push_back(a);
}

void AnimationService::Unregister(AnimatorComponent* a) {
  live_.erase(std::remove_if(live_.begin(), live_.end(), [a](auto& r) { return !r || r.get() == a; }),
              live_.end());
}

void AnimationService::Animate(float dt) {
  // Events may enable or disable animators: walk a copy. The copy's buffer is kept from frame
  // to frame, so the walk does not allocate.
  std::vector<Ref<AnimatorComponent>> walk;
  walk.swap(walk_);
  walk.assign(live_.begin(), live_.end());
  for (auto& r : walk)
    if (r) r->Advance(dt, handGoalsWanted_);
  walk.clear();
  walk_.swap(walk);
  live_.erase(std::remove_if(live_.begin(), live_.end(), [](auto& r) { return !r; }), live_.end());
}

}  // namespace sk
