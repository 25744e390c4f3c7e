/*
 * Turns the JSON text of a controller into a checked, index-based ControllerAsset, or into one
 * error message naming the value at fault. Load reads a file's bytes and hands them to Parse,
 * which runs the JSON parser and then ControllerParser over the resulting tree. The parser
 * descends from the root through layers, states and transitions, writing into one asset and
 * carrying a path string such as "layers[0].states[2].clip" for messages. Order matters:
 * parameters come before layers, and a layer's states before its transitions, because names are
 * turned into indices as they are met. The first problem throws Failure, which Parse catches, so a
 * partly filled asset is never handed out.
 */
#include "platform/animation/controller_asset.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

namespace sk::anim {

using json = nlohmann::json;

namespace {

// Thrown inside the parser only; Parse turns it into the error text.
struct Failure {
  // Empty when the root value itself is wrong; Parse then prints "(top level)" in its place.
  std::string path;
  std::string message;
};

// Marked noreturn so that callers can end a branch or a switch case with it and need no return or
// break afterwards.
[[noreturn]] void Fail(std::string path, std::string message) {
  throw Failure{std::move(path), std::move(message)};
}

// An empty base is the root, so the key stands alone: "layers", but "layers[0].name" below it.
std::string Key(const std::string& base, std::string_view key) {
  return base.empty() ? std::string(key) : base + "." + std::string(key);
}

std::string Item(const std::string& base, std::size_t i) {
  return base + "[" + std::to_string(i) + "]";
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Rejects unlisted keys, so a misspelt optional field is an error instead of silently leaving the
// default in place. The value must already be known to be an object, because key() on an array's
// iterator throws a json exception; callers run ExpectObject first.
void CheckKeys(const json& obj, const std::string& path, std::initializer_list<std::string_view> allowed) {
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (std::find(allowed.begin(), allowed.end(), it.key()) == allowed.end()) {
      Fail(Key(path, it.key()), "unknown field");
    }
  }
}

// Hands back the same reference it was given, so the check can wrap an expression; the JSON tree
// must outlive the result.
const json& ExpectObject(const json& v, const std::string& path) {
  if (!v.is_object()) Fail(path, std::string("expected an object, found ") + v.type_name());
  return v;
}

const json& ExpectArray(const json& v, const std::string& path) {
  if (!v.is_array()) Fail(path, std::string("expected an array, found ") + v.type_name());
  return v;
}

// A key present with the value null counts as found here; the type check that follows rejects it.
// The error path includes the absent key, for example "layers[0].states: missing".
const json& Require(const json& obj, const std::string& path, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end()) Fail(Key(path, key), "missing");
  return *it;
}

// Returns null for an absent key, which callers take as "keep the default". The pointer refers
// into obj.
const json* Find(const json& obj, std::string_view key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// For values used as identifiers. ExpectString is the variant that lets an empty string through,
// as for a clip's name or an event's string argument.
std::string ExpectName(const json& v, const std::string& path) {
  if (!v.is_string()) Fail(path, std::string("expected a string, found ") + v.type_name());
  std::string s = v.get<std::string>();
  if (s.empty()) Fail(path, "must not be empty");
  return s;
}

std::string ExpectString(const json& v, const std::string& path) {
  if (!v.is_string()) Fail(path, std::string("expected a string, found ") + v.type_name());
  return v.get<std::string>();
}

bool ExpectBool(const json& v, const std::string& path) {
  if (!v.is_boolean()) Fail(path, std::string("expected true or false, found ") + v.type_name());
  return v.get<bool>();
}

// Accepts integers as well as fractions. The range is tested on the double, before the cast,
// because converting a double beyond float's range is undefined: 1e39 fails here. Very small
// values pass and may round to 0, which matters to callers that demand more than 0.
float ExpectNumber(const json& v, const std::string& path) {
  if (!v.is_number()) Fail(path, std::string("expected a number, found ") + v.type_name());
  double d = v.get<double>();
  if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) {
    Fail(path, "number out of range");
  }
  return static_cast<float>(d);
}

// Goes by how the number is written: 2 passes, while 2.0 is stored as floating point and is
// refused as a fraction.
int ExpectInt(const json& v, const std::string& path) {
  if (!v.is_number_integer()) {
    Fail(path, std::string("expected an integer, found ") + (v.is_number() ? "a fraction" : v.type_name()));
  }
  // The JSON parser stores non-negative integers as unsigned 64-bit. Reading a huge one as signed
  // could wrap it to a negative value that looks in range, so unsigned values get their own upper
  // check: 3000000000 stops here, -3000000000 at the signed check below.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) Fail(path, "integer out of range");
    return static_cast<int>(u);
  }
  auto i = v.get<std::int64_t>();
  if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) {
    Fail(path, "integer out of range");
  }
  return static_cast<int>(i);
}

