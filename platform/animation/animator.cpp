#include "platform/animation/animator.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

namespace sk::anim {

namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();

float Clamp01(float w) {
  if (!(w >= 0.0f)) return 0.0f;  // also NaN
  return w > 1.0f ? 1.0f : w;
}

// Clip seconds at which an exit time is reached on the first pass. Every caller computes it
// through here so that "the playhead is exactly at the crossing" compares equal.
double ExitPoint(const TransitionSettings& t, const StateSettings& s) {
  return static_cast<double>(t.exitTime) * static_cast<double>(s.clip.length);
}

}  // namespace

Animator::Animator(std::shared_ptr<const ControllerAsset> asset) : asset_(std::move(asset)) {
  assert(asset_ && "an animator needs a loaded controller");
  std::size_t most = 0;
  for (const LayerSettings& l : asset_->Layers()) {
    for (const StateSettings& s : l.states) most = std::max(most, s.transitions.size());
  }
  crossings_.resize(most);
  pending_.reserve(8);
  Reset();
}

void Animator::Reset() {
  const auto& ps = asset_->Parameters();
  params_.assign(ps.size(), ParamValue{});
  for (std::size_t i = 0; i < ps.size(); ++i) {
    params_[i].b = ps[i].type == ParamType::Bool && ps[i].defaultBool;
    params_[i].i = ps[i].defaultInt;
    params_[i].f = ps[i].defaultFloat;
  }
  const auto& ls = asset_->Layers();
  layers_.assign(ls.size(), LayerRuntime{});
  for (std::size_t i = 0; i < ls.size(); ++i) {
    layers_[i].state = ls[i].defaultState;
    layers_[i].weight = ls[i].defaultWeight;
  }
  hands_[0] = hands_[1] = HandGoal{};
  gaze_ = GazeGoal{};
  speed_ = 1.0f;
  enabled_ = true;
  rootMotion_ = false;
}

// ---- parameters -------------------------------------------------------------------------

Animator::ParamValue* Animator::Param(std::string_view name, ParamType type) {
  int i = asset_->FindParameter(name);
  if (i < 0 || asset_->Parameters()[i].type != type) return nullptr;
  return &params_[i];
}

const Animator::ParamValue* Animator::Param(std::string_view name, ParamType type) const {
  int i = asset_->FindParameter(name);
  if (i < 0 || asset_->Parameters()[i].type != type) return nullptr;
  return &params_[i];
}

bool Animator::SetBool(std::string_view name, bool value) {
  ParamValue* p = Param(name, ParamType::Bool);
  if (p) p->b = value;
  return p != nullptr;
}

bool Animator::SetInteger(std::string_view name, int value) {
  ParamValue* p = Param(name, ParamType::Int);
  if (p) p->i = value;
  return p != nullptr;
}

bool Animator::SetFloat(std::string_view name, float value) {
  ParamValue* p = Param(name, ParamType::Float);
  if (!p) return false;
  p->f = value;
  p->velocity = 0.0f;  // a hard set ends any damped motion
  return true;
}

bool Animator::SetFloat(std::string_view name, float target, float dampTime, float deltaTime) {
  ParamValue* p = Param(name, ParamType::Float);
  if (!p) return false;
  if (!(deltaTime > 0.0f)) return true;  // no time passed, nothing moves
  if (!(dampTime > 0.0f)) {
    p->f = target;
    p->velocity = 0.0f;
    return true;
  }
  // Critically damped spring, integrated exactly for a constant target over the step (with the
  // usual polynomial stand-in for the exponential), so the result does not depend on frame rate
  // and never rings past the target.
  float omega = 2.0f / dampTime;
  float x = omega * deltaTime;
  float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  float change = p->f - target;
  float temp = (p->velocity + omega * change) * deltaTime;
  float velocity = (p->velocity - omega * temp) * decay;
  float out = target + (change + temp) * decay;
  if ((target - p->f > 0.0f) == (out > target)) {
    out = target;
    velocity = 0.0f;
  }
  p->f = out;
  p->velocity = velocity;
  return true;
}

