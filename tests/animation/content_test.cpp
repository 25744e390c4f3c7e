// The controllers shipped under content/animation: they load, and the generic fighter behaves as
// the heroes and bots expect of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/animation/animator.h"
#include "recorder.h"

namespace sk::anim {
namespace {

using test::Recorder;

const std::filesystem::path kDir = std::filesystem::path(SK_CONTENT_DIR) / "animation";

// Reports a load error but still returns the asset, because GoogleTest's ASSERT macros cannot be
// used in a function that returns a value. Callers must check the pointer before using it.
std::shared_ptr<const ControllerAsset> LoadContent(const char* file) {
  ControllerLoad load = ControllerAsset::Load(kDir / file);
  EXPECT_TRUE(load) << load.error;
  return load.asset;
}

TEST(AnimationContent, EveryControllerLoads) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kDir)) {
    if (entry.path().extension() != ".json") continue;
    ++files;
    ControllerLoad load = ControllerAsset::Load(entry.path());
    EXPECT_TRUE(load) << load.error;
  }
  // Without this, a directory holding no .json file would pass without testing anything.
  EXPECT_GT(files, 0);
}

class Fighter : public ::testing::Test {
 protected:
  void SetUp() override {
    auto asset = LoadContent("fighter.json");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use anim
    // without checking it.
    ASSERT_TRUE(asset);
    anim = std::make_unique<Animator>(asset);
    anim->SetReceiver(&rec);
    attack = anim->FindLayer("Attack");
  }
  // Plays the time in frame-sized steps. The half step in the condition keeps rounding in the
  // running sum from adding or losing a frame: 0.1 s at 1/60 s is 6 steps.
  void Run(float seconds, float step = 1.0f / 60.0f) {
    for (float t = 0.0f; t + step / 2 < seconds; t += step) anim->Update(step);
  }
  std::string Base() const { return std::string(anim->CurrentState(0).stateName); }

  std::unique_ptr<Animator> anim;
  Recorder rec;
  int attack = -1;
};

TEST_F(Fighter, ABotsRateOfFireIsItsAttackClip) {
  // What a bot's Aim does: layer 1 on, "Shoot" on.
  ASSERT_EQ(attack, 1);
  anim->SetBool("Aim", true);
  anim->SetLayerWeight(attack, 1.0f);
  anim->SetBool("Shoot", true);
  Run(2.0f);
  EXPECT_EQ(rec.Count("_Shoot"), 4);  // 0.5 s clip, shot 0.05 s into each pass
  anim->SetBool("Shoot", false);
  // The next pass would have fired 0.05 s into this run, so an unchanged count shows that
  // switching "Shoot" off stops it in time.
  Run(0.5f);
  EXPECT_EQ(rec.Count("_Shoot"), 4);
  EXPECT_EQ(rec.Count("_EndShoot"), 1);
  EXPECT_TRUE(anim->IsInState(attack, "Empty"));

  // A long hitch fires every shot it covered.
  anim->SetBool("Shoot", true);
  // The attack starts anew in this single step, with shots due at 0.05, 0.55, 1.05 and 1.55 s. All
  // four fall within 1.6 s, which takes the count from 4 to 8.
  anim->Update(1.6f);
  EXPECT_EQ(rec.Count("_Shoot"), 8);
}

TEST_F(Fighter, ADanceMovesTheBodyAndEndsWithItsEvent) {
  anim->SetRootMotion(true);
  // The id is set before the trigger, because both must be in place when the next Update chooses
  // the dance state.
  anim->SetInteger("DanceId", 2);
  anim->SetTrigger("Dance");
  Run(1.0f);
  EXPECT_EQ(Base(), "Dance2");
  EXPECT_TRUE(anim->BodyMovedByAnimation());
  Run(4.1f);
  EXPECT_EQ(rec.Count("_DanceEnd"), 1);
  EXPECT_EQ(Base(), "Idle");

  anim->SetInteger("DanceId", 42);  // no clip of its own: the fallback dance
  anim->SetTrigger("Dance");
  Run(0.1f);
  EXPECT_EQ(Base(), "DanceOther");
}

