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
  Plan();
  pending_.reserve(8);
  Reset();
}

void Animator::Plan() {
  const auto& ps = asset_->Parameters();
  params_.assign(ps.size(), ParamValue{});
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < ps.size(); ++i) {
    paramNames_.Add(ps[i].name, static_cast<int>(i));
    params_[i].type = ps[i].type;
    if (ps[i].type == ParamType::Bool || ps[i].type == ParamType::Trigger) params_[i].bit = bits++;
  }
  moreBits_.assign(bits > 32 ? (bits - 1) / 32 : 0, 0u);

  auto addRule = [&](const TransitionSettings& t, double exitAt) {
    Rule r;
    r.firstCheck = static_cast<std::uint32_t>(checks_.size());
    for (const ConditionSettings& c : t.conditions) {
      const ParamValue& p = params_[c.param];
      Check k{static_cast<std::uint32_t>(c.param), CheckOp::BitSet, c.intValue, c.floatValue};
      bool isInt = p.type == ParamType::Int;
      switch (c.op) {
        case ConditionOp::IsTrue:
        case ConditionOp::TriggerSet:
        case ConditionOp::IsFalse: {
          bool set = c.op != ConditionOp::IsFalse;
          if (p.bit < 32) {
            (set ? r.mustSet : r.mustClear) |= 1u << p.bit;
            continue;
          }
          k.param = p.bit;
          k.op = set ? CheckOp::BitSet : CheckOp::BitClear;
          break;
        }
        case ConditionOp::Greater: k.op = isInt ? CheckOp::IntGreater : CheckOp::FloatGreater; break;
        case ConditionOp::Less: k.op = isInt ? CheckOp::IntLess : CheckOp::FloatLess; break;
        case ConditionOp::Equals: k.op = isInt ? CheckOp::IntEquals : CheckOp::FloatEquals; break;
        case ConditionOp::NotEquals: k.op = isInt ? CheckOp::IntNotEquals : CheckOp::FloatNotEquals; break;
      }
      checks_.push_back(k);
    }
    r.endCheck = static_cast<std::uint32_t>(checks_.size());
    r.to = t.to;
    r.exit = t.hasExitTime;
    r.toSelf = t.toSelf;
    rules_.push_back(r);
    ruleSettings_.push_back(&t);
    ruleExitAt_.push_back(exitAt);
  };

  std::size_t most = 0;
  const auto& ls = asset_->Layers();
  for (std::size_t li = 0; li < ls.size(); ++li) {
    const LayerSettings& layer = ls[li];
    LayerPlan lp;
    lp.firstState = static_cast<std::uint32_t>(states_.size());
    lp.any.first = static_cast<std::uint32_t>(rules_.size());
    for (int idx : layer.anyStateTransitions) addRule(layer.transitions[idx], kNever);
    lp.any.end = static_cast<std::uint32_t>(rules_.size());
    Gate(lp.any);
    for (const StateSettings& st : layer.states) {
      StatePlan sp;
      sp.rules.first = static_cast<std::uint32_t>(rules_.size());
      for (int idx : st.transitions) {
        const TransitionSettings& t = layer.transitions[idx];
        addRule(t, ExitPoint(t, st));
        sp.exitRules = sp.exitRules || t.hasExitTime;
      }
      sp.rules.end = static_cast<std::uint32_t>(rules_.size());
      Gate(sp.rules);
      sp.length = st.clip.length;
      sp.speed = st.speed;
      sp.loop = st.clip.loop;
      sp.events = !st.clip.events.empty();
      sp.firstEvent = static_cast<std::uint32_t>(events_.size());
      for (const EventSettings& e : st.clip.events) events_.push_back({e.time, &e});
      sp.endEvent = static_cast<std::uint32_t>(events_.size());
      sp.rootMotion = st.rootMotion;
      states_.push_back(sp);
      most = std::max(most, st.transitions.size());
    }
    layerPlans_.push_back(lp);
    if (layer.ik) ikLayers_.push_back(static_cast<int>(li));
  }
  crossings_.resize(most);
}

void Animator::Gate(RuleRun& run) const {
  run.gated = true;
  run.anyBit = 0;
  for (std::uint32_t r = run.first; r < run.end; ++r) {
    run.gated = run.gated && rules_[r].mustSet != 0;
    run.anyBit |= rules_[r].mustSet;
  }
}

