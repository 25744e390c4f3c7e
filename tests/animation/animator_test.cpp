/*
 * Drives an Animator through its setters and Update, then reads back the state, time, blend and
 * triggers it reports. The fixture tests share one two-layer controller, while the others parse
 * small JSON bodies of their own, with clip lengths that let the expected times be worked out by
 * hand. Parameters are set first and the transition is looked for after the next Update, so the
 * order of setters and steps is part of what is tested. Expected times are fractions of a clip:
 * seconds spent in the state, times its speed, divided by the clip length.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/animation/animator.h"
#include "recorder.h"

namespace sk::anim {
namespace {

using test::MustParse;

// The tests rely on details here: "Go" moves between Idle and Walk, "Fire" is read from Idle
// alone, and Shot leaves by its exit time without a condition. Nothing leads out of Dead. No
// condition reads "Spare", so it can change by a direct set or reset, or by the "resets" list of
// the transition to Dead.
constexpr const char* kBody = R"({
  "parameters": [
    {"name": "Go", "type": "bool"},
    {"name": "N", "type": "int", "default": 4},
    {"name": "F", "type": "float", "default": 0.25},
    {"name": "Fire", "type": "trigger"},
    {"name": "Die", "type": "trigger"},
    {"name": "Spare", "type": "trigger"}
  ],
  "layers": [
    {"name": "Base", "defaultState": "Idle",
     "states": [
       {"name": "Idle", "clip": {"length": 1, "loop": true}},
       {"name": "Walk", "clip": {"length": 1, "loop": true}},
       {"name": "Shot", "clip": {"length": 0.5}},
       {"name": "Dead", "clip": {"length": 2}}
     ],
     "transitions": [
       {"from": "*", "to": "Dead", "conditions": [{"param": "Die"}], "resets": ["Spare"]},
       {"from": "Idle", "to": "Walk", "conditions": [{"param": "Go"}], "duration": 0.2},
       {"from": "Walk", "to": "Idle", "conditions": [{"param": "Go", "op": "false"}]},
       {"from": "Idle", "to": "Shot", "conditions": [{"param": "Fire"}]},
       {"from": "Shot", "to": "Idle", "exitTime": true}
     ]},
    {"name": "Upper", "weight": 0.5, "defaultState": "Hold", "states": [{"name": "Hold", "clip": {"length": 1}}]}
  ]})";

// GoogleTest builds a new fixture for each TEST_F, so every test starts with a freshly parsed
// controller in Idle, with default parameters and no trigger left over from another test.
class AnimatorTest : public ::testing::Test {
 protected:
  Animator anim{MustParse(kBody)};
  std::string Base() const { return std::string(anim.CurrentState(0).stateName); }
};

TEST_F(AnimatorTest, ParametersKeepTheirTypes) {
  EXPECT_FALSE(anim.GetBool("Go"));
  EXPECT_EQ(anim.GetInteger("N"), 4);
  EXPECT_FLOAT_EQ(anim.GetFloat("F"), 0.25f);
  EXPECT_FALSE(anim.IsTriggerSet("Fire"));

  EXPECT_TRUE(anim.SetBool("Go", true));
  EXPECT_TRUE(anim.SetInteger("N", -3));
  EXPECT_TRUE(anim.SetFloat("F", 2.5f));
  EXPECT_TRUE(anim.SetTrigger("Spare"));
  EXPECT_TRUE(anim.GetBool("Go"));
  EXPECT_EQ(anim.GetInteger("N"), -3);
  EXPECT_FLOAT_EQ(anim.GetFloat("F"), 2.5f);
  EXPECT_TRUE(anim.IsTriggerSet("Spare"));
  EXPECT_TRUE(anim.ResetTrigger("Spare"));
  EXPECT_FALSE(anim.IsTriggerSet("Spare"));

  // Wrong type or unknown name: refused, nothing changes.
  EXPECT_FALSE(anim.SetFloat("N", 9.0f));
  EXPECT_FALSE(anim.SetBool("Fire", true));
  EXPECT_FALSE(anim.SetTrigger("Go"));
  EXPECT_FALSE(anim.SetInteger("Missing", 1));
  // Still the -3 set above, so the refused SetFloat did not store a converted 9.
  EXPECT_EQ(anim.GetInteger("N"), -3);
  EXPECT_FALSE(anim.IsTriggerSet("Fire"));
  // A getter of the wrong type, or for an unknown name, gives false or 0 instead of failing, so a
  // caller that must tell "missing" from "zero" has to ask HasParameter.
  EXPECT_FALSE(anim.GetBool("Fire"));
  EXPECT_EQ(anim.GetInteger("Missing"), 0);
  EXPECT_FALSE(anim.HasParameter("Missing"));
}

TEST_F(AnimatorTest, TriggerIsConsumedOnlyByTheTransitionThatUsesIt) {
  anim.SetTrigger("Fire");
  anim.Update(0.01f);
  EXPECT_EQ(Base(), "Shot");
  EXPECT_FALSE(anim.IsTriggerSet("Fire"));

  // From Walk no transition reads "Fire": it waits, set, until one does.
  anim.Update(0.6f);  // Shot ends, back to Idle
  // By now Shot has had 0.01 s of its 0.5 s clip, so the 0.6 s step ends it after 0.49 s and
  // spends the other 0.11 s in Idle. That matters because "Go" leads to Walk from Idle, not from
  // Shot.
  anim.SetBool("Go", true);
  anim.Update(0.01f);
  ASSERT_EQ(Base(), "Walk");
  anim.SetTrigger("Fire");
  anim.Update(0.5f);
  EXPECT_EQ(Base(), "Walk");
  EXPECT_TRUE(anim.IsTriggerSet("Fire"));

  // One transition per evaluation: Walk -> Idle now, Idle -> Shot at the next Update.
  anim.SetBool("Go", false);
  // Both "Go" off and "Fire" on are waiting here. If one Update could chain transitions, this step
  // would already end in Shot.
  anim.Update(0.01f);
  EXPECT_EQ(Base(), "Idle");
  EXPECT_TRUE(anim.IsTriggerSet("Fire"));
  anim.Update(0.01f);
  EXPECT_EQ(Base(), "Shot");
  EXPECT_FALSE(anim.IsTriggerSet("Fire"));
}

TEST_F(AnimatorTest, ExitTimeCarriesTheRestOfTheStepIntoTheNextState) {
  anim.SetTrigger("Fire");
  // The trigger is taken before the step's time is spent, so all 0.4 s go to Shot: 0.4 / 0.5 =
  // 0.8.
  anim.Update(0.4f);
  EXPECT_EQ(Base(), "Shot");
  EXPECT_NEAR(anim.CurrentState(0).normalizedTime, 0.8, 1e-6);
  anim.Update(0.2f);  // the clip ends 0.1 s into this step
  EXPECT_EQ(Base(), "Idle");
  // The 0.2 s step used 0.1 s to finish Shot, and the remaining 0.1 s plays in Idle's one-second
  // clip. Dropping that rest would make timing depend on the frame rate.
  EXPECT_NEAR(anim.CurrentState(0).normalizedTime, 0.1, 1e-6);
}

TEST_F(AnimatorTest, AnyStateWinsAndClearsItsResets) {
  anim.SetBool("Go", true);
  anim.SetTrigger("Die");
  anim.SetTrigger("Spare");
  // Two transitions hold at once, Idle to Walk through "Go" and any state to Dead through "Die".
  // "Spare" is no condition of either, so it can be cleared here by the "resets" list alone.
  anim.Update(0.01f);
  EXPECT_EQ(Base(), "Dead");  // before Idle -> Walk, which also held
  EXPECT_FALSE(anim.IsTriggerSet("Die"));
  EXPECT_FALSE(anim.IsTriggerSet("Spare"));

  // Not "toSelf": a second trigger does not restart the state, and stays set.
  anim.Update(1.0f);
  anim.SetTrigger("Die");
  anim.Update(0.01f);
  EXPECT_EQ(Base(), "Dead");
  // Time runs on without a break: 0.01 + 1.0 + 0.01 = 1.02 s of a 2 s clip is 0.51. A restart
  // would show 0.005.
  EXPECT_NEAR(anim.CurrentState(0).normalizedTime, 0.51, 1e-6);
  EXPECT_TRUE(anim.IsTriggerSet("Die"));
}

TEST_F(AnimatorTest, LayerWeightsAreKeptInRange) {
  EXPECT_EQ(anim.LayerCount(), 2);
  EXPECT_EQ(anim.FindLayer("Upper"), 1);
  EXPECT_EQ(anim.FindLayer("Legs"), -1);
  EXPECT_FLOAT_EQ(anim.GetLayerWeight(0), 1.0f);
  EXPECT_FLOAT_EQ(anim.GetLayerWeight(1), 0.5f);
  // Weights are clamped, not refused: 2 becomes 1 and -1 becomes 0.
  anim.SetLayerWeight(1, 2.0f);
  EXPECT_FLOAT_EQ(anim.GetLayerWeight(1), 1.0f);
  anim.SetLayerWeight(1, -1.0f);
  EXPECT_FLOAT_EQ(anim.GetLayerWeight(1), 0.0f);
  // NaN compares false with both bounds, so a plain pair of range comparisons would let it
  // through. It must not reach the stored weight, from where it would spread into any blend
  // computed with it.
  anim.SetLayerWeight(1, std::numeric_limits<float>::quiet_NaN());
  EXPECT_FLOAT_EQ(anim.GetLayerWeight(1), 0.0f);
  anim.SetLayerWeight(7, 1.0f);  // no such layer: ignored
  EXPECT_FLOAT_EQ(anim.GetLayerWeight(7), 0.0f);
  EXPECT_TRUE(anim.IsInState(1, "Hold"));
}

TEST_F(AnimatorTest, TransitionDurationIsReportedAsBlend) {
  anim.SetBool("Go", true);
  // The status names the new state from the first step of the transition, and the old one stays in
  // previousState while the blend lasts. Here 0.05 s of the 0.2 s duration gives a blend of 0.25.
  anim.Update(0.05f);
  LayerStatus s = anim.CurrentState(0);
  EXPECT_EQ(s.stateName, "Walk");
  EXPECT_EQ(s.previousState, anim.Asset().FindState(0, "Idle"));
  EXPECT_NEAR(s.blend, 0.25f, 1e-5);
  // At 0.25 s the 0.2 s blend is over: blend stops at 1 instead of reaching 1.25, and
  // previousState goes back to -1.
  anim.Update(0.2f);
  s = anim.CurrentState(0);
  EXPECT_EQ(s.previousState, -1);
  EXPECT_FLOAT_EQ(s.blend, 1.0f);
}

TEST_F(AnimatorTest, DisabledStandsStillAndSpeedScalesTime) {
  // While disabled, Update neither takes a transition that holds nor advances the clip.
  anim.SetEnabled(false);
  anim.SetBool("Go", true);
  anim.Update(0.5f);
  EXPECT_EQ(Base(), "Idle");
  EXPECT_DOUBLE_EQ(anim.CurrentState(0).normalizedTime, 0.0);

  anim.SetEnabled(true);
  // Cleared before the next Update, so that "Go" cannot move the layer to Walk and the time
  // measured below belongs to Idle.
  anim.SetBool("Go", false);
  anim.SetSpeed(2.0f);
  // 0.25 s at speed 2 is 0.5 s of a one-second clip.
  anim.Update(0.25f);
  EXPECT_NEAR(anim.CurrentState(0).normalizedTime, 0.5, 1e-6);
  // A negative speed is stored as 0, which freezes the clip where it is: the next 0.25 s leave the
  // time at 0.5 rather than running it backwards.
  anim.SetSpeed(-1.0f);
  EXPECT_FLOAT_EQ(anim.GetSpeed(), 0.0f);
  anim.Update(0.25f);
  EXPECT_NEAR(anim.CurrentState(0).normalizedTime, 0.5, 1e-6);
}

TEST_F(AnimatorTest, ResetRestoresTheAssetDefaults) {
  anim.SetBool("Go", true);
  anim.SetTrigger("Fire");
  anim.SetLayerWeight(1, 0.0f);
  anim.SetHandPositionWeight(Hand::Left, 1.0f);
  // This step leaves Idle, so Reset has a state and a clip time to undo besides the changed
  // parameters and weights.
  anim.Update(0.3f);
  anim.Reset();
  EXPECT_EQ(Base(), "Idle");
  EXPECT_FALSE(anim.GetBool("Go"));
  EXPECT_FALSE(anim.IsTriggerSet("Fire"));
  // Upper's weight in the asset is 0.5, so this tells a return to the asset's value from a plain
  // reset to 0 or 1.
  EXPECT_FLOAT_EQ(anim.GetLayerWeight(1), 0.5f);
  EXPECT_FLOAT_EQ(anim.GetHandGoal(Hand::Left).positionWeight, 0.0f);
  EXPECT_DOUBLE_EQ(anim.CurrentState(0).normalizedTime, 0.0);
}

// The default state is not the first one here, and plays at its own speed; after a visit to
// another state, Reset must bring back both its speed and its transitions.
TEST(AnimatorReset, TheDefaultStatePlaysByItsOwnSettings) {
  Animator a(MustParse(R"({"parameters": [{"name": "Go", "type": "trigger"}],
    "layers": [{"name": "L", "defaultState": "Slow", "states": [
      {"name": "Fast", "speed": 2, "clip": {"length": 1}},
      {"name": "Slow", "speed": 0.5, "clip": {"length": 1, "loop": true}}],
     "transitions": [
      {"from": "Fast", "to": "Slow", "exitTime": 0.5},
      {"from": "Slow", "to": "Fast", "conditions": [{"param": "Go"}]}]}]})"));
  // The first pass checks a newly built animator and the second the same one after Reset; equal
  // results show that nothing of the visit to Fast survives.
  for (int pass = 0; pass < 2; ++pass) {
    // Slow plays at half speed, so 0.6 s reads 0.3. With Fast's speed of 2 left over, the second
    // pass would read 1.2, or leave through Fast's exit time at 0.5.
    a.Update(0.6f);
    EXPECT_TRUE(a.IsInState(0, "Slow")) << pass;
    EXPECT_NEAR(a.CurrentState(0).normalizedTime, 0.3, 1e-6) << pass;
    a.SetTrigger("Go");
    // The step goes wholly to Fast at its speed of 2: 0.1 s reads 0.2, short of the exit time at
    // 0.5.
    a.Update(0.1f);
    EXPECT_TRUE(a.IsInState(0, "Fast")) << pass;
    EXPECT_NEAR(a.CurrentState(0).normalizedTime, 0.2, 1e-6) << pass;
    a.Reset();
  }
}

// One row of the operator table: a parameter "P" of the given type, one condition on it, the value
// it gets and whether A must then give way to B.
struct ConditionCase {
  const char* type;
  const char* op;
  const char* value;  // JSON text, empty for none
  const char* set;    // how the test sets the parameter before the Update
  bool taken;
};

// Greater and less are strict, so the rows where both sides are equal expect no transition. The
// float rows compare with 0.5, which binary floats hold exactly, so equality there does not depend
// on rounding.
TEST(AnimatorConditions, EachOperatorDecidesTheTransition) {
  const ConditionCase cases[] = {
      {"bool", "true", "", "true", true},       {"bool", "true", "", "false", false},
      {"bool", "false", "", "false", true},     {"bool", "false", "", "true", false},
      {"int", "greater", "2", "3", true},       {"int", "greater", "2", "2", false},
      {"int", "less", "2", "1", true},          {"int", "less", "2", "2", false},
      {"int", "equals", "2", "2", true},        {"int", "equals", "2", "3", false},
      {"int", "notEquals", "2", "3", true},     {"int", "notEquals", "2", "2", false},
      {"float", "greater", "0.5", "0.6", true}, {"float", "greater", "0.5", "0.5", false},
      {"float", "less", "0.5", "0.4", true},    {"float", "less", "0.5", "0.5", false},
      {"float", "equals", "0.5", "0.5", true},  {"float", "notEquals", "0.5", "0.5", false},
      {"trigger", "set", "", "set", true},      {"trigger", "set", "", "", false},
  };
  // Bools and triggers are kept as bits; also put P behind 40 other bools, past the first word.
  for (bool padded : {false, true})
  for (const ConditionCase& c : cases) {
    std::string pad;
    // When not padded, the loop condition is false at once and the text stays empty. The padding
    // bools default to true, so reading a neighbour's bit instead of P's would show up in the rows
    // that need P false.
    for (int i = 0; padded && i < 40; ++i) pad += R"({"name": "Q)" + std::to_string(i) + R"(", "type": "bool", "default": true}, )";
    std::string cond = std::string(R"({"param": "P", "op": ")") + c.op + "\"";
    // Bool and trigger rows have no operand, so the field is left out; an empty "value" would not
    // even be valid JSON.
    if (*c.value) cond += std::string(R"(, "value": )") + c.value;
    cond += "}";
    std::string json = R"({"parameters": [)" + pad + R"({"name": "P", "type": ")" + c.type +
                       R"("}], "layers": [{"name": "L", "defaultState": "A", "states": [
        {"name": "A", "clip": {"length": 1, "loop": true}}, {"name": "B", "clip": {"length": 1}}],
        "transitions": [{"from": "A", "to": "B", "conditions": [)" + cond + "]}]}]}";
    // A new animator for each row, so no state or parameter carries over from the row before.
    Animator a(MustParse(json));
    // Copied into strings because == on two const char* would compare addresses, not text.
    std::string t = c.type, s = c.set;
    if (t == "bool") a.SetBool("P", s == "true");
    // The conversion must stay inside its type's branch: std::stoi throws on texts such as "true"
    // or "set".
    if (t == "int") a.SetInteger("P", std::stoi(s));
    if (t == "float") a.SetFloat("P", std::stof(s));
    if (t == "trigger" && s == "set") a.SetTrigger("P");
    a.Update(0.01f);
    EXPECT_EQ(a.IsInState(0, "B"), c.taken)
        << c.type << " " << c.op << " " << c.value << " with " << c.set << (padded ? ", padded" : "");
  }
}

// Past the first 32 bools and triggers the bits live elsewhere; a trigger there must still be
// consumed by its transition and cleared by a reset, and leave its neighbours alone.
TEST(AnimatorConditions, ManyTriggersAreConsumedAndResetOneByOne) {
  std::string params;
  for (int i = 0; i < 70; ++i) params += R"({"name": "T)" + std::to_string(i) + R"(", "type": "trigger"}, )";
  Animator a(MustParse(R"({"parameters": [)" + params + R"({"name": "Hold", "type": "bool"}],
    "layers": [{"name": "L", "defaultState": "A", "states": [
      {"name": "A", "clip": {"length": 1, "loop": true}}, {"name": "B", "clip": {"length": 1, "loop": true}}],
     "transitions": [
      {"from": "A", "to": "B", "conditions": [{"param": "T65"}, {"param": "Hold", "op": "false"}], "resets": ["T40", "T3"]},
      {"from": "B", "to": "A", "conditions": [{"param": "T33"}]}]}]})"));
  // T31 and T32 lie on either side of the first 32, and T64 and T66 surround T65. Clearing a
  // neighbouring bit or a whole word by mistake would therefore show. T3 and T40 are set so that
  // the "resets" list has something to clear on both sides.
  for (const char* t : {"T3", "T31", "T32", "T40", "T64", "T66"}) a.SetTrigger(t);
  a.SetBool("Hold", true);
  a.Update(0.1f);
  EXPECT_TRUE(a.IsInState(0, "A"));
  a.SetTrigger("T65");
  // The trigger condition now holds but the bool one does not. A transition that is not taken must
  // consume nothing, or the later release of "Hold" would find T65 gone.
  a.Update(0.1f);
  EXPECT_TRUE(a.IsInState(0, "A"));  // Hold still blocks it, and T65 waits
  EXPECT_TRUE(a.IsTriggerSet("T65"));
  a.SetBool("Hold", false);
  // T65 goes because its condition was used, T40 and T3 because of "resets"; the other four must
  // survive.
  a.Update(0.1f);
  EXPECT_TRUE(a.IsInState(0, "B"));
  for (const char* t : {"T65", "T40", "T3"}) EXPECT_FALSE(a.IsTriggerSet(t)) << t;
  for (const char* t : {"T31", "T32", "T64", "T66"}) EXPECT_TRUE(a.IsTriggerSet(t)) << t;
  a.SetTrigger("T33");
  a.Update(0.1f);
  EXPECT_TRUE(a.IsInState(0, "A"));
  EXPECT_FALSE(a.IsTriggerSet("T33"));
}

TEST(AnimatorExitTime, LoopingClipChecksOncePerPassNonLoopingKeepsWaiting) {
  Animator a(MustParse(R"({"parameters": [{"name": "Go", "type": "bool"}],
    "layers": [{"name": "L", "defaultState": "Loop", "states": [
      {"name": "Loop", "clip": {"length": 1, "loop": true}},
      {"name": "Hold", "clip": {"length": 0.5}},
      {"name": "End", "clip": {"length": 1}}],
     "transitions": [
      {"from": "Loop", "to": "Hold", "exitTime": 0.5, "conditions": [{"param": "Go"}]},
      {"from": "Hold", "to": "End", "exitTime": true, "conditions": [{"param": "Go", "op": "false"}]}]}]})"));
  a.Update(0.6f);  // passes 0.5 with Go off
  a.SetBool("Go", true);
  a.Update(0.3f);
  EXPECT_TRUE(a.IsInState(0, "Loop"));  // 0.9: the exit time of this pass is behind
  a.Update(0.7f);                        // passes 1.5 after 0.6 s
  ASSERT_TRUE(a.IsInState(0, "Hold"));
  // From 0.9 the step reaches 1.5 after 0.6 s, and the remaining 0.1 s of Hold's 0.5 s clip is
  // 0.2.
  EXPECT_NEAR(a.CurrentState(0).normalizedTime, 0.2, 1e-6);

  // A clip that does not loop holds its last frame past the exit time and leaves as soon as the
  // condition holds.
  a.Update(1.0f);
  EXPECT_TRUE(a.IsInState(0, "Hold"));
  // The reported time keeps counting beyond 1 while the state waits: 0.2 + 1.0 / 0.5 = 2.2.
  EXPECT_NEAR(a.CurrentState(0).normalizedTime, 2.2, 1e-6);
  a.SetBool("Go", false);
  a.Update(0.01f);
  EXPECT_TRUE(a.IsInState(0, "End"));
}

TEST(AnimatorExitTime, EachExitTimeOfALoopIsCheckedAtItsOwnPoint) {
  // The transition with the later exit time is listed first on purpose: taking the first one in
  // the list whenever some exit time is passed would go to Late too early.
  Animator a(MustParse(R"({"parameters": [{"name": "Go", "type": "bool"}],
    "layers": [{"name": "L", "defaultState": "Loop", "states": [
      {"name": "Loop", "clip": {"length": 1, "loop": true}},
      {"name": "Early", "clip": {"length": 1}}, {"name": "Late", "clip": {"length": 1}}],
     "transitions": [
      {"from": "Loop", "to": "Late", "exitTime": 0.75},
      {"from": "Loop", "to": "Early", "exitTime": 0.25, "conditions": [{"param": "Go"}]}]}]})"));
  // The step passes 0.25, where the way to Early is closed because "Go" is off.
  a.Update(0.5f);
  EXPECT_TRUE(a.IsInState(0, "Loop"));  // passing 0.25 must not take the 0.75 transition
  a.Update(0.5f);
  EXPECT_TRUE(a.IsInState(0, "Late"));
  // Going from 0.5 to 0.75 takes 0.25 s, and the other 0.25 s of the step plays in Late.
  EXPECT_NEAR(a.CurrentState(0).normalizedTime, 0.25, 1e-6);
}

TEST(AnimatorAnyState, ToSelfRestartsTheState) {
  Animator a(MustParse(R"({"parameters": [{"name": "T", "type": "trigger"}],
    "layers": [{"name": "L", "defaultState": "A", "states": [{"name": "A", "clip": {"length": 1}}],
     "transitions": [{"from": "*", "to": "A", "toSelf": true, "conditions": [{"param": "T"}]}]}]})"));
  a.Update(0.5f);
  a.SetTrigger("T");
  // The restart comes before the step's time is added, so the result is 0.25; without it the clip
  // would stand at 0.75.
  a.Update(0.25f);
  EXPECT_NEAR(a.CurrentState(0).normalizedTime, 0.25, 1e-6);
  EXPECT_FALSE(a.IsTriggerSet("T"));
}

TEST(AnimatorDamping, ConvergesWithoutOvershootAtAnyFrameRate) {
  auto asset = MustParse(R"({"parameters": [{"name": "Y", "type": "float"}],
    "layers": [{"name": "L", "defaultState": "A", "states": [{"name": "A", "clip": {"length": 1}}]}]})");
  // Eases "Y" from 0 towards 1 for the given time and returns where it ends. Along the way no
  // frame may fall back or pass the target. Update is not called: the damped SetFloat moves the
  // value itself, by the frame time passed to it.
  auto run = [&](float fps, float seconds) {
    Animator a(asset);
    float prev = 0.0f;
    // Rounded rather than truncated, because a product just below a whole number would lose a
    // frame. At 60 frames per second, 0.2 s is 12 frames.
    int frames = static_cast<int>(std::lround(seconds * fps));
    for (int i = 0; i < frames; ++i) {
      a.SetFloat("Y", 1.0f, 0.2f, 1.0f / fps);
      float v = a.GetFloat("Y");
      EXPECT_GE(v, prev);
      EXPECT_LE(v, 1.0f);
      prev = v;
    }
    return prev;
  };
  // After one damping time the value must be clearly on its way but not there yet, hence the wide
  // band instead of an exact figure.
  float early = run(60.0f, 0.2f);
  EXPECT_GT(early, 0.3f);
  EXPECT_LT(early, 0.9f);
  EXPECT_GT(run(60.0f, 1.5f), 0.99f);
  // The same half second in 15 large steps and in 120 small ones must end within 0.03 of each
  // other.
  EXPECT_NEAR(run(30.0f, 0.5f), run(240.0f, 0.5f), 0.03f);

  Animator a(asset);
  a.SetFloat("Y", 1.0f, 0.0f, 0.016f);  // no damping time: at once
  EXPECT_FLOAT_EQ(a.GetFloat("Y"), 1.0f);
  a.SetFloat("Y", 0.0f, 0.2f, 0.0f);  // no time: no movement
  EXPECT_FLOAT_EQ(a.GetFloat("Y"), 1.0f);
  a.SetFloat("Y", 0.0f, 0.2f, 0.05f);  // moving down now, with speed
  a.SetFloat("Y", 0.5f);               // a hard set also stops the motion
  // The value already equals its target, so speed left over from the downward motion is the one
  // thing that could move it away from 0.5.
  a.SetFloat("Y", 0.5f, 0.2f, 0.05f);
  EXPECT_FLOAT_EQ(a.GetFloat("Y"), 0.5f);
}

TEST(AnimatorRootMotion, NeedsTheOwnersFlagAndAFlaggedState) {
  Animator a(MustParse(R"({"parameters": [{"name": "Go", "type": "bool"}],
    "layers": [{"name": "L", "defaultState": "A", "states": [
      {"name": "A", "clip": {"length": 1, "loop": true}},
      {"name": "B", "rootMotion": true, "clip": {"length": 1, "loop": true}}],
     "transitions": [{"from": "A", "to": "B", "conditions": [{"param": "Go"}]}]}]})"));
  // The owner's flag is on, but state A is not marked for root motion, so the animation does not
  // move the body yet.
  a.SetRootMotion(true);
  EXPECT_FALSE(a.BodyMovedByAnimation());
  a.SetBool("Go", true);
  a.Update(0.01f);
  EXPECT_TRUE(a.CurrentState(0).rootMotion);
  EXPECT_TRUE(a.BodyMovedByAnimation());
  // State B is still playing and still marked; withdrawing the owner's flag alone is enough to
  // stop it.
  a.SetRootMotion(false);
  EXPECT_FALSE(a.BodyMovedByAnimation());
}

}  // namespace
}  // namespace sk::anim