TEST_F(Fighter, ACancelledDanceEndsSilentlyAndAStaleCancelCannotCutTheNextOne) {
  anim->SetInteger("DanceId", 1);
  anim->SetTrigger("Dance");
  Run(1.0f);
  anim->SetTrigger("FinishDance");  // CancelDance
  Run(0.1f);
  EXPECT_EQ(Base(), "Idle");
  EXPECT_EQ(rec.Count("_DanceEnd"), 0);  // the controller calls it itself when cancelling

  // Death always cancels, dancing or not: the cancel must not wait for the next dance.
  anim->SetTrigger("FinishDance");
  // "FinishDance" was set while no dance was playing, so it is still pending here. It has to be
  // gone before "Dance" is set below, or it would end that dance at once.
  anim->SetInteger("DeathType", 3);
  anim->SetTrigger("Death");
  Run(0.1f);
  EXPECT_EQ(Base(), "DeathBurn");
  anim->SetTrigger("Relive");
  Run(0.1f);
  EXPECT_EQ(Base(), "Idle");
  anim->SetTrigger("Dance");
  // Long enough for a leftover cancel to show, as the cancel above needed at most 0.1 s to reach
  // Idle.
  Run(1.0f);
  EXPECT_EQ(Base(), "Dance1");
}

TEST_F(Fighter, ReloadRaisesItsStartAndEnd) {
  anim->SetLayerWeight(attack, 1.0f);
  anim->SetTrigger("Reload");
  Run(2.0f);
  EXPECT_EQ(rec.Count("_StartReload"), 1);
  EXPECT_EQ(rec.Count("_EndReload"), 1);
  EXPECT_TRUE(anim->IsInState(attack, "Empty"));
}

TEST_F(Fighter, MovementParametersPickTheBaseState) {
  // Half a second of eased input, one damped SetFloat before each Update.
  for (int i = 0; i < 30; ++i) {
    anim->SetFloat("Y", 1.0f, 0.2f, 1.0f / 60.0f);
    anim->Update(1.0f / 60.0f);
  }
  EXPECT_EQ(Base(), "Run");
  // Set without damping so the speed is gone at once; otherwise the end of the jump could lead
  // back to Run instead of Idle.
  anim->SetFloat("Y", 0.0f);
  anim->SetBool("Jump", true);
  Run(0.1f);
  EXPECT_EQ(Base(), "Jump");
  anim->SetBool("Jump", false);
  Run(0.1f);
  EXPECT_EQ(Base(), "Idle");
}

TEST(AnimationContent, ClockPulsesOnEveryAction) {
  auto asset = LoadContent("clock.json");
  ASSERT_TRUE(asset);
  Animator clock(asset);
  int pulses = 0;
  for (int second = 0; second < 10; ++second) {
    clock.SetTrigger("Action");
    for (int f = 0; f < 60; ++f) {
      bool before = clock.IsInState(0, "Pulse");
      clock.Update(1.0f / 60.0f);
      // Counts entries into Pulse, not frames spent there: the bool adds 1 on the frame where the
      // state was not Pulse before the Update and is after it.
      pulses += !before && clock.IsInState(0, "Pulse");
    }
    // The state must be back in Still within its second, so that the next "Action" starts a new
    // pulse.
    EXPECT_TRUE(clock.IsInState(0, "Still"));
  }
  EXPECT_EQ(pulses, 10);
}

TEST(AnimationContent, TestControllerCarriesArguments) {
  auto asset = LoadContent("test_controller.json");
  ASSERT_TRUE(asset);
  Animator a(asset);
  Recorder rec;
  a.SetReceiver(&rec);
  a.SetTrigger("Fire");
  // One step covers the whole action, events included, and ends back in Idle.
  a.Update(0.6f);
  ASSERT_EQ(rec.Count("_Mid"), 1);
  // The log also holds events from the second layer, so entries are picked by name and not by
  // position.
  for (const auto& r : rec.log) {
    if (r.name == "_Mid") {
      EXPECT_EQ(r.intArg, 7);
    }
    if (r.name == "_End") {
      EXPECT_EQ(r.stringArg, "done");
    }
  }
  EXPECT_EQ(rec.Count("_Sway"), 1);  // the second layer, at half weight
  EXPECT_TRUE(a.IsInState(0, "Idle"));
}

}  // namespace
}  // namespace sk::anim