const char* TypeWord(ParamType t) {
  switch (t) {
    case ParamType::Bool: return "bool";
    case ParamType::Int: return "int";
    case ParamType::Float: return "float";
    case ParamType::Trigger: return "trigger";
  }
  return "?";
}

}  // namespace

// Fills the asset's private members directly, as its friend. After a Failure the asset is
// incomplete and has to be dropped.
class ControllerParser {
 public:
  explicit ControllerParser(ControllerAsset& out) : a_(out) {}

  // Parameters are read before layers whatever their order in the file, since conditions and
  // resets look parameter names up in the asset. A file without parameters is accepted, but then
  // no condition can name one.
  void Root(const json& root) {
    ExpectObject(root, "");
    CheckKeys(root, "", {"description", "parameters", "layers"});
    // Checked for type and then discarded; the asset does not keep it.
    if (const json* d = Find(root, "description")) ExpectString(*d, "description");
    if (const json* p = Find(root, "parameters")) Parameters(*p, "parameters");
    const json& layers = ExpectArray(Require(root, "", "layers"), "layers");
    if (layers.empty()) Fail("layers", "a controller needs at least one layer");
    for (std::size_t i = 0; i < layers.size(); ++i) Layer(layers[i], Item("layers", i));
  }

 private:
  void Parameters(const json& arr, const std::string& path) {
    ExpectArray(arr, path);
    for (std::size_t i = 0; i < arr.size(); ++i) {
      std::string p = Item(path, i);
      const json& o = ExpectObject(arr[i], p);
      CheckKeys(o, p, {"name", "type", "default"});
      ParameterSettings s;
      s.name = ExpectName(Require(o, p, "name"), Key(p, "name"));
      std::string type = ExpectString(Require(o, p, "type"), Key(p, "type"));
      if (type == "bool") s.type = ParamType::Bool;
      else if (type == "int") s.type = ParamType::Int;
      else if (type == "float") s.type = ParamType::Float;
      else if (type == "trigger") s.type = ParamType::Trigger;
      else Fail(Key(p, "type"), "unknown parameter type " + Quoted(type) + " (bool, int, float or trigger)");
      // The type is settled by now and decides how the default is read, so an int parameter with
      // default 1.5 is an error. Without a default, the initial values in ParameterSettings stand.
      if (const json* d = Find(o, "default")) {
        std::string dp = Key(p, "default");
        switch (s.type) {
          case ParamType::Bool: s.defaultBool = ExpectBool(*d, dp); break;
          case ParamType::Int: s.defaultInt = ExpectInt(*d, dp); break;
          case ParamType::Float: s.defaultFloat = ExpectNumber(*d, dp); break;
          case ParamType::Trigger: Fail(dp, "a trigger has no default; it starts unset");
        }
      }
      // The index registered is the size before push_back, which is the position the entry is
      // about to take. Both steps must stay together, or names would resolve to the wrong
      // parameter.
      if (!a_.parameterIndex_.Add(s.name, static_cast<int>(a_.parameters_.size()))) {
        Fail(Key(p, "name"), "duplicate parameter " + Quoted(s.name));
      }
      a_.parameters_.push_back(std::move(s));
    }
  }

