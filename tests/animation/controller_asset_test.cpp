/*
 * Checks that controller JSON becomes typed settings with names resolved to indexes, and that a
 * faulty controller is refused with an error saying where the fault is. Most tests parse text held
 * in memory; the last one goes through real files to check that the path leads the message. A load
 * result converts to false on failure and carries the error text, which the tests compare by
 * substring or prefix. Expected positions such as transitions[0] count from zero, in the order the
 * JSON lists them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/animation/controller_asset.h"
#include "recorder.h"

namespace sk::anim {
namespace {

TEST(ControllerAsset, ParsesTypedSettings) {
  // The input is arranged so that wrong handling shows: the default state is the second one, the
  // later event is listed first, and some fields are left out to exercise their defaults.
  auto a = test::MustParse(R"({
    "parameters": [
      {"name": "Aim", "type": "bool", "default": true},
      {"name": "DanceId", "type": "int", "default": 3},
      {"name": "Y", "type": "float", "default": 0.5},
      {"name": "Death", "type": "trigger"}
    ],
    "layers": [
      {"name": "Base", "defaultState": "Run", "ik": true,
       "states": [
         {"name": "Idle", "clip": {"length": 2, "loop": true}},
         {"name": "Run", "speed": 1.5, "rootMotion": true,
          "clip": {"name": "run", "length": 0.8,
                   "events": [{"time": 0.6, "name": "_Step", "string": "left"},
                              {"time": 0.2, "name": "_Step", "int": 4}]}}
       ],
       "transitions": [
         {"from": "Run", "to": "Idle", "exitTime": 0.5, "duration": 0.25,
          "conditions": [{"param": "Y", "op": "less", "value": 0.1}, {"param": "DanceId", "op": "notEquals", "value": 2}]},
         {"from": "*", "to": "Idle", "conditions": [{"param": "Death"}], "toSelf": true, "resets": ["Death"]}
       ]},
      {"name": "Attack", "weight": 0,
       "defaultState": "Empty", "states": [{"name": "Empty", "clip": {"length": 1}}]}
    ]})");
  ASSERT_TRUE(a);
  ASSERT_EQ(a->Parameters().size(), 4u);
  EXPECT_TRUE(a->Parameters()[0].defaultBool);
  EXPECT_EQ(a->Parameters()[1].defaultInt, 3);
  EXPECT_FLOAT_EQ(a->Parameters()[2].defaultFloat, 0.5f);
  EXPECT_EQ(a->Parameters()[3].type, ParamType::Trigger);
  EXPECT_EQ(a->FindParameter("Y"), 2);
  EXPECT_EQ(a->FindParameter("Nope"), -1);

  ASSERT_EQ(a->Layers().size(), 2u);
  const LayerSettings& base = a->Layers()[0];
  EXPECT_TRUE(base.ik);
  // Base gives no weight and gets 1, while Attack's explicit 0 must stay 0 and not be taken for a
  // missing value.
  EXPECT_FLOAT_EQ(base.defaultWeight, 1.0f);
  EXPECT_FLOAT_EQ(a->Layers()[1].defaultWeight, 0.0f);
  EXPECT_EQ(base.defaultState, a->FindState(0, "Run"));
  const StateSettings& run = base.states[1];
  EXPECT_TRUE(run.rootMotion);
  EXPECT_FALSE(run.clip.loop);
  EXPECT_FLOAT_EQ(run.speed, 1.5f);
  ASSERT_EQ(run.clip.events.size(), 2u);  // sorted by time
  // The event at 0.2 s, listed second in the JSON, carries the int and must come first; the one at
  // 0.6 s carries the string.
  EXPECT_EQ(run.clip.events[0].argType, EventArgType::Int);
  EXPECT_EQ(run.clip.events[0].intArg, 4);
  EXPECT_EQ(run.clip.events[1].stringArg, "left");

  // A state keeps indexes into its layer's transition list, not copies. The any-state transition
  // is absent here although it also applies to Run; it is reached through anyStateTransitions
  // instead.
  ASSERT_EQ(run.transitions.size(), 1u);
  const TransitionSettings& t = base.transitions[run.transitions[0]];
  EXPECT_TRUE(t.hasExitTime);
  EXPECT_FLOAT_EQ(t.exitTime, 0.5f);
  EXPECT_FLOAT_EQ(t.duration, 0.25f);
  ASSERT_EQ(t.conditions.size(), 2u);
  EXPECT_EQ(t.conditions[0].op, ConditionOp::Less);
  EXPECT_EQ(t.conditions[1].intValue, 2);
  ASSERT_EQ(base.anyStateTransitions.size(), 1u);
  const TransitionSettings& any = base.transitions[base.anyStateTransitions[0]];
  EXPECT_EQ(any.from, TransitionSettings::kAnyState);
  EXPECT_TRUE(any.toSelf);
  EXPECT_EQ(any.conditions[0].op, ConditionOp::TriggerSet);  // the default for a trigger
  // Names in "resets" are stored as parameter indexes, and "Death" is the fourth parameter. The
  // braces make a vector with the single element 3; parentheses would make three zeros.
  EXPECT_EQ(any.resets, std::vector<int>{3});
}

// The name index is open-addressed and grows as names are added: every name must stay
// findable across the regrowths, and near misses must not match. Long names are compared
// beyond the part a slot keeps.
TEST(ControllerAsset, EveryNameIsFoundAmongMany) {
  // Numbers below 100 get short names such as P7. From 100 on the names share a 22-character
  // beginning and differ only in their digits, so comparing just the beginning would confuse them.
  auto param = [](int i) { return (i < 100 ? "P" : "ParameterWithALongName") + std::to_string(i); };
  std::string params;
  std::string states;
  for (int i = 0; i < 150; ++i) {
    // The comma operator puts both appends under the one if, so neither list starts with a
    // separator.
    if (i) params += ", ", states += ", ";
    params += R"({"name": ")" + param(i) + R"(", "type": "float"})";
    states += R"({"name": "S)" + std::to_string(i) + R"(", "clip": {"length": 1}})";
  }
  auto a = test::MustParse(R"({"parameters": [)" + params + R"(], "layers": [{"name": "Base", "defaultState": "S7", "states": [)" +
                           states + "]}]}");
  ASSERT_TRUE(a);
  for (int i = 0; i < 150; ++i) {
    // Indexes follow the order in the JSON, so regrowing the lookup table must not renumber
    // anything.
    EXPECT_EQ(a->FindParameter(param(i)), i);
    EXPECT_EQ(a->FindState(0, std::string("S").append(std::to_string(i))), i);
  }
  EXPECT_EQ(a->Layers()[0].defaultState, 7);
  // Each miss is close to a real name: P100 does not exist because 100 has the long form, and
  // ...Name99 because 99 has the short one. Others differ by a trailing blank, letter case, a
  // leading zero, an extra digit or one letter in the middle. S1 is a state, and states must not
  // be found among parameters.
  for (const char* miss : {"", "P", "P100", "P1 ", "p1", "P01", "S1", "ParameterWithALongName", "ParameterWithALongName99",
                           "ParameterWithALongName1000", "ParameterWithALongNamf100"}) {
    EXPECT_EQ(a->FindParameter(miss), -1) << miss;
  }
  EXPECT_EQ(a->FindLayer("Base"), 0);
  EXPECT_EQ(a->FindLayer("Bas"), -1);
  // There is no layer 1, so the lookup must answer -1 instead of reading past the layer list.
  EXPECT_EQ(a->FindState(1, "S1"), -1);
}

// A valid controller with one spot replaced by each case's fragment.
std::string Controller(const std::string& params, const std::string& states, const std::string& transitions) {
  // The fragments are pasted in unchanged, so a caller with several entries supplies the commas
  // between them, and an empty string leaves an empty list. The default state is fixed as "A", so
  // the states must include one of that name, or the case may fail on the default state instead of
  // the fault it is about.
  return R"({"parameters": [)" + params + R"(], "layers": [{"name": "Base", "defaultState": "A", "states": [)" +
         states + R"(], "transitions": [)" + transitions + "]}]}";
}

// Some cases append to these lists and expect the position of the added entry, parameters[3] or
// states[2]. Adding an entry to either list moves those positions and the expected texts with
// them.
const std::string kParams = R"({"name": "Go", "type": "bool"}, {"name": "N", "type": "int"}, {"name": "T", "type": "trigger"})";
const std::string kStates = R"({"name": "A", "clip": {"length": 1}}, {"name": "B", "clip": {"length": 0.5, "loop": true}})";

// One faulty controller; what labels it in the test output.
struct BadCase {
  const char* what;
  std::string json;
  const char* expected;  // must appear in the error
};

TEST(ControllerAsset, BadFilesNameTheValue) {
  // Each row aims at one fault, so the path in the message can be tied to it. Rows that alter the
  // layer's own fields, such as its weight or default state, write out the whole JSON because
  // Controller fixes those. The "bad JSON line" text breaks on its third line, which the error
  // must name.
  const BadCase cases[] = {
      {"bad JSON", R"({"layers": [ )", "inline.json: bad JSON: "},
      {"bad JSON line", "{\n\"layers\": [\n}", "line 3"},
      {"no layers", R"({"parameters": []})", "inline.json: layers: missing"},
      {"unknown top-level field", R"({"layer": []})", "inline.json: layer: unknown field"},
      {"unknown parameter in condition",
       Controller(kParams, kStates, R"({"from": "A", "to": "B", "conditions": [{"param": "Goo"}]})"),
       "inline.json: layers[0].transitions[0].conditions[0].param: unknown parameter \"Goo\""},
      {"unknown target state", Controller(kParams, kStates, R"({"from": "A", "to": "C", "exitTime": true})"),
       "layers[0].transitions[0].to: unknown state \"C\" in layer \"Base\""},
      {"unknown source state", Controller(kParams, kStates, R"({"from": "Z", "to": "B", "exitTime": true})"),
       "layers[0].transitions[0].from: unknown state \"Z\""},
      {"wrong type of length", Controller(kParams, R"({"name": "A", "clip": {"length": "1"}})", ""),
       "layers[0].states[0].clip.length: expected a number, found string"},
      {"zero length", Controller(kParams, R"({"name": "A", "clip": {"length": 0}})", ""),
       "layers[0].states[0].clip.length: must be greater than 0"},
      {"misspelt field", Controller(kParams, R"({"name": "A", "clip": {"lenght": 1}})", ""),
       "layers[0].states[0].clip.lenght: unknown field"},
      {"wrong parameter type", Controller(R"({"name": "Go", "type": "boolean"})", kStates, ""),
       "parameters[0].type: unknown parameter type \"boolean\""},
      {"default of wrong type", Controller(R"({"name": "N", "type": "int", "default": 1.5})", kStates, ""),
       "parameters[0].default: expected an integer, found a fraction"},
      {"duplicate parameter", Controller(kParams + R"(, {"name": "Go", "type": "float"})", kStates, ""),
       "parameters[3].name: duplicate parameter \"Go\""},
      {"duplicate state", Controller(kParams, kStates + R"(, {"name": "A", "clip": {"length": 1}})", ""),
       "layers[0].states[2].name: duplicate state \"A\""},
      {"operator for another type",
       Controller(kParams, kStates, R"({"from": "A", "to": "B", "conditions": [{"param": "Go", "op": "greater", "value": 1}]})"),
       "conditions[0].op: operator \"greater\" does not apply to bool \"Go\""},
      {"int compared with a fraction",
       Controller(kParams, kStates, R"({"from": "A", "to": "B", "conditions": [{"param": "N", "op": "equals", "value": 0.5}]})"),
       "conditions[0].value: expected an integer"},
      {"numeric condition without value",
       Controller(kParams, kStates, R"({"from": "A", "to": "B", "conditions": [{"param": "N", "op": "less"}]})"),
       "conditions[0].value: missing"},
      {"trigger condition with value",
       Controller(kParams, kStates, R"({"from": "A", "to": "B", "conditions": [{"param": "T", "value": 1}]})"),
       "conditions[0].value: a trigger condition takes no value"},
      {"event after clip end",
       Controller(kParams, R"({"name": "A", "clip": {"length": 1, "events": [{"time": 1.5, "name": "_Shoot"}]}})", ""),
       "layers[0].states[0].clip.events[0].time: must be within the clip"},
      {"event with two arguments",
       Controller(kParams, R"({"name": "A", "clip": {"length": 1, "events": [{"time": 0, "name": "_S", "int": 1, "float": 2}]}})", ""),
       "clip.events[0]: an event carries at most one argument"},
      {"exit time on any state", Controller(kParams, kStates, R"({"from": "*", "to": "B", "exitTime": 0.5})"),
       "layers[0].transitions[0].exitTime: an any-state transition"},
      {"transition that always fires", Controller(kParams, kStates, R"({"from": "A", "to": "B"})"),
       "layers[0].transitions[0]: a transition needs conditions or an exit time"},
      {"reset of a bool", Controller(kParams, kStates, R"({"from": "A", "to": "B", "exitTime": true, "resets": ["Go"]})"),
       "layers[0].transitions[0].resets[0]: \"Go\" is a bool, only triggers can be reset"},
      {"unknown default state",
       R"({"layers": [{"name": "Base", "defaultState": "Nope", "states": [{"name": "A", "clip": {"length": 1}}]}]})",
       "layers[0].defaultState: unknown state \"Nope\""},
      {"negative speed", Controller(kParams, R"({"name": "A", "speed": -1, "clip": {"length": 1}})", ""),
       "layers[0].states[0].speed: must not be negative"},
      {"weight out of range",
       R"({"layers": [{"name": "Base", "weight": 2, "defaultState": "A", "states": [{"name": "A", "clip": {"length": 1}}]}]})",
       "layers[0].weight: must be within 0..1"},
  };
  for (const BadCase& c : cases) {
    // The second argument stands in for a file name at the front of the message. Some rows expect
    // it there, while others give just the path or the closing words.
    ControllerLoad load = ControllerAsset::Parse(c.json, "inline.json");
    EXPECT_FALSE(load) << c.what;
    // A substring match, so a message may say more than the row asks for. The full text is printed
    // on a mismatch.
    EXPECT_NE(load.error.find(c.expected), std::string::npos) << c.what << "\n  got: " << load.error;
  }
}

TEST(ControllerAsset, LoadNamesTheFile) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time from sharing, and deleting, one
  // directory.
  fs::path dir = fs::temp_directory_path() / ("sk_anim_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path bad = dir / "broken.json";
  // The stream is a temporary, destroyed at the end of this statement. That flushes and closes the
  // file before Load reads it.
  std::ofstream(bad) << R"({"layers": [{"name": "Base", "defaultState": "A", "states": [{"name": "A", "clip": {"length": -1}}]}]})";

  ControllerLoad load = ControllerAsset::Load(bad);
  EXPECT_FALSE(load);
  // rfind with position 0 can match at the very start alone, so this checks that the message
  // begins with the full path of the file, followed by the path of the value.
  EXPECT_EQ(load.error.rfind(bad.string() + ": layers[0].states[0].clip.length:", 0), 0u) << load.error;

  // A file that cannot be opened is reported through the same result and error text as a faulty
  // one.
  ControllerLoad missing = ControllerAsset::Load(dir / "missing.json");
  EXPECT_FALSE(missing);
  EXPECT_NE(missing.error.find("missing.json: cannot open the file"), std::string::npos) << missing.error;
  // The checks above are EXPECTs, which do not end the test, so a failed one still reaches this
  // cleanup.
  fs::remove_all(dir);
}

}  // namespace
}  // namespace sk::anim
