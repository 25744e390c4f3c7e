// Animator: one running instance of a controller asset.
//
// The owner sets parameters during the frame; Update(dt) at the animation step advances every
// layer's state machine, then delivers the animation events of that advance in time order, then
// runs the inverse-kinematics pass. What a receiver may do inside those callbacks, and the exact
// event rules, are written in README.md beside this file.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/animation/controller_asset.h"
#include "platform/animation/ik.h"
#include "platform/animation/name_index.h"

namespace sk::anim {

class Animator;

struct AnimEvent {
  std::string_view name;  // the operation to answer, e.g. "_Shoot"
  EventArgType argType = EventArgType::None;
  int intArg = 0;
  float floatArg = 0.0f;
  std::string_view stringArg;
  int layer = 0;
  std::string_view state;  // the state whose clip raised it
  float clipTime = 0.0f;   // the event's time in its clip, seconds
  float frameTime = 0.0f;  // when, within the Update's dt, the playhead passed it (seconds)
};

// Implemented by the glue on the animator's scene object; maps event names to its operations.
class AnimationReceiver {
 public:
  virtual ~AnimationReceiver() = default;
  virtual void OnAnimationEvent(const AnimEvent& event) = 0;
  // Once per Update for every layer whose settings have "ik": the moment to set the goals.
  virtual void OnInverseKinematics(Animator& animator, int layer) {
    (void)animator;
    (void)layer;
  }
};

struct LayerStatus {
  int state = 0;  // index into the layer's states
  std::string_view stateName;
  // Clip time / clip length since the state was entered, not wrapped: 2.25 = a quarter into the
  // third pass of a looping clip; beyond 1 a non-looping clip holds its last frame.
  double normalizedTime = 0.0;
  bool rootMotion = false;  // the current state's flag
  int previousState = -1;   // the state being blended out, -1 when none
  float blend = 1.0f;       // weight of the current state against previousState, 0..1
};

class Animator {
 public:
  // `asset` must be non-null (a failed load has no asset to play).
  explicit Animator(std::shared_ptr<const ControllerAsset> asset);

  const ControllerAsset& Asset() const { return *asset_; }

  // Parameters. A setter returns false and changes nothing when the name is unknown or has another
  // type, so one set of calls can drive animators whose controllers have different parameters.
  bool SetBool(std::string_view name, bool value);
  bool SetInteger(std::string_view name, int value);
  bool SetFloat(std::string_view name, float value);
  // Moves the value towards `target` like a critically damped spring that would take about
  // `dampTime` seconds to settle; call it every frame with the frame's `deltaTime`.
  bool SetFloat(std::string_view name, float target, float dampTime, float deltaTime);
  bool SetTrigger(std::string_view name);
  bool ResetTrigger(std::string_view name);

  // Unknown names or other types read as false / 0.
  bool GetBool(std::string_view name) const;
  int GetInteger(std::string_view name) const;
  float GetFloat(std::string_view name) const;
  bool IsTriggerSet(std::string_view name) const;
  bool HasParameter(std::string_view name) const { return asset_->FindParameter(name) >= 0; }

  // Layers, by index (0 = the first layer of the file) or through FindLayer.
  int LayerCount() const { return static_cast<int>(layers_.size()); }
  int FindLayer(std::string_view name) const { return asset_->FindLayer(name); }
  float GetLayerWeight(int layer) const;
  void SetLayerWeight(int layer, float weight);  // kept within 0..1; unknown layer ignored
  LayerStatus CurrentState(int layer) const;     // layer 0's status for an unknown index
  bool IsInState(int layer, std::string_view stateName) const;

  // A disabled animator stands still: Update does nothing, no events, no IK pass.
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool IsEnabled() const { return enabled_; }
  // Playback rate of every layer; negative is taken as 0 (clips do not play backwards).
  void SetSpeed(float speed);
  float GetSpeed() const { return speed_; }

  // Whether the owner lets animation move the body; the movement code reads
  // BodyMovedByAnimation() to know whether it should move the body itself this frame.
  void SetRootMotion(bool on) { rootMotion_ = on; }
  bool RootMotion() const { return rootMotion_; }
  // Root motion is on and some layer with weight > 0 is in a state flagged rootMotion.
  bool BodyMovedByAnimation() const;

  // Receiver of events and IK callbacks; not owned, may be null (events are then dropped).
  void SetReceiver(AnimationReceiver* receiver) { receiver_ = receiver; }
  AnimationReceiver* Receiver() const { return receiver_; }

  // Advances by `dt` seconds (negative or non-finite counts as 0), then dispatches, then IK.
  // A call from inside one of this animator's own callbacks is ignored.
  void Update(float dt);

  // Parameters, layer weights, states and goals back to the asset's defaults, as if new.
  void Reset();

  // Goals persist until changed: set them in the IK pass or at any other time.
  void SetHandPosition(Hand hand, Vec3 position) { Goal(hand).position = position; }
  void SetHandRotation(Hand hand, Quat rotation) { Goal(hand).rotation = rotation; }
  void SetHandPositionWeight(Hand hand, float weight);
  void SetHandRotationWeight(Hand hand, float weight);
  const HandGoal& GetHandGoal(Hand hand) const { return hands_[static_cast<int>(hand)]; }
  void SetGazePosition(Vec3 position) { gaze_.position = position; }
  void SetGazeWeight(float weight);
  const GazeGoal& GetGaze() const { return gaze_; }

 private:
  // A parameter's value. Bools and triggers are bits (see Bit), so the bool and trigger
  // conditions of a transition come down to two mask tests; numbers live here.
  struct ParamValue {
    int i = 0;
    float f = 0.0f;
    float velocity = 0.0f;  // of the damped float setter
    ParamType type = ParamType::Bool;
    std::uint32_t bit = 0;  // bools and triggers: which bit
  };