  int ParameterRef(const json& v, const std::string& path) {
    std::string name = ExpectName(v, path);
    int i = a_.FindParameter(name);
    if (i < 0) Fail(path, "unknown parameter " + Quoted(name));
    return i;
  }

  // Builds the layer in a local and appends it to the asset last, so FindLayer in the duplicate
  // check sees just the layers before this one.
  void Layer(const json& v, const std::string& path) {
    const json& o = ExpectObject(v, path);
    CheckKeys(o, path, {"name", "weight", "ik", "defaultState", "states", "transitions"});
    LayerSettings layer;
    layer.name = ExpectName(Require(o, path, "name"), Key(path, "name"));
    if (a_.FindLayer(layer.name) >= 0) Fail(Key(path, "name"), "duplicate layer " + Quoted(layer.name));
    if (const json* w = Find(o, "weight")) {
      layer.defaultWeight = ExpectNumber(*w, Key(path, "weight"));
      if (layer.defaultWeight < 0.0f || layer.defaultWeight > 1.0f) Fail(Key(path, "weight"), "must be within 0..1");
    }
    if (const json* ik = Find(o, "ik")) layer.ik = ExpectBool(*ik, Key(path, "ik"));

    // States first, so that transitions may name states declared after them.
    NameIndex names;
    std::string sp = Key(path, "states");
    const json& states = ExpectArray(Require(o, path, "states"), sp);
    if (states.empty()) Fail(sp, "a layer needs at least one state");
    for (std::size_t i = 0; i < states.size(); ++i) {
      std::string p = Item(sp, i);
      layer.states.push_back(State(states[i], p));
      const std::string& n = layer.states.back().name;
      if (!names.Add(n, static_cast<int>(i))) Fail(Key(p, "name"), "duplicate state " + Quoted(n));
    }
    // Holds names by reference, so it must not be called once names has been moved into
    // stateIndex_ at the end of this method.
    auto stateRef = [&](const json& j, const std::string& p) {
      std::string n = ExpectName(j, p);
      int state = names.Find(n);
      if (state < 0) Fail(p, "unknown state " + Quoted(n) + " in layer " + Quoted(layer.name));
      return state;
    };

    layer.defaultState = stateRef(Require(o, path, "defaultState"), Key(path, "defaultState"));

    if (const json* t = Find(o, "transitions")) {
      std::string tp = Key(path, "transitions");
      ExpectArray(*t, tp);
      for (std::size_t i = 0; i < t->size(); ++i) {
        std::string p = Item(tp, i);
        TransitionSettings tr = Transition((*t)[i], p, stateRef);
        int index = static_cast<int>(layer.transitions.size());
        // Transitions are stored once and referred to by index. With three in the file, from
        // "Idle", "*" and "Idle", the Idle state lists 0 and 2 and anyStateTransitions lists 1, so
        // file order survives in both lists. The branch reads tr.from before tr is moved away
        // below.
        if (tr.from == TransitionSettings::kAnyState) layer.anyStateTransitions.push_back(index);
        else layer.states[tr.from].transitions.push_back(index);
        layer.transitions.push_back(std::move(tr));
      }
    }

    // These three containers grow in step, so one layer index is valid in all of them; FindState
    // relies on this. The name is copied into the index before the layer is moved. Add's result
    // needs no test, as duplicates were refused above.
    a_.layerIndex_.Add(layer.name, static_cast<int>(a_.layers_.size()));
    a_.stateIndex_.push_back(std::move(names));
    a_.layers_.push_back(std::move(layer));
  }

