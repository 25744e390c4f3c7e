// An animator on a scene object: runs a controller from content/animation/ and delivers its
// events to the object's components as messages (an event named "_Shoot" reaches whatever
// component answers "_Shoot"), and its IK pass as OnIkPass.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/content.h"
#include "platform/core/world.h"

namespace sk {
namespace anim {
class Animator;
class ControllerAsset;
}  // namespace anim

class AnimatorComponent : public Component {
 public:
  std::string controller;  // "fighter" is content/animation/fighter.json
  bool applyRootMotion = false;
  static void Describe(Fields<AnimatorComponent>& f);

  AnimatorComponent();
  ~AnimatorComponent() override;

  void OnCreate() override;
  // Each event of the controller's clips must be a method of this object or one above it.
  void CheckWiring(std::vector<std::string>& problems) const override;
  void OnEnabled() override;
  void OnDisabled() override;

  // Parameters by name; unknown names are ignored (and reported once in the log).
  void SetBool(std::string_view name, bool v);
  void SetInteger(std::string_view name, int v);
  void SetFloat(std::string_view name, float v);
  void SetFloat(std::string_view name, float v, float dampTime, float deltaTime);
  void SetTrigger(std::string_view name);
  void ResetTrigger(std::string_view name);
  bool GetBool(std::string_view name) const;
  int GetInteger(std::string_view name) const;
  float GetFloat(std::string_view name) const;
  void SetLayerWeight(int layer, float w);
  float GetLayerWeight(int layer) const;
  bool IsInState(int layer, std::string_view state) const;
  std::string CurrentStateName(int layer) const;
  void SetSpeed(float s);

  anim::Animator* animator() { return animator_.get(); }
  const anim::Animator* animator() const { return animator_.get(); }

  // The animation service advances it; public for the service only. The IK pass (OnIkPass)
  // runs only while hand goals are wanted.
  void Advance(float dt, bool handGoalsWanted);

 private:
  class Receiver;
  std::unique_ptr<anim::Animator> animator_;
  std::unique_ptr<Receiver> receiver_;
  mutable std::vector<std::string> warned_;
  bool handGoalsWanted_ = false;
  void Warn(std::string_view name) const;
};

// Loads controllers once and advances every enabled animator in the animation phase.
class AnimationService : public Service {
 public:
  explicit AnimationService(std::string contentDir) : dir_(std::move(contentDir)) {}
  // `checked`: the resources whose content check may have parsed the controller already.
  std::shared_ptr<const anim::ControllerAsset> Load(const std::string& name, std::string& error,
                                                    Resources* checked = nullptr);
  void Animate(float dt) override;
  void Register(AnimatorComponent* a);
  void Unregister(AnimatorComponent* a);
  // Whether anything reads the animators' hand and gaze goals (a drawing of the arms posed by
  // them). The game itself never does, so the IK pass that sets them is off until asked for.
  void SetHandGoalsWanted(bool wanted) { handGoalsWanted_ = wanted; }
  bool HandGoalsWanted() const { return handGoalsWanted_; }

 private:
  std::string dir_;
  std::map<std::string, std::shared_ptr<const anim::ControllerAsset>> assets_;
  std::vector<Ref<AnimatorComponent>> live_;
  std::vector<Ref<AnimatorComponent>> walk_;  // Animate's copy of live_, kept for its buffer
  bool handGoalsWanted_ = false;
};

}  // namespace sk