bool Animator::SetTrigger(std::string_view name) {
  ParamValue* p = Param(name, ParamType::Trigger);
  if (p) p->b = true;
  return p != nullptr;
}

bool Animator::ResetTrigger(std::string_view name) {
  ParamValue* p = Param(name, ParamType::Trigger);
  if (p) p->b = false;
  return p != nullptr;
}

bool Animator::GetBool(std::string_view name) const {
  const ParamValue* p = Param(name, ParamType::Bool);
  return p && p->b;
}

int Animator::GetInteger(std::string_view name) const {
  const ParamValue* p = Param(name, ParamType::Int);
  return p ? p->i : 0;
}

float Animator::GetFloat(std::string_view name) const {
  const ParamValue* p = Param(name, ParamType::Float);
  return p ? p->f : 0.0f;
}

bool Animator::IsTriggerSet(std::string_view name) const {
  const ParamValue* p = Param(name, ParamType::Trigger);
  return p && p->b;
}

// ---- layers, flags, goals ---------------------------------------------------------------

float Animator::GetLayerWeight(int layer) const {
  if (layer < 0 || layer >= LayerCount()) return 0.0f;
  return layers_[layer].weight;
}

void Animator::SetLayerWeight(int layer, float weight) {
  if (layer < 0 || layer >= LayerCount()) return;
  layers_[layer].weight = Clamp01(weight);
}

LayerStatus Animator::CurrentState(int layer) const {
  if (layer < 0 || layer >= LayerCount()) layer = 0;
  const LayerRuntime& l = layers_[layer];
  const StateSettings& s = asset_->Layers()[layer].states[l.state];
  LayerStatus st;
  st.state = l.state;
  st.stateName = s.name;
  st.normalizedTime = l.time / s.clip.length;
  st.rootMotion = s.rootMotion;
  st.previousState = l.previousState;
  st.blend = l.previousState >= 0 && l.blendDuration > 0.0f
                 ? std::min(1.0f, l.blendElapsed / l.blendDuration)
                 : 1.0f;
  return st;
}

bool Animator::IsInState(int layer, std::string_view stateName) const {
  if (layer < 0 || layer >= LayerCount()) return false;
  return asset_->Layers()[layer].states[layers_[layer].state].name == stateName;
}

void Animator::SetSpeed(float speed) {
  speed_ = (speed > 0.0f && std::isfinite(speed)) ? speed : 0.0f;
}

bool Animator::BodyMovedByAnimation() const {
  if (!rootMotion_) return false;
  for (int i = 0; i < LayerCount(); ++i) {
    if (layers_[i].weight > 0.0f && asset_->Layers()[i].states[layers_[i].state].rootMotion) return true;
  }
  return false;
}

void Animator::SetHandPositionWeight(Hand hand, float weight) { Goal(hand).positionWeight = Clamp01(weight); }
void Animator::SetHandRotationWeight(Hand hand, float weight) { Goal(hand).rotationWeight = Clamp01(weight); }
void Animator::SetGazeWeight(float weight) { gaze_.weight = Clamp01(weight); }

// ---- the frame --------------------------------------------------------------------------