  StateSettings State(const json& v, const std::string& path) {
    const json& o = ExpectObject(v, path);
    CheckKeys(o, path, {"name", "clip", "speed", "rootMotion"});
    StateSettings s;
    s.name = ExpectName(Require(o, path, "name"), Key(path, "name"));
    // Transition reads "*" in "from" as any state before looking for a state name, so a state
    // called that could not be told apart.
    if (s.name == "*") Fail(Key(path, "name"), "\"*\" stands for any state and cannot name one");
    // Zero is allowed.
    if (const json* sp = Find(o, "speed")) {
      s.speed = ExpectNumber(*sp, Key(path, "speed"));
      if (s.speed < 0.0f) Fail(Key(path, "speed"), "must not be negative (clips do not play backwards)");
    }
    if (const json* rm = Find(o, "rootMotion")) s.rootMotion = ExpectBool(*rm, Key(path, "rootMotion"));

    std::string cp = Key(path, "clip");
    const json& c = ExpectObject(Require(o, path, "clip"), cp);
    CheckKeys(c, cp, {"name", "length", "loop", "events"});
    if (const json* n = Find(c, "name")) s.clip.name = ExpectString(*n, Key(cp, "name"));
    s.clip.length = ExpectNumber(Require(c, cp, "length"), Key(cp, "length"));
    // Also catches a length such as 1e-50, which is above 0 in the file but becomes 0 as a float.
    if (!(s.clip.length > 0.0f)) Fail(Key(cp, "length"), "must be greater than 0 seconds");
    if (const json* l = Find(c, "loop")) s.clip.loop = ExpectBool(*l, Key(cp, "loop"));
    if (const json* ev = Find(c, "events")) {
      std::string ep = Key(cp, "events");
      ExpectArray(*ev, ep);
      // Needs the clip's length, which is why length is read before the events.
      for (std::size_t i = 0; i < ev->size(); ++i) s.clip.events.push_back(Event((*ev)[i], Item(ep, i), s.clip.length));
      // Stable, so events at equal times keep file order: A at 0.5, B at 0.2 and C at 0.5 become
      // B, A, C.
      std::stable_sort(s.clip.events.begin(), s.clip.events.end(),
                       [](const EventSettings& a, const EventSettings& b) { return a.time < b.time; });
    }
    return s;
  }

  EventSettings Event(const json& v, const std::string& path, float length) {
    const json& o = ExpectObject(v, path);
    CheckKeys(o, path, {"time", "name", "int", "float", "string"});
    EventSettings e;
    e.time = ExpectNumber(Require(o, path, "time"), Key(path, "time"));
    // Both ends are inclusive: with a length of 1.2, events at 0 and at 1.2 are accepted.
    if (e.time < 0.0f || e.time > length) {
      std::ostringstream m;
      m << "must be within the clip, 0.." << length << " seconds";
      Fail(Key(path, "time"), m.str());
    }
    e.name = ExpectName(Require(o, path, "name"), Key(path, "name"));
    // Counts the arguments because argType alone would just show the last one read. With none
    // present it stays None.
    int args = 0;
    if (const json* i = Find(o, "int")) { e.intArg = ExpectInt(*i, Key(path, "int")); e.argType = EventArgType::Int; ++args; }
    if (const json* f = Find(o, "float")) { e.floatArg = ExpectNumber(*f, Key(path, "float")); e.argType = EventArgType::Float; ++args; }
    if (const json* s = Find(o, "string")) { e.stringArg = ExpectString(*s, Key(path, "string")); e.argType = EventArgType::String; ++args; }
    if (args > 1) Fail(path, "an event carries at most one argument (int, float or string)");
    return e;
  }

