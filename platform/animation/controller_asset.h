// Animation controller settings: the typed form of a controller file under content/.
//
// A file is parsed and checked once (ControllerAsset::Load / Parse); every name is resolved
// to an index there, so the runtime (animator.h) never touches text. One asset is shared,
// read-only, by every animator that plays it. The file format is in README.md beside this.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/animation/name_index.h"

namespace sk::anim {

enum class ParamType : std::uint8_t { Bool, Int, Float, Trigger };

struct ParameterSettings {
  std::string name;
  ParamType type = ParamType::Bool;
  bool defaultBool = false;
  int defaultInt = 0;
  float defaultFloat = 0.0f;
};

enum class ConditionOp : std::uint8_t { IsTrue, IsFalse, Greater, Less, Equals, NotEquals, TriggerSet };

struct ConditionSettings {
  int param = -1;  // index into ControllerAsset::Parameters()
  ConditionOp op = ConditionOp::IsTrue;
  int intValue = 0;        // compared against int parameters
  float floatValue = 0.0f;  // compared against float parameters
};

enum class EventArgType : std::uint8_t { None, Int, Float, String };

struct EventSettings {
  float time = 0.0f;  // seconds into the clip, 0..length
  std::string name;   // the operation the receiver answers, e.g. "_Shoot"
  EventArgType argType = EventArgType::None;
  int intArg = 0;
  float floatArg = 0.0f;
  std::string stringArg;
};

struct ClipSettings {
  std::string name;     // for drawing only; may be empty
  float length = 1.0f;  // seconds, > 0
  bool loop = false;
  std::vector<EventSettings> events;  // sorted by time, file order among equal times
};

struct StateSettings {
  std::string name;
  ClipSettings clip;
  float speed = 1.0f;  // playback rate of the clip, >= 0
  bool rootMotion = false;  // the body is moved by this clip rather than by the movement code
  std::vector<int> transitions;  // indices into LayerSettings::transitions, in file order
};

struct TransitionSettings {
  static constexpr int kAnyState = -1;
  int from = kAnyState;  // state index, or kAnyState
  int to = 0;
  std::vector<ConditionSettings> conditions;  // all must hold
  bool hasExitTime = false;
  float exitTime = 1.0f;  // normalized clip time, > 0; 1 = the clip's end
  float duration = 0.0f;  // seconds; only feeds the reported blend between old and new state
  bool toSelf = false;    // any-state only: may restart the state it is already in
  std::vector<int> resets;  // trigger parameters cleared when this transition is taken
};

struct LayerSettings {
  std::string name;
  float defaultWeight = 1.0f;
  bool ik = false;  // the receiver gets an inverse-kinematics callback for this layer
  int defaultState = 0;
  std::vector<StateSettings> states;
  std::vector<TransitionSettings> transitions;  // every transition of the layer, file order
  std::vector<int> anyStateTransitions;         // indices into transitions, file order
};

class ControllerAsset;

// Result of loading: either an asset or a message "<file>: <path of the value>: <problem>".
struct ControllerLoad {
  std::shared_ptr<const ControllerAsset> asset;
  std::string error;
  explicit operator bool() const { return asset != nullptr; }
};

class ControllerAsset {
 public:
  // Reads and checks a controller file. Never throws; a bad file gives an error message.
  static ControllerLoad Load(const std::filesystem::path& file);
  // Same, from text already in memory; `source` names it in error messages.
  static ControllerLoad Parse(std::string_view json, std::string_view source);

  const std::string& Source() const { return source_; }
  const std::vector<ParameterSettings>& Parameters() const { return parameters_; }
  const std::vector<LayerSettings>& Layers() const { return layers_; }

  // -1 when there is no such name.
  int FindParameter(std::string_view name) const { return parameterIndex_.Find(name); }
  int FindLayer(std::string_view name) const { return layerIndex_.Find(name); }
  int FindState(int layer, std::string_view name) const;

 private:
  friend class ControllerParser;

  std::string source_;
  std::vector<ParameterSettings> parameters_;
  std::vector<LayerSettings> layers_;
  NameIndex parameterIndex_;
  NameIndex layerIndex_;
  std::vector<NameIndex> stateIndex_;  // per layer
};

}  // namespace sk::anim