void Animator::Update(float dtIn) {
  if (!enabled_ || updating_) return;
  double dt = (std::isfinite(dtIn) && dtIn > 0.0f) ? static_cast<double>(dtIn) : 0.0;
  updating_ = true;
  struct Guard {
    bool& flag;
    ~Guard() { flag = false; }
  } guard{updating_};

  // Phase 1: every layer settles its state for the whole step. Parameters are read as the
  // frame left them; nothing outside runs until every layer is done.
  pending_.clear();
  for (int i = 0; i < LayerCount(); ++i) AdvanceLayer(i, dt);

  // Each layer's events are already in time order; merge them across layers. Insertion sort:
  // stable (equal times keep layer order), no allocation, and the list is nearly sorted.
  for (std::size_t k = 1; k < pending_.size(); ++k) {
    PendingEvent e = pending_[k];
    std::size_t j = k;
    while (j > 0 && pending_[j - 1].at > e.at) {
      pending_[j] = pending_[j - 1];
      --j;
    }
    pending_[j] = e;
  }

  // Phase 2: deliver. The receiver is read for every event, so a handler may swap or clear it.
  for (std::size_t k = 0; k < pending_.size(); ++k) {
    if (!receiver_) continue;
    const PendingEvent& p = pending_[k];
    AnimEvent ev;
    ev.name = p.event->name;
    ev.argType = p.event->argType;
    ev.intArg = p.event->intArg;
    ev.floatArg = p.event->floatArg;
    ev.stringArg = p.event->stringArg;
    ev.layer = p.layer;
    ev.state = asset_->Layers()[p.layer].states[p.state].name;
    ev.clipTime = p.event->time;
    ev.frameTime = static_cast<float>(p.at);
    receiver_->OnAnimationEvent(ev);
  }

  // Phase 3: the inverse-kinematics pass, after the events so it sees what they changed.
  for (int i = 0; i < LayerCount(); ++i) {
    if (asset_->Layers()[i].ik && receiver_) receiver_->OnInverseKinematics(*this, i);
  }
}

// Transitions are looked at in "moments": the start of the step, and every point inside it
// where the playhead passes an exit time of the current state. At most one transition is taken
// per moment, which bounds the work and stops any-state loops from spinning.
void Animator::AdvanceLayer(int layer, double dt) {
  LayerRuntime& l = layers_[layer];
  const LayerSettings& ls = asset_->Layers()[layer];
  // A layer that adds nothing to the pose does not act out its clip, so it raises no events.
  audible_ = l.weight > 0.0f;

  double now = 0.0;  // seconds into this step
  if (l.entryPending) Enter(layer, l.state, nullptr, now);
  TryTransitions(layer, now, -1.0);

  double left = dt;
  while (left > 0.0) {
    const StateSettings& s = ls.states[l.state];
    double rate = static_cast<double>(speed_) * s.speed;  // clip seconds per second
    if (rate <= 0.0) {
      AdvanceBlend(l, left * speed_);
      break;
    }
    double reach = l.time + left * rate;
    double crossing = NextExitCrossing(layer);
    if (crossing <= reach) {
      Collect(layer, l.time, crossing, now, rate);
      double used = std::min(left, (crossing - l.time) / rate);
      AdvanceBlend(l, used * speed_);
      now += used;
      left -= used;
      l.time = crossing;
      TryTransitions(layer, now, crossing);
    } else {
      Collect(layer, l.time, reach, now, rate);
      AdvanceBlend(l, left * speed_);
      l.time = reach;
      left = 0.0;
    }
  }
}

double Animator::NextExitCrossing(int layer) {
  const LayerRuntime& l = layers_[layer];
  const LayerSettings& ls = asset_->Layers()[layer];
  const StateSettings& s = ls.states[l.state];
  double best = kNever;
  for (std::size_t j = 0; j < s.transitions.size(); ++j) {
    const TransitionSettings& t = ls.transitions[s.transitions[j]];
    double c = kNever;
    if (t.hasExitTime) {
      double first = ExitPoint(t, s);
      if (!s.clip.loop) {
        if (first > l.time) c = first;
      } else {
        // A looping clip meets the exit time again on every pass: first + k * length.
        double len = s.clip.length;
        double k = std::max(0.0, std::floor((l.time - first) / len) + 1.0);
        c = first + k * len;
        while (c <= l.time) c = first + (++k) * len;
        while (k > 0.0 && first + (k - 1.0) * len > l.time) c = first + (--k) * len;
      }
    }
    crossings_[j] = c;
    best = std::min(best, c);
  }
  return best;
}

