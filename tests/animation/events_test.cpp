// Animation events: exactly once per pass of their time, in time order, never for a clip left
// before its time; and what a receiver may do while they are delivered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/animation/animator.h"
#include "recorder.h"

namespace sk::anim {
namespace {

using test::MustParse;
using test::Recorder;
using Names = std::vector<std::string>;

// "Shoot" on: a 0.2 s looping attack with a shot 0.1 s into each pass.
constexpr const char* kGun = R"({
  "parameters": [{"name": "Shoot", "type": "bool"}, {"name": "Fire", "type": "trigger"}],
  "layers": [{"name": "Base", "defaultState": "Idle",
    "states": [
      {"name": "Idle", "clip": {"length": 1, "loop": true}},
      {"name": "Attack", "clip": {"length": 0.2, "loop": true, "events": [{"time": 0.1, "name": "_Shoot"}]}},
      {"name": "Once", "clip": {"length": 1, "events": [{"time": 0, "name": "_Start"}]}}
    ],
    "transitions": [
      {"from": "Idle", "to": "Attack", "conditions": [{"param": "Shoot"}]},
      {"from": "Attack", "to": "Idle", "conditions": [{"param": "Shoot", "op": "false"}]},
      {"from": "*", "to": "Once", "conditions": [{"param": "Fire"}]},
      {"from": "Once", "to": "Idle", "exitTime": true}
    ]}]})";

// Each frame length gets a fresh Animator and Recorder, so no time or log carries over from one
// run to the next.
TEST(AnimationEvents, FireOncePerPassWhateverTheFrameLength) {
  auto asset = MustParse(kGun);
  // Shots at 0.1, 0.3, ..., 2.9: fifteen in 2.95 s, however the time is cut into frames.
  const float total = 2.95f;
  for (float step : {1.0f / 60.0f, 1.0f / 30.0f, 0.05f, 0.13f, 0.5f, 0.7f, 2.95f}) {
    Animator a(asset);
    Recorder rec;
    a.SetReceiver(&rec);
    a.SetBool("Shoot", true);
    float elapsed = 0.0f;
    // Whole steps run only while they fit into the total. Steps of 0.7 s fit four times and reach
    // 2.8 s; a step of 2.95 s fits once.
    while (elapsed + step <= total) {
      a.Update(step);
      // The log is never cleared, so each round checks the older records too. That holds because
      // the steps so far had the same length. The upper bound leaves a little room for float
      // rounding.
      for (const auto& r : rec.log) {
        EXPECT_GE(r.frameTime, 0.0f);
        EXPECT_LE(r.frameTime, step + 1e-6f);
      }
      elapsed += step;
    }
    // The remainder brings each run to the same 2.95 s. With 0.7 s steps it is 0.15 s long, and
    // without it the shot at 2.9 s would be missing from the count.
    a.Update(total - elapsed);
    EXPECT_EQ(rec.Count("_Shoot"), 15) << "frames of " << step << " s";
  }
}

// The clip lists its later event first, so the expected order can't come from the order in the
// text. In 0.5 s the passes begin at 0, 0.2 and 0.4, and the last one is cut off before its 0.15.
TEST(AnimationEvents, OneLongUpdateDeliversEveryPassInTimeOrder) {
  Animator a(MustParse(R"({"layers": [{"name": "L", "defaultState": "A", "states": [
    {"name": "A", "clip": {"length": 0.2, "loop": true,
     "events": [{"time": 0.15, "name": "_B"}, {"time": 0.05, "name": "_A"}]}}]}]})"));
  Recorder rec;
  a.SetReceiver(&rec);
  a.Update(0.5f);
  EXPECT_EQ(rec.Names(), (Names{"_A", "_B", "_A", "_B", "_A"}));
  ASSERT_EQ(rec.log.size(), 5u);
  // The five moments are 0.05, 0.15, 0.25, 0.35 and 0.45 s, measured from the start of the update
  // and not from the start of a pass.
  for (std::size_t i = 0; i < rec.log.size(); ++i) EXPECT_NEAR(rec.log[i].frameTime, 0.05 + 0.1 * i, 1e-5);
}