void Animator::Reset() {
  const auto& ps = asset_->Parameters();
  bits_ = 0;
  std::fill(moreBits_.begin(), moreBits_.end(), 0u);
  for (std::size_t i = 0; i < ps.size(); ++i) {
    ParamValue& p = params_[i];
    p.i = ps[i].defaultInt;
    p.f = ps[i].defaultFloat;
    p.velocity = 0.0f;
    if (ps[i].type == ParamType::Bool && ps[i].defaultBool) SetBit(p.bit, true);
  }
  const auto& ls = asset_->Layers();
  layers_.assign(ls.size(), LayerRuntime{});
  for (std::size_t i = 0; i < ls.size(); ++i) {
    layers_[i].state = ls[i].defaultState;
    layers_[i].weight = ls[i].defaultWeight;
    layers_[i].anyBits = layerPlans_[i].any.anyBit;
    layers_[i].anyGated = layerPlans_[i].any.gated;
    Settle(static_cast<int>(i));
  }
  hands_[0] = hands_[1] = HandGoal{};
  gaze_ = GazeGoal{};
  speed_ = 1.0f;
  enabled_ = true;
  rootMotion_ = false;
}

void Animator::Settle(int layer) {
  LayerRuntime& l = layers_[layer];
  l.plan = layerPlans_[layer].firstState + static_cast<std::uint32_t>(l.state);
  const StatePlan& s = states_[l.plan];
  l.loop = s.loop;
  l.exitRules = s.exitRules;
  l.events = s.events;
  l.speed = s.speed;
  l.firstRule = s.rules.first;
  l.endRule = s.rules.end;
  l.stateBits = s.rules.anyBit;
  l.stateGated = s.rules.gated;
}

void Animator::SetBit(std::uint32_t bit, bool on) {
  std::uint32_t& word = bit < 32 ? bits_ : moreBits_[(bit >> 5) - 1];
  std::uint32_t mask = 1u << (bit & 31);
  word = on ? (word | mask) : (word & ~mask);
}

// ---- parameters -------------------------------------------------------------------------

Animator::ParamValue* Animator::Param(std::string_view name, ParamType type) {
  int i = paramNames_.Find(name);
  if (i < 0 || params_[i].type != type) return nullptr;
  return &params_[i];
}

const Animator::ParamValue* Animator::Param(std::string_view name, ParamType type) const {
  int i = paramNames_.Find(name);
  if (i < 0 || params_[i].type != type) return nullptr;
  return &params_[i];
}

bool Animator::SetBool(std::string_view name, bool value) {
  ParamValue* p = Param(name, ParamType::Bool);
  if (p) SetBit(p->bit, value);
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
  if (p) SetBit(p->bit, true);
  return p != nullptr;
}

bool Animator::ResetTrigger(std::string_view name) {
  ParamValue* p = Param(name, ParamType::Trigger);
  if (p) SetBit(p->bit, false);
  return p != nullptr;
}

bool Animator::GetBool(std::string_view name) const {
  const ParamValue* p = Param(name, ParamType::Bool);
  return p && Bit(p->bit);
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
  return p && Bit(p->bit);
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
    if (layers_[i].weight > 0.0f && states_[layers_[i].plan].rootMotion) return true;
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
  for (int i : ikLayers_) {
    if (receiver_) receiver_->OnInverseKinematics(*this, i);
  }
}