bool Animator::TryTransitions(int layer, double now, double crossing) {
  const LayerRuntime& l = layers_[layer];
  const LayerSettings& ls = asset_->Layers()[layer];
  // Any-state transitions come first: death must win over whatever the state would do next.
  for (int idx : ls.anyStateTransitions) {
    const TransitionSettings& t = ls.transitions[idx];
    if (t.to == l.state && !t.toSelf) continue;
    if (ConditionsHold(t)) {
      Enter(layer, t.to, &t, now);
      return true;
    }
  }
  const StateSettings& s = ls.states[l.state];
  for (std::size_t j = 0; j < s.transitions.size(); ++j) {
    const TransitionSettings& t = ls.transitions[s.transitions[j]];
    if (t.hasExitTime) {
      if (s.clip.loop) {
        // Only at the moment the playhead passes this transition's exit time.
        if (crossing < 0.0 || crossings_[j] != crossing) continue;
      } else if (l.time < ExitPoint(t, s)) {
        continue;  // a clip that holds its last frame stays past its exit time
      }
    }
    if (ConditionsHold(t)) {
      Enter(layer, t.to, &t, now);
      return true;
    }
  }
  return false;
}

bool Animator::ConditionsHold(const TransitionSettings& t) const {
  const auto& ps = asset_->Parameters();
  for (const ConditionSettings& c : t.conditions) {
    const ParamValue& v = params_[c.param];
    bool isInt = ps[c.param].type == ParamType::Int;
    bool ok = false;
    switch (c.op) {
      case ConditionOp::IsTrue: ok = v.b; break;
      case ConditionOp::IsFalse: ok = !v.b; break;
      case ConditionOp::TriggerSet: ok = v.b; break;
      case ConditionOp::Greater: ok = isInt ? v.i > c.intValue : v.f > c.floatValue; break;
      case ConditionOp::Less: ok = isInt ? v.i < c.intValue : v.f < c.floatValue; break;
      case ConditionOp::Equals: ok = isInt ? v.i == c.intValue : v.f == c.floatValue; break;
      case ConditionOp::NotEquals: ok = isInt ? v.i != c.intValue : v.f != c.floatValue; break;
    }
    if (!ok) return false;
  }
  return true;
}

void Animator::Enter(int layer, int state, const TransitionSettings* via, double now) {
  LayerRuntime& l = layers_[layer];
  if (via) {
    for (const ConditionSettings& c : via->conditions) {
      if (c.op == ConditionOp::TriggerSet) params_[c.param].b = false;
    }
    for (int r : via->resets) params_[r].b = false;
    if (via->duration > 0.0f) {
      l.previousState = l.state;
      l.blendElapsed = 0.0f;
      l.blendDuration = via->duration;
    } else {
      l.previousState = -1;
    }
  }
  l.state = state;
  l.time = 0.0;
  l.entryPending = false;
  // Events at time 0 belong to the entry itself; the later windows are open at their start.
  if (!audible_) return;
  for (const EventSettings& e : asset_->Layers()[layer].states[state].clip.events) {
    if (e.time > 0.0f) break;  // sorted by time
    pending_.push_back({&e, now, layer, state});
  }
}

// Events whose time lies in (from, to] of clip time, on every pass of a looping clip.
void Animator::Collect(int layer, double from, double to, double now, double rate) {
  if (!audible_) return;
  const StateSettings& s = asset_->Layers()[layer].states[layers_[layer].state];
  const auto& events = s.clip.events;
  if (events.empty()) return;
  if (!s.clip.loop) {
    for (const EventSettings& e : events) {
      double x = e.time;
      if (x > from && x <= to) pending_.push_back({&e, now + (x - from) / rate, layer, layers_[layer].state});
    }
    return;
  }
  // Every instance is tested as k * length + time, the same expression on every step, so
  // neighbouring windows, which share their edge, can neither both take it nor both miss it.
  double len = s.clip.length;
  for (double k = std::max(0.0, std::floor(from / len) - 1.0); k * len <= to; k += 1.0) {
    for (const EventSettings& e : events) {
      double x = k * len + e.time;
      if (x > from && x <= to) pending_.push_back({&e, now + (x - from) / rate, layer, layers_[layer].state});
    }
  }
}

void Animator::AdvanceBlend(LayerRuntime& l, double dt) {
  if (l.previousState < 0) return;
  l.blendElapsed += static_cast<float>(dt);
  if (l.blendElapsed >= l.blendDuration) l.previousState = -1;
}

}  // namespace sk::anim