TEST(AnimationEvents, AtTimeZeroTheyFireOnEnteringAndOnEachNewPass) {
  Animator a(MustParse(R"({"parameters": [{"name": "Go", "type": "trigger"}],
    "layers": [{"name": "L", "defaultState": "Loop", "states": [
      {"name": "Loop", "clip": {"length": 1, "loop": true, "events": [{"time": 0, "name": "_Tick"}]}},
      {"name": "Once", "clip": {"length": 1, "events": [{"time": 0, "name": "_Start"}]}}],
     "transitions": [{"from": "Loop", "to": "Once", "conditions": [{"param": "Go"}]}]}]})"));
  Recorder rec;
  a.SetReceiver(&rec);
  a.Update(0.0f);  // the default state is entered on the first Update, even an empty one
  EXPECT_EQ(rec.Count("_Tick"), 1);
  // Still inside the first pass, so the event that fired on entering must not come again.
  a.Update(0.5f);
  EXPECT_EQ(rec.Count("_Tick"), 1);
  a.Update(0.6f);  // the second pass begins at 1.0
  EXPECT_EQ(rec.Count("_Tick"), 2);
  a.SetTrigger("Go");
  // These two updates enter the other state and move on inside its 1 s clip. That clip does not
  // loop, so its event at 0 is due once, and no further tick may follow from the state that was
  // left.
  a.Update(0.01f);
  a.Update(0.5f);
  EXPECT_EQ(rec.Names(), (Names{"_Tick", "_Tick", "_Start"}));
}

TEST(AnimationEvents, APassStartingExactlyOnAFrameEdgeFiresOnce) {
  auto asset = MustParse(R"({"layers": [{"name": "L", "defaultState": "A", "states": [
    {"name": "A", "clip": {"length": 0.25, "loop": true, "events": [{"time": 0, "name": "_Tick"}]}}]}]})");
  // These steps and the clip length are exact in binary, so the sums land on the edges without
  // rounding. An edge lies between two steps: counting it in both would give more than five, in
  // neither fewer. The two longer steps also cross several pass starts in one update.
  for (float step : {0.125f, 0.25f, 0.5f, 1.0f}) {
    Animator a(asset);
    Recorder rec;
    a.SetReceiver(&rec);
    for (float t = 0.0f; t < 1.0f; t += step) a.Update(step);
    EXPECT_EQ(rec.Count("_Tick"), 5) << step;  // entry, then 0.25, 0.5, 0.75, 1.0
  }
}

TEST(AnimationEvents, AClipLeftBeforeTheEventTimeRaisesNothing) {
  Animator a(MustParse(kGun));
  Recorder rec;
  a.SetReceiver(&rec);
  a.SetBool("Shoot", true);
  a.Update(0.05f);  // half way to the first shot
  a.SetBool("Shoot", false);
  // The cleared bool must be acted on before time moves. If the clip first played on from 0.05 s,
  // this long step would run over the shot at 0.1 s.
  a.Update(0.5f);
  EXPECT_EQ(rec.Count("_Shoot"), 0);
  EXPECT_TRUE(a.IsInState(0, "Idle"));

  // The same within one long step: the exit time comes 0.1 s in, the event would at 0.15 s.
  Animator b(MustParse(R"({"layers": [{"name": "L", "defaultState": "A", "states": [
    {"name": "A", "clip": {"length": 0.2, "loop": true, "events": [{"time": 0.15, "name": "_A"}]}},
    {"name": "B", "clip": {"length": 0.2, "loop": true, "events": [{"time": 0.05, "name": "_B"}]}}],
    "transitions": [{"from": "A", "to": "B", "exitTime": 0.5}]}]})"));
  Recorder rb;
  b.SetReceiver(&rb);
  // A is left after half of its 0.2 s, at 0.1 s. The remaining 0.4 s belongs to B, which plays two
  // passes in it, and each pass reaches B's event once.
  b.Update(0.5f);
  EXPECT_EQ(rb.Names(), (Names{"_B", "_B"}));  // B's 0.05 and 0.25, that is 0.15 and 0.35 s in
  ASSERT_EQ(rb.log.size(), 2u);
  EXPECT_NEAR(rb.log[0].frameTime, 0.15f, 1e-5);
  EXPECT_NEAR(rb.log[1].frameTime, 0.35f, 1e-5);
}

