// The quality level chosen by measurement, driven by made-up frame times: no clock is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/prefs.h"
#include "platform/core/quality_choice.h"

namespace sk {
namespace {

// A machine's frames: at each level a repeating pattern of frame times (a display's beat shows as
// 16.7 and 33.3), and the first frames after each change of level slow (buffers and shaders made
// for the new level).
struct Machine {
  std::vector<double> level[3];
  double settling = 300;  // ms, the first frames at each level
  int settlingFrames = 20;
};

struct Outcome {
  int level = -1;
  int frames = 0;
};

// Runs the first match's frames until the measuring ends (or a bound far past any rule's).
Outcome Play(const Machine& m, Prefs& prefs, const QualityProbeRule& rule) {
  QualityChoice choice(rule, prefs, true);
  Outcome out;
  int drawing = -1, sinceChange = 0;
  while (choice.measuring() && out.frames < 100000) {
    int level = drawing < 0 ? QualityStore::Level(prefs) : drawing;
    const std::vector<double>& pattern = m.level[level];
    double ms = sinceChange < m.settlingFrames ? m.settling : pattern[size_t(out.frames) % pattern.size()];
    int next = choice.Frame(prefs, ms, true);
    ++out.frames;
    sinceChange = next == level ? sinceChange + 1 : 0;
    drawing = next;
  }
  out.level = drawing;
  return out;
}

TEST(QualityChoice, TheFirstMatchStepsDownUntilTheFrameFitsSixtyHertzAndStoresTheLevel) {
  QualityProbeRule rule;  // the defaults, as content/render/measure.json has them
  struct Case {
    const char* what;
    Machine machine;
    int chosen;
  } cases[] = {
      {"a fast machine keeps the default", {{{5}, {8}, {14}}}, 2},
      {"the default a little too slow: one step", {{{9}, {15}, {24}}}, 1},
      {"only the lowest fits", {{{12}, {22}, {38}}}, 0},
      {"nothing fits: the lowest, not below", {{{40}, {70}, {110}}}, 0},
      {"on the display's beat, one frame in four missing it still fits",
       {{{16.7}, {16.7}, {16.7, 16.7, 16.7, 33.3}}}, 2},
      {"one frame in two missing the beat does not",
       {{{16.7}, {16.7, 16.7, 16.7, 33.3}, {16.7, 33.3, 33.3, 16.7, 33.3}}}, 1},
      {"a hitch now and then (a burst of effects) is not the level's cost",
       {{{9}, {12}, {13, 13, 13, 13, 13, 13, 13, 13, 13, 95}}}, 2},
      {"long stalls count as one slow frame each", {{{10}, {10}, {15, 15, 15, 15, 15, 15, 4000}}}, 2},
      {"slow settling frames at a new level are left out", {{{9}, {15}, {24}}, 2000, 45}, 1},
      {"a machine of seconds a frame still ends, at the lowest", {{{900}, {1500}, {2000}}}, 0},
  };
  for (const Case& c : cases) {
    MemoryPrefs prefs;
    Outcome o = Play(c.machine, prefs, rule);
    EXPECT_EQ(o.level, c.chosen) << c.what;
    EXPECT_EQ(prefs.GetInt("GraphicSetting", -1), c.chosen) << c.what << ": stored as the settings store it";
    EXPECT_EQ(prefs.GetString("GraphicChosen", ""), "measured") << c.what;
    // Each level takes its left-out frames and one window: at most three levels' worth.
    EXPECT_LE(o.frames, 3 * (rule.skipFrames + rule.sampleFrames)) << c.what;
    // Measured once: the next start keeps it and measures nothing.
    QualityChoice again(rule, prefs, true);
    EXPECT_FALSE(again.measuring()) << c.what;
    EXPECT_EQ(again.Frame(prefs, 500, true), c.chosen) << c.what;
  }
}

TEST(QualityChoice, AStoredChoiceIsNeverMeasuredOver) {
  QualityProbeRule rule;
  Machine slow{{{40}, {70}, {110}}};
  struct Case {
    const char* what;
    int level;             // stored "GraphicSetting", -1: none
    const char* chosenBy;  // stored "GraphicChosen", nullptr: none
    bool measured;
  } cases[] = {
      {"nothing stored yet", -1, nullptr, true},
      {"the default the home screen stores on a first start", 2, nullptr, true},
      {"a level a player set before the measuring existed", 1, nullptr, false},
      {"the lowest, set so", 0, nullptr, false},
      {"the default, chosen by the player", 2, "player", false},
      {"a level measured before", 1, "measured", false},
  };
  for (const Case& c : cases) {
    MemoryPrefs prefs;
    if (c.level >= 0) prefs.SetInt("GraphicSetting", c.level);
    if (c.chosenBy) prefs.SetString("GraphicChosen", c.chosenBy);
    EXPECT_EQ(QualityStore::LeftToMeasure(prefs), c.measured) << c.what;
    Outcome o = Play(slow, prefs, rule);
    if (c.measured) {
      EXPECT_EQ(prefs.GetInt("GraphicSetting", -1), 0) << c.what;
    } else {
      EXPECT_EQ(o.frames, 0) << c.what;
      EXPECT_EQ(prefs.GetInt("GraphicSetting", -1), c.level) << c.what << ": left as it was";
      EXPECT_EQ(prefs.GetString("GraphicChosen", ""), c.chosenBy ? c.chosenBy : "") << c.what;
    }
  }
}

TEST(QualityChoice, ThePlayersChoiceWhileMeasuringStandsAndOnlyTimedFramesCount) {
  QualityProbeRule rule;
  MemoryPrefs prefs;
  QualityChoice choice(rule, prefs, true);
  // The home screen's frames (or a paused match's) are not timed: however slow, no step down.
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(choice.Frame(prefs, 200, false), 2);
  EXPECT_TRUE(choice.measuring());
  int level = 2;
  for (int i = 0; i < rule.skipFrames + rule.sampleFrames; ++i) level = choice.Frame(prefs, 25, true);
  EXPECT_EQ(level, 1) << "one window over the budget steps one level down";
  EXPECT_FALSE(prefs.HasKey("GraphicSetting")) << "nothing stored until the choice is made";
  // The player sets the highest level in a settings panel, mid-measure.
  QualityStore::PlayerChose(prefs, 2);
  for (int i = 0; i < 3 * (rule.skipFrames + rule.sampleFrames); ++i) EXPECT_EQ(choice.Frame(prefs, 200, true), 2);
  EXPECT_FALSE(choice.measuring());
  EXPECT_EQ(prefs.GetInt("GraphicSetting", -1), 2);
  EXPECT_EQ(prefs.GetString("GraphicChosen", ""), "player");

  // Pictures and benchmarks step the game a frame at a time: nothing measured, nothing stored.
  MemoryPrefs fresh;
  QualityChoice stepped(rule, fresh, false);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(stepped.Frame(fresh, 200, true), 2);
  EXPECT_FALSE(fresh.HasKey("GraphicSetting"));
  EXPECT_FALSE(fresh.HasKey("GraphicChosen"));
}

TEST(QualityChoice, TheRuleIsReadStrictly) {
  QualityProbeRule rule;
  std::string error;
  ASSERT_TRUE(ReadQualityProbeRule(std::string(SK_CONTENT_DIR) + "/render/measure.json", rule, error)) << error;
  EXPECT_GT(rule.fitMs, 16.6f) << "a frame on a 60 Hz display's beat fits";
  namespace fs = std::filesystem;
  fs::path file = fs::temp_directory_path() / ("quality-rule-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".json");
  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      {R"({"skipFrames": 45, "sampleFrames": 90, "sampleSeconds": 4, "fitMs": 18, "longestMs": 250, "fps": 60})", "fps"},
      {R"({"skipFrames": 45, "sampleFrames": 0, "sampleSeconds": 4, "fitMs": 18, "longestMs": 250})", "sampleFrames"},
      {R"({"skipFrames": 45, "sampleFrames": 90, "sampleSeconds": 4, "fitMs": "fast", "longestMs": 250})", "fitMs"},
      {R"({"skipFrames": 45, "sampleFrames": 90, "sampleSeconds": 4, "fitMs": 18, "longestMs": 10})", "longestMs"},
      {R"({"skipFrames": 45, "sampleFrames": 90, "fitMs": 18, "longestMs": 250})", "sampleSeconds"},
      {"{", "quality-rule"},
  };
  for (const Case& c : cases) {
    std::ofstream(file, std::ios::trunc) << c.text;
    std::string err;
    EXPECT_FALSE(ReadQualityProbeRule(file.string(), rule, err)) << c.text;
    EXPECT_NE(err.find(c.says), std::string::npos) << "\"" << err << "\" lacks " << c.says;
    EXPECT_NE(err.find(file.filename().string()), std::string::npos) << err;
  }
  fs::remove(file);
}

}  // namespace
}  // namespace sk