  // The controller's transitions laid out for the frame loop: flat arrays indexed by number,
  // built once in the constructor, so a step reads a few small records instead of walking the
  // settings' nested vectors.
  enum class CheckOp : std::uint8_t {
    IntGreater, IntLess, IntEquals, IntNotEquals,
    FloatGreater, FloatLess, FloatEquals, FloatNotEquals,
    BitSet, BitClear,  // bools and triggers past the first 32, which the masks do not cover
  };
  struct Check {
    std::uint32_t param;  // index into params_, or the bit for BitSet / BitClear
    CheckOp op;
    int intValue;
    float floatValue;
  };
  struct Rule {
    std::uint32_t mustSet = 0;    // of the first 32 bits, those that must be set
    std::uint32_t mustClear = 0;  // ... and those that must be clear
    std::uint32_t firstCheck = 0;  // the other conditions: checks_[firstCheck, endCheck)
    std::uint32_t endCheck = 0;
    int to = 0;
    bool exit = false;    // has an exit time
    bool toSelf = false;  // any-state: may restart the state it is in
  };
  // Rules tried in order. When every rule of the run needs some bit set, none can hold while
  // all of `anyBit` are clear, and the run is passed over with one test.
  struct RuleRun {
    std::uint32_t first = 0, end = 0;  // into rules_
    std::uint32_t anyBit = 0;
    bool gated = false;
  };
  struct EventPlan {
    float time;  // seconds into the clip
    const EventSettings* settings;
  };
  struct StatePlan {
    RuleRun rules;  // the state's own transitions, file order
    std::uint32_t firstEvent = 0, endEvent = 0;  // into events_, sorted by time
    double length = 1.0;  // clip seconds
    double speed = 1.0;   // clip rate
    bool loop = false;
    bool exitRules = false;  // some rule of the state has an exit time
    bool events = false;
    bool rootMotion = false;
  };
  struct LayerPlan {
    RuleRun any;  // any-state transitions, file order
    std::uint32_t firstState = 0;  // into states_
  };

  // One cache line per layer: a step in which nothing can happen reads this and nothing else.
  struct alignas(64) LayerRuntime {
    double time = 0.0;  // clip seconds since the state was entered, not wrapped
    double speed = 1.0;  // the state's clip rate
    int state = 0;
    float weight = 1.0f;
    int previousState = -1;
    float blendElapsed = 0.0f;
    float blendDuration = 0.0f;
    // From here on copied from the plans whenever the state changes (Settle), so that the
    // plans are read only when something may happen.
    std::uint32_t plan = 0;  // index into states_
    std::uint32_t firstRule = 0, endRule = 0;  // the state's run
    std::uint32_t anyBits = 0;    // the any-state run's gate: anyBit and gated
    std::uint32_t stateBits = 0;  // the state's run's gate
    bool anyGated = false;
    bool stateGated = false;
    bool loop = false;
    bool exitRules = false;
    bool events = false;
    bool entryPending = true;  // the state's time-0 events are still due
  };
  static_assert(sizeof(LayerRuntime) == 64, "a layer's step should read one cache line");
  struct PendingEvent {
    const EventSettings* event;
    double at;  // seconds into the current Update
    int layer;
    int state;
  };

  HandGoal& Goal(Hand hand) { return hands_[static_cast<int>(hand)]; }
  ParamValue* Param(std::string_view name, ParamType type);
  const ParamValue* Param(std::string_view name, ParamType type) const;
  bool Bit(std::uint32_t bit) const {
    std::uint32_t word = bit < 32 ? bits_ : moreBits_[(bit >> 5) - 1];
    return (word >> (bit & 31)) & 1u;
  }
  void SetBit(std::uint32_t bit, bool on);
  void Plan();
  void Gate(RuleRun& run) const;
  void Settle(int layer);

  void AdvanceLayer(int layer, double dt);
  bool TryTransitions(int layer, double now, double crossing);
  bool Holds(const Rule& r, std::uint32_t bits) const;
  void Enter(int layer, int state, std::uint32_t via, double now);
  double NextExitCrossing(int layer);
  void Collect(int layer, double from, double to, double now, double rate);
  static void AdvanceBlend(LayerRuntime& l, double dt);

  static constexpr std::uint32_t kNoRule = ~0u;

  // What every Update reads comes first.
  std::vector<LayerRuntime> layers_;
  NameIndex paramNames_;  // the asset's, copied so that a lookup reads nothing of the asset
  std::vector<PendingEvent> pending_;
  std::vector<int> ikLayers_;
  AnimationReceiver* receiver_ = nullptr;
  std::uint32_t bits_ = 0;  // bools and triggers 0..31
  float speed_ = 1.0f;
  bool enabled_ = true;
  bool rootMotion_ = false;
  bool updating_ = false;
  bool audible_ = true;  // scratch: the layer being advanced has weight > 0
  std::shared_ptr<const ControllerAsset> asset_;
  std::vector<ParamValue> params_;
  std::vector<LayerPlan> layerPlans_;
  std::vector<StatePlan> states_;
  std::vector<Rule> rules_;
  std::vector<Check> checks_;
  std::vector<EventPlan> events_;
  std::vector<double> ruleExitAt_;  // per rule: clip seconds of its exit time on the first pass
  std::vector<double> crossings_;   // scratch: next exit crossing per transition of the state
  std::vector<const TransitionSettings*> ruleSettings_;  // per rule: the transition it came from
  std::vector<std::uint32_t> moreBits_;  // bools and triggers from 32 on
  HandGoal hands_[2];
  GazeGoal gaze_;
};

}  // namespace sk::anim