TEST(AnimationEvents, AtTheMomentOfLeavingTheyBelongToTheStateLeft) {
  auto asset = MustParse(R"({"layers": [{"name": "L", "defaultState": "A", "states": [
    {"name": "A", "clip": {"length": 0.5, "events": [{"time": 0.5, "name": "_End"}]}},
    {"name": "B", "clip": {"length": 1, "loop": true, "events": [{"time": 0, "name": "_Enter"}]}}],
    "transitions": [{"from": "A", "to": "B", "exitTime": true}]}]})");
  // The clip's end either inside a step or exactly on a step's end.
  for (float step : {0.3f, 0.25f, 0.5f}) {
    Animator a(asset);
    Recorder rec;
    a.SetReceiver(&rec);
    // Six steps last 1.8, 1.5 and 3 s, long enough for B to loop and raise its event again. That
    // is why the log may hold more than two records and only the first two are compared.
    for (int i = 0; i < 6; ++i) a.Update(step);
    EXPECT_EQ(rec.Count("_End"), 1) << step;
    ASSERT_GE(rec.log.size(), 2u) << step;
    EXPECT_EQ(rec.log[0].name, "_End") << step;
    EXPECT_EQ(rec.log[1].name, "_Enter") << step;
    EXPECT_EQ(rec.log[0].state, "A");
    // Both records carry the same moment of the same update: with 0.3 s steps, 0.2 s into the
    // second one. Leaving A and entering B takes no time in between.
    EXPECT_FLOAT_EQ(rec.log[0].frameTime, rec.log[1].frameTime);
  }
}

TEST(AnimationEvents, LayersAreMergedByTimeThenLayerOrder) {
  Animator a(MustParse(R"({"layers": [
    {"name": "Base", "defaultState": "A", "states": [{"name": "A", "clip": {"length": 1,
      "events": [{"time": 0.3, "name": "_Base"}]}}]},
    {"name": "Upper", "defaultState": "A", "states": [{"name": "A", "clip": {"length": 1,
      "events": [{"time": 0.1, "name": "_UpperEarly"}, {"time": 0.3, "name": "_UpperLate"}]}}]}]})"));
  Recorder rec;
  a.SetReceiver(&rec);
  // At 0.3 s both layers have an event, and the tie goes to the lower layer index. At 0.1 s only
  // the upper layer has one, so it comes first despite its higher index.
  a.Update(0.5f);
  EXPECT_EQ(rec.Names(), (Names{"_UpperEarly", "_Base", "_UpperLate"}));
}

TEST(AnimationEvents, ALayerWithoutWeightAdvancesSilently) {
  Animator a(MustParse(R"({"layers": [
    {"name": "Base", "defaultState": "A", "states": [{"name": "A", "clip": {"length": 1, "loop": true}}]},
    {"name": "Attack", "weight": 0, "defaultState": "S", "states": [{"name": "S", "clip": {"length": 0.2, "loop": true,
      "events": [{"time": 0.1, "name": "_Shoot"}]}}]}]})"));
  Recorder rec;
  a.SetReceiver(&rec);
  a.Update(0.5f);
  EXPECT_EQ(rec.Count("_Shoot"), 0);
  // 0.5 s of a 0.2 s clip is 2.5 passes: the value keeps counting whole passes and does not wrap
  // at 1.
  EXPECT_NEAR(a.CurrentState(1).normalizedTime, 2.5, 1e-6);  // in step for when it comes back
  a.SetLayerWeight(1, 1.0f);
  // The silent step ended on the shot time 0.5 s and this one ends on the next, 0.7 s. One record
  // means that just one of the two edges counts here.
  a.Update(0.2f);
  EXPECT_EQ(rec.Count("_Shoot"), 1);
}