  // A template because stateRef is a lambda local to Layer, whose type cannot be named here.
  template <class StateRef>
  TransitionSettings Transition(const json& v, const std::string& path, StateRef&& stateRef) {
    const json& o = ExpectObject(v, path);
    CheckKeys(o, path, {"from", "to", "conditions", "exitTime", "duration", "toSelf", "resets"});
    TransitionSettings t;
    const json& from = Require(o, path, "from");
    // The string test must come first: get<std::string> throws a json exception on other types,
    // and Parse catches just Failure around this parser. Other types go to stateRef, which reports
    // them with their path.
    if (from.is_string() && from.get<std::string>() == "*") t.from = TransitionSettings::kAnyState;
    else t.from = stateRef(from, Key(path, "from"));
    // "*" is not a valid target: no state can bear that name, so it fails as unknown.
    t.to = stateRef(Require(o, path, "to"), Key(path, "to"));
    bool any = t.from == TransitionSettings::kAnyState;

    // Takes a boolean or a number: true means the clip's end (1), 0.75 means three quarters
    // through, and values above 1 are accepted. With false there is no exit time, so the check at
    // the end then demands conditions. On an any-state transition even false is refused.
    if (const json* e = Find(o, "exitTime")) {
      std::string ep = Key(path, "exitTime");
      if (any) Fail(ep, "an any-state transition has no clip to wait for; exit time is not allowed");
      if (e->is_boolean()) {
        t.hasExitTime = e->get<bool>();
        t.exitTime = 1.0f;
      } else {
        t.hasExitTime = true;
        t.exitTime = ExpectNumber(*e, ep);
        if (!(t.exitTime > 0.0f)) Fail(ep, "must be greater than 0 (normalized clip time; 1 = clip end)");
      }
    }
    if (const json* d = Find(o, "duration")) {
      t.duration = ExpectNumber(*d, Key(path, "duration"));
      if (t.duration < 0.0f) Fail(Key(path, "duration"), "must not be negative");
    }
    if (const json* s = Find(o, "toSelf")) {
      if (!any) Fail(Key(path, "toSelf"), "only an any-state transition can choose whether it restarts its target");
      t.toSelf = ExpectBool(*s, Key(path, "toSelf"));
    }
    if (const json* c = Find(o, "conditions")) {
      std::string cp = Key(path, "conditions");
      ExpectArray(*c, cp);
      for (std::size_t i = 0; i < c->size(); ++i) t.conditions.push_back(Condition((*c)[i], Item(cp, i)));
    }
    if (const json* r = Find(o, "resets")) {
      std::string rp = Key(path, "resets");
      ExpectArray(*r, rp);
      for (std::size_t i = 0; i < r->size(); ++i) {
        // Resolved to an index first, so the type check and the message can use the declared
        // parameter.
        int p = ParameterRef((*r)[i], Item(rp, i));
        if (a_.parameters_[p].type != ParamType::Trigger) {
          Fail(Item(rp, i), Quoted(a_.parameters_[p].name) + " is a " + TypeWord(a_.parameters_[p].type) + ", only triggers can be reset");
        }
        t.resets.push_back(p);
      }
    }
    // Without either, the transition would be taken at every evaluation: always a mistake.
    if (t.conditions.empty() && !t.hasExitTime) Fail(path, "a transition needs conditions or an exit time");
    return t;
  }