// Transitions are looked at in "moments": the start of the step, and every point inside it
// where the playhead passes an exit time of the current state. At most one transition is taken
// per moment, which bounds the work and stops any-state loops from spinning.
void Animator::AdvanceLayer(int layer, double dt) {
  LayerRuntime& l = layers_[layer];
  // A layer that adds nothing to the pose does not act out its clip, so it raises no events.
  audible_ = l.weight > 0.0f;

  double now = 0.0;  // seconds into this step
  if (l.entryPending) Enter(layer, l.state, kNoRule, now);
  TryTransitions(layer, now, -1.0);

  double left = dt;
  while (left > 0.0) {
    double rate = static_cast<double>(speed_) * l.speed;  // clip seconds per second
    if (rate <= 0.0) {
      AdvanceBlend(l, left * speed_);
      break;
    }
    double reach = l.time + left * rate;
    double crossing = l.exitRules ? NextExitCrossing(layer) : kNever;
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
  const StatePlan& s = states_[l.plan];
  double best = kNever;
  for (std::uint32_t r = s.rules.first, j = 0; r < s.rules.end; ++r, ++j) {
    double c = kNever;
    if (rules_[r].exit) {
      double first = ruleExitAt_[r];
      if (!s.loop) {
        if (first > l.time) c = first;
      } else {
        // A looping clip meets the exit time again on every pass: first + k * length.
        double len = s.length;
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
  const std::uint32_t bits = bits_;
  // Any-state transitions come first: death must win over whatever the state would do next.
  if (!l.anyGated || (bits & l.anyBits) != 0) {
    const RuleRun& any = layerPlans_[layer].any;
    for (std::uint32_t r = any.first; r < any.end; ++r) {
      const Rule& t = rules_[r];
      if (t.to == l.state && !t.toSelf) continue;
      if (Holds(t, bits)) {
        Enter(layer, t.to, r, now);
        return true;
      }
    }
  }
  if (l.stateGated && (bits & l.stateBits) == 0) return false;
  for (std::uint32_t r = l.firstRule, j = 0; r < l.endRule; ++r, ++j) {
    const Rule& t = rules_[r];
    if (t.exit) {
      if (l.loop) {
        // Only at the moment the playhead passes this transition's exit time.
        if (crossing < 0.0 || crossings_[j] != crossing) continue;
      } else if (l.time < ruleExitAt_[r]) {
        continue;  // a clip that holds its last frame stays past its exit time
      }
    }
    if (Holds(t, bits)) {
      Enter(layer, t.to, r, now);
      return true;
    }
  }
  return false;
}

bool Animator::Holds(const Rule& r, std::uint32_t bits) const {
  if ((bits & r.mustSet) != r.mustSet || (bits & r.mustClear) != 0) return false;
  for (std::uint32_t k = r.firstCheck; k < r.endCheck; ++k) {
    const Check& c = checks_[k];
    bool ok = false;
    switch (c.op) {
      case CheckOp::IntGreater: ok = params_[c.param].i > c.intValue; break;
      case CheckOp::IntLess: ok = params_[c.param].i < c.intValue; break;
      case CheckOp::IntEquals: ok = params_[c.param].i == c.intValue; break;
      case CheckOp::IntNotEquals: ok = params_[c.param].i != c.intValue; break;
      case CheckOp::FloatGreater: ok = params_[c.param].f > c.floatValue; break;
      case CheckOp::FloatLess: ok = params_[c.param].f < c.floatValue; break;
      case CheckOp::FloatEquals: ok = params_[c.param].f == c.floatValue; break;
      case CheckOp::FloatNotEquals: ok = params_[c.param].f != c.floatValue; break;
      case CheckOp::BitSet: ok = Bit(c.param); break;
      case CheckOp::BitClear: ok = !Bit(c.param); break;
    }
    if (!ok) return false;
  }
  return true;
}

void Animator::Enter(int layer, int state, std::uint32_t via, double now) {
  LayerRuntime& l = layers_[layer];
  if (via != kNoRule) {
    const TransitionSettings& t = *ruleSettings_[via];
    for (const ConditionSettings& c : t.conditions) {
      if (c.op == ConditionOp::TriggerSet) SetBit(params_[c.param].bit, false);
    }
    for (int r : t.resets) {
      if (params_[r].type == ParamType::Trigger) SetBit(params_[r].bit, false);
    }
    if (t.duration > 0.0f) {
      l.previousState = l.state;
      l.blendElapsed = 0.0f;
      l.blendDuration = t.duration;
    } else {
      l.previousState = -1;
    }
  }
  if (l.state != state) {
    l.state = state;
    Settle(layer);
  }
  l.time = 0.0;
  l.entryPending = false;
  // Events at time 0 belong to the entry itself; the later windows are open at their start.
  if (!audible_ || !l.events) return;
  const StatePlan& s = states_[l.plan];
  for (std::uint32_t k = s.firstEvent; k < s.endEvent; ++k) {
    if (events_[k].time > 0.0f) break;  // sorted by time
    pending_.push_back({events_[k].settings, now, layer, state});
  }
}

// Events whose time lies in (from, to] of clip time, on every pass of a looping clip.
void Animator::Collect(int layer, double from, double to, double now, double rate) {
  const LayerRuntime& l = layers_[layer];
  if (!audible_ || !l.events) return;
  const StatePlan& s = states_[l.plan];
  const EventPlan* begin = events_.data() + s.firstEvent;
  const EventPlan* end = events_.data() + s.endEvent;
  if (!s.loop) {
    for (const EventPlan* e = begin; e != end; ++e) {
      double x = e->time;
      if (x > from && x <= to) pending_.push_back({e->settings, now + (x - from) / rate, layer, l.state});
    }
    return;
  }
  // Every instance is tested as k * length + time, the same expression on every step, so
  // neighbouring windows, which share their edge, can neither both take it nor both miss it.
  double len = s.length;
  for (double k = std::max(0.0, std::floor(from / len) - 1.0); k * len <= to; k += 1.0) {
    for (const EventPlan* e = begin; e != end; ++e) {
      double x = k * len + e->time;
      if (x > from && x <= to) pending_.push_back({e->settings, now + (x - from) / rate, layer, l.state});
    }
  }
}

void Animator::AdvanceBlend(LayerRuntime& l, double dt) {
  if (l.previousState < 0) return;
  l.blendElapsed += static_cast<float>(dt);
  if (l.blendElapsed >= l.blendDuration) l.previousState = -1;
}

}  // namespace sk::anim