TEST(AnimationEvents, ArgumentsReachTheReceiver) {
  Animator a(MustParse(R"({"layers": [{"name": "L", "defaultState": "A", "states": [{"name": "A", "clip": {"length": 1,
    "events": [{"time": 0.1, "name": "PlayAudioOnShot", "int": 2}, {"time": 0.2, "name": "_Say", "string": "hi"},
               {"time": 0.3, "name": "_Scale", "float": 0.75}]}}]}]})"));
  std::vector<AnimEvent> seen;
  Recorder rec;
  // The recorder's log has no argument type, float argument or clip time, so this test keeps the
  // whole events through the hook.
  rec.onEvent = [&](const AnimEvent& e) { seen.push_back(e); };
  a.SetReceiver(&rec);
  a.Update(1.0f);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].argType, EventArgType::Int);
  EXPECT_EQ(seen[0].intArg, 2);
  EXPECT_EQ(seen[1].argType, EventArgType::String);
  EXPECT_EQ(seen[1].stringArg, "hi");
  EXPECT_EQ(seen[2].argType, EventArgType::Float);
  EXPECT_FLOAT_EQ(seen[2].floatArg, 0.75f);
  EXPECT_FLOAT_EQ(seen[2].clipTime, 0.3f);
  EXPECT_EQ(seen[2].state, "A");
}

TEST(AnimationEventHandlers, ParameterChangesTakeEffectAtTheNextUpdate) {
  Animator a(MustParse(kGun));
  Recorder rec;
  // The hook changes the very parameter that the way back to Idle reads, while Update is still
  // delivering the shots.
  rec.onEvent = [&](const AnimEvent&) { a.SetBool("Shoot", false); };
  a.SetReceiver(&rec);
  a.SetBool("Shoot", true);
  a.Update(0.55f);
  // The step was already played out: all three passes of it are delivered, the state stays.
  EXPECT_EQ(rec.Count("_Shoot"), 3);
  EXPECT_TRUE(a.IsInState(0, "Attack"));
  // The cleared bool is acted on now, before time moves on. Staying in Attack would have added the
  // shots at 0.7 and 0.9 s.
  a.Update(0.5f);
  EXPECT_TRUE(a.IsInState(0, "Idle"));
  EXPECT_EQ(rec.Count("_Shoot"), 3);
}

TEST(AnimationEventHandlers, ATriggerSetInsideIsNotLost) {
  Animator a(MustParse(kGun));
  Recorder rec;
  rec.onEvent = [&](const AnimEvent& e) {
    // The name check matters: entering "Once" sends its own event through this hook, and setting
    // the trigger there would ask for the state again.
    if (e.name == "_Shoot") a.SetTrigger("Fire");
  };
  a.SetReceiver(&rec);
  a.SetBool("Shoot", true);
  a.Update(0.15f);
  EXPECT_TRUE(a.IsTriggerSet("Fire"));
  // The trigger waited for this update. The "*" transition takes it, and the event at time 0 of
  // the state entered is delivered at once.
  a.Update(0.01f);
  EXPECT_TRUE(a.IsInState(0, "Once"));
  EXPECT_EQ(rec.Count("_Start"), 1);
}

TEST(AnimationEventHandlers, NestedUpdateIsIgnoredAndResetOrDetachIsSafe) {
  Animator a(MustParse(kGun));
  Recorder rec;
  int handled = 0;
  rec.onEvent = [&](const AnimEvent&) {
    ++handled;
    a.Update(1.0f);  // ignored: no recursion, no extra events
    // Only the first event resets, so the two after it show that events already gathered for a
    // step do not depend on the state or parameters still being there.
    if (handled == 1) a.Reset();
  };
  a.SetReceiver(&rec);
  a.SetBool("Shoot", true);
  a.Update(0.55f);
  EXPECT_EQ(rec.Count("_Shoot"), 3);  // the step's events still arrive after the Reset
  EXPECT_TRUE(a.IsInState(0, "Idle"));
  // Reset puts the parameters back as well as the states, which is why the second half has to set
  // the bool again.
  EXPECT_FALSE(a.GetBool("Shoot"));

  Recorder first;
  first.onEvent = [&](const AnimEvent&) { a.SetReceiver(nullptr); };
  // The same animator goes on with another receiver. Three shots are due in the step once more,
  // but the first one detaches the receiver, so the log ends at one.
  a.SetReceiver(&first);
  a.SetBool("Shoot", true);
  a.Update(0.55f);
  EXPECT_EQ(first.Count("_Shoot"), 1);  // the rest of the step goes nowhere
}

}  // namespace
}  // namespace sk::anim