  // The parameter is resolved first because its type decides the default operator, which operators
  // fit and how the value is read.
  ConditionSettings Condition(const json& v, const std::string& path) {
    const json& o = ExpectObject(v, path);
    CheckKeys(o, path, {"param", "op", "value"});
    ConditionSettings c;
    c.param = ParameterRef(Require(o, path, "param"), Key(path, "param"));
    // This reference stays valid because parameters_ no longer grows once layers are being read.
    const ParameterSettings& p = a_.parameters_[c.param];
    // Bool and trigger conditions may leave the operator out, so {"param": "x"} on a bool means
    // "is true". Numbers have no obvious default and must state one.
    const json* opj = Find(o, "op");
    std::string op;
    if (opj) op = ExpectString(*opj, Key(path, "op"));
    else if (p.type == ParamType::Bool) op = "true";
    else if (p.type == ParamType::Trigger) op = "set";
    else Fail(Key(path, "op"), "missing (greater, less, equals or notEquals for " + std::string(TypeWord(p.type)) + " " + Quoted(p.name) + ")");

    struct OpName { const char* word; ConditionOp op; };
    static constexpr OpName kOps[] = {{"true", ConditionOp::IsTrue},     {"false", ConditionOp::IsFalse},
                                      {"greater", ConditionOp::Greater}, {"less", ConditionOp::Less},
                                      {"equals", ConditionOp::Equals},   {"notEquals", ConditionOp::NotEquals},
                                      {"set", ConditionOp::TriggerSet}};
    auto found = std::find_if(std::begin(kOps), std::end(kOps), [&](const OpName& n) { return op == n.word; });
    if (found == std::end(kOps)) Fail(Key(path, "op"), "unknown operator " + Quoted(op));
    c.op = found->op;

    bool numeric = c.op == ConditionOp::Greater || c.op == ConditionOp::Less || c.op == ConditionOp::Equals ||
                   c.op == ConditionOp::NotEquals;
    // Pairs operator with type: "greater" on a bool fails, and so does "true" on an int. An
    // operator added to kOps must be admitted here too, or it will be rejected for all types.
    bool fits = (p.type == ParamType::Bool && (c.op == ConditionOp::IsTrue || c.op == ConditionOp::IsFalse)) ||
                (p.type == ParamType::Trigger && c.op == ConditionOp::TriggerSet) ||
                ((p.type == ParamType::Int || p.type == ParamType::Float) && numeric);
    if (!fits) {
      Fail(Key(path, "op"), "operator " + Quoted(op) + " does not apply to " + TypeWord(p.type) + " " + Quoted(p.name));
    }
    const json* val = Find(o, "value");
    // A value is required for numeric operators and refused for the rest. It is read by the
    // parameter's type, so comparing an int with 2.5 is an error; the field for the other type
    // keeps its default.
    if (numeric) {
      if (!val) Fail(Key(path, "value"), "missing");
      if (p.type == ParamType::Int) c.intValue = ExpectInt(*val, Key(path, "value"));
      else c.floatValue = ExpectNumber(*val, Key(path, "value"));
    } else if (val) {
      Fail(Key(path, "value"), std::string("a ") + TypeWord(p.type) + " condition takes no value");
    }
    return c;
  }

  ControllerAsset& a_;
};

// A layer index out of range gives -1, just like an unknown name, so callers cannot tell the two
// apart.
int ControllerAsset::FindState(int layer, std::string_view name) const {
  if (layer < 0 || layer >= static_cast<int>(stateIndex_.size())) return -1;
  return stateIndex_[layer].Find(name);
}

// Works in two stages, syntax and then content, with a separate catch for each. On failure the
// asset pointer stays null, which makes the result test false, and error holds the text.
ControllerLoad ControllerAsset::Parse(std::string_view text, std::string_view source) {
  ControllerLoad result;
  std::string src(source);
  json root;
  try {
    root = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {  // a syntax error, or a number out of range
    // nlohmann prefixes "[json.exception.parse_error.101] "; the rest names line and column.
    std::string what = e.what();
    if (auto pos = what.find("] "); pos != std::string::npos) what = what.substr(pos + 2);
    result.error = src + ": bad JSON: " + what;
    return result;
  }
  // Non-const while the parser fills it; it becomes a pointer to const when moved into the result.
  auto asset = std::make_shared<ControllerAsset>();
  asset->source_ = src;
  try {
    ControllerParser(*asset).Root(root);
  } catch (const Failure& f) {
    // Gives messages such as "fighter.json: layers[0].name: missing".
    result.error = src + ": " + (f.path.empty() ? std::string("(top level)") : f.path) + ": " + f.message;
    return result;
  }
  result.asset = std::move(asset);
  return result;
}

// Opened in binary so the parser receives the bytes as stored, without newline translation.
ControllerLoad ControllerAsset::Load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    ControllerLoad r;
    r.error = file.string() + ": cannot open the file";
    return r;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // Tests for a read error after the copy. An empty file passes this test and is reported by Parse
  // as bad JSON.
  if (in.bad()) {
    ControllerLoad r;
    r.error = file.string() + ": cannot read the file";
    return r;
  }
  return Parse(text.str(), file.string());
}

}  // namespace sk::anim
