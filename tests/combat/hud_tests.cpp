// The battle HUD in the real arena: the ultimate's cooldown cover and labels, the pre-battle
// pose and the views it switches, the stored settings, and the board's result text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "session/sim_session.h"
#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
#include "game/heroes/character_movement.h"
#include "game/match/arena_manager.h"
#include "game/match/gui_controller.h"
#include "game/match/hit_feedback.h"
#include "game/match/briefcase_pointer.h"
#include "game/profile/game_manager_all.h"
#include "game/profile/play_settings.h"
#include "game/common/match_events.h"
#include "game/heroes/health_controller.h"
#include "game/match/match_properties.h"
#include "platform/animation/animator_component.h"
#include "platform/core/prefs.h"
#include "platform/core/world.h"
#include "platform/ui/ui.h"

using namespace sk;
using json = nlohmann::json;

namespace {

// Each test calls Start first, as the session and the three pointers are empty until then. The
// pointers belong to objects of the session and are good only while it lives.
struct Hud : ::testing::Test {
  std::unique_ptr<SimSession> s;
  ArenaManager* arena = nullptr;
  GUIController* hud = nullptr;
  Character* player = nullptr;

  void Start(int hero, int matchTime = 60) {
    SimOptions o;
    o.contentDir = SK_CONTENT_DIR;
    o.testArena = true;
    o.matchTime = matchTime;
    o.hero = hero;
    o.team = 0;
    s = std::make_unique<SimSession>(o);
    std::string err;
    ASSERT_TRUE(s->Start(err)) << err;
    // One frame runs before the arena, the HUD and the player are looked up.
    s->Frame();
    arena = ArenaManager::instan;
    hud = arena->gUIController.get();
    player = arena->playerCharacter.get();
    ASSERT_NE(player, nullptr);
  }
  void Run(double seconds) {
    // Time is measured on the scene's clock and may run over by up to a frame. Each call starts
    // from the current time, so such overruns add up across calls.
    double until = s->SceneTime() + seconds;
    while (s->SceneTime() < until) s->Frame();
  }
  // Collects the texts written to one widget, oldest first, from the session's trace. The list
  // covers everything since the start, so later calls in a test return the earlier labels too.
  std::vector<std::string> Labels(const std::string& widget) const {
    std::vector<std::string> out;
    for (auto& l : s->trace()) {
      json j = json::parse(l);
      // A key that an entry lacks reads as null and simply does not match, so other kinds of
      // events are passed over.
      if (j["event"] == "label" && j["widget"] == widget) out.push_back(j["text"]);
    }
    return out;
  }
};

TEST_F(Hud, TheCooldownCoverCountsDownOneSecondALabelAndAZeroCooldownOnlyFlashesIt) {
  Start(1);
  // The first label comes at once and is already one below the cooldown: "2" now, "1" after a
  // second, "0" after two, and the cover goes after three.
  hud->HideButtonUltimate(3);
  EXPECT_TRUE(hud->hideUltimateButton->activeSelf());
  EXPECT_EQ(Labels("txtTimeUltimate"), (std::vector<std::string>{"2"}));
  Run(1.0);
  EXPECT_EQ(Labels("txtTimeUltimate"), (std::vector<std::string>{"2", "1"}));
  Run(2.1);
  EXPECT_EQ(Labels("txtTimeUltimate"), (std::vector<std::string>{"2", "1", "0"}));
  EXPECT_FALSE(hud->hideUltimateButton->activeSelf()) << "gone after three seconds";
  hud->HideButtonUltimate(0);
  EXPECT_FALSE(hud->hideUltimateButton->activeSelf());
  EXPECT_EQ(Labels("txtTimeUltimate").size(), 3u) << "t = 0 writes no label";
}

// Before the battle the ultimate button is the pose button: the hero poses with its prop in
// third person for ten seconds, then its weapon and the first-person view come back.
struct PoseCase {
  // The number goes to Start. The prop and the hidden weapon are paths below the player's object,
  // and param is the animator flag that runs the pose.
  int hero;
  std::string prop, hidden, param;
};

// WithParamInterface adds only the parameter. Hud is already a gtest fixture, and TestWithParam
// would bring in a second Test base.
class Pose : public Hud, public ::testing::WithParamInterface<PoseCase> {};

TEST_P(Pose, ThePreBattlePoseLastsItsTenSecondCooldown) {
  const PoseCase& k = GetParam();
  Start(k.hero);
  CharacterControllerM* ctl = player->characterController.get();
  SceneObject* prop = player->object().Find(k.prop);
  SceneObject* hidden = player->object().Find(k.hidden);
  ASSERT_TRUE(prop && hidden);
  // The same button does something else once the battle has started, so the test is only valid
  // before that.
  ASSERT_FALSE(arena->startedGame);
  ASSERT_TRUE(player->FPSMode);
  // The pose, the view, the block panel and the cover all change within this call; the checks
  // below run no frame.
  hud->_Roll();
  AnimatorComponent* body = player->characterMovement->TPSAnimatoe.get();
  EXPECT_TRUE(prop->activeSelf());
  EXPECT_FALSE(hidden->activeSelf());
  EXPECT_TRUE(body->GetBool(k.param));
  EXPECT_FLOAT_EQ(body->GetLayerWeight(2), 1);
  EXPECT_FALSE(player->FPSMode) << "the player sees the pose";
  EXPECT_TRUE(hud->blockPanel->activeSelf());
  EXPECT_TRUE(hud->hideUltimateButton->activeSelf());
  hud->_Roll();  // again within the cooldown: nothing
  EXPECT_FALSE(ctl->canUltimate);
  // 9.9 s and then 10.1 s, so the pose must neither end early nor stay on.
  Run(9.9);
  EXPECT_TRUE(prop->activeSelf());
  Run(0.2);
  EXPECT_FALSE(prop->activeSelf());
  EXPECT_TRUE(hidden->activeSelf());
  EXPECT_FALSE(body->GetBool(k.param));
  EXPECT_FLOAT_EQ(body->GetLayerWeight(2), 0);
  EXPECT_TRUE(player->FPSMode);
  EXPECT_FALSE(hud->blockPanel->activeSelf());
  auto cover = Labels("txtTimeUltimate");
  // One label for each second from "9" to "0". The second press would have added more if it had
  // started another cooldown.
  ASSERT_EQ(cover.size(), 10u);
  EXPECT_EQ(cover.front(), "9");
  EXPECT_EQ(cover.back(), "0");
}

INSTANTIATE_TEST_SUITE_P(Heroes, Pose,
                         ::testing::Values(PoseCase{7, "TPS/Mic", "TPS/Gun", "Rap"},
                                           PoseCase{0, "TPS/Mic", "TPS/Gun", "Sing"},
                                           PoseCase{6, "TPS/Guitar", "TPS/Gun", "PlayGuitar"},
                                           PoseCase{9, "TPS/Violin", "TPS/Gun", "Sing"}),
                         [](const auto& i) { return "Hero" + std::to_string(i.param.hero); });

TEST_F(Hud, TheLeaveThirdPersonButtonWorksOnlyWhileAlive) {
  Start(2);
  player->characterController->SwitchTPS();
  ASSERT_FALSE(player->FPSMode);
  // Only the flag changes between the two CancelTPS calls, so it alone decides whether the view
  // switches back.
  player->death = true;
  hud->CancelTPS();
  EXPECT_FALSE(player->FPSMode);
  player->death = false;
  hud->CancelTPS();
  EXPECT_TRUE(player->FPSMode);
}

TEST_F(Hud, SettingsAreReadOnFirstRunAndTheMusicSwitchIsKeptOnlyWhenApplied) {
  Start(1);
  Prefs* prefs = s->world().service<Prefs>();
  EXPECT_FLOAT_EQ(prefs->GetFloat("DragSetting", -1), 0.25f) << "written on the first run";
  EXPECT_EQ(prefs->GetInt("Music", -1), 1);
  EXPECT_EQ(hud->musicStatus->text, "ON");
  ASSERT_FALSE(prefs->HasKey("GraphicSetting")) << "an arena entered straight stores no quality";
  hud->_OpenSetting();
  EXPECT_EQ(int(hud->settingSlider->value), s->world().qualityLevel) << "the level drawn, not 0";
  EXPECT_EQ(s->world().qualityLevel, 2);
  hud->SwichMusicState();
  EXPECT_EQ(hud->musicStatus->text, "OFF");
  hud->_CancelSetting();
  EXPECT_EQ(prefs->GetInt("Music", -1), 1);
  EXPECT_FALSE(hud->offMusic);
  hud->_OpenSetting();  // reloads the stored switch
  EXPECT_EQ(hud->musicStatus->text, "ON");
  hud->SwichMusicState();
  hud->dragSlider->SetValue(0.6f);
  hud->settingSlider->SetValue(1);
  hud->_SetGraphic();
  EXPECT_EQ(prefs->GetInt("Music", -1), 0);
  EXPECT_TRUE(hud->offMusic);
  EXPECT_FALSE(arena->audioSource->isPlaying()) << "the music stops at once";
  EXPECT_EQ(prefs->GetInt("GraphicSetting", -1), 1);
  EXPECT_FLOAT_EQ(player->characterMovement->rotationSpeed, 0.6f);
  EXPECT_FALSE(hud->settingPanel->activeSelf());
}

// The volumes and the bots' level in the match's settings: shown as stored when the panel opens,
// stored on Apply only (Cancel keeps what was), and the level only once the player changed it.
TEST_F(Hud, VolumesAndTheBotsLevelAreStoredOnlyWhenApplied) {
  Start(1);
  Prefs* prefs = s->world().service<Prefs>();
  auto* more = hud->settingPanel->Get<PlaySettings>();
  ASSERT_TRUE(more && more->musicSlider && more->effectsSlider && more->txtDifficulty);
  hud->_OpenSetting();
  EXPECT_FLOAT_EQ(more->musicSlider->value, 1);
  EXPECT_EQ(more->txtDifficulty->text, "Bots: Normal") << "an arena run without sign-in";
  more->musicSlider->SetValue(0.3f);
  more->_NextDifficulty();
  EXPECT_EQ(more->txtDifficulty->text, "Bots: Hard");
  hud->_CancelSetting();
  EXPECT_FALSE(prefs->HasKey(PlaySettings::kMusicVolumeKey));
  EXPECT_FALSE(prefs->HasKey(GameManagerAll::kBotDifficultyKey));
  hud->_OpenSetting();
  EXPECT_EQ(more->txtDifficulty->text, "Bots: Normal");
  more->effectsSlider->SetValue(0.4f);
  hud->_SetGraphic();
  EXPECT_FLOAT_EQ(prefs->GetFloat(PlaySettings::kEffectsVolumeKey, -1), 0.4f);
  EXPECT_FLOAT_EQ(prefs->GetFloat(PlaySettings::kMusicVolumeKey, -1), 1);
  EXPECT_FALSE(prefs->HasKey(GameManagerAll::kBotDifficultyKey)) << "a level nobody chose is not stored";
  hud->_OpenSetting();
  more->_NextDifficulty();
  more->_NextDifficulty();  // Normal, Hard, round to Easy
  hud->_SetGraphic();
  EXPECT_EQ(prefs->GetInt(GameManagerAll::kBotDifficultyKey, -1), 0);
  EXPECT_EQ(arena->botDifficulty, 1) << "this match keeps its level; the next one is Easy";
  EXPECT_EQ(GameManagerAll::instan->BotDifficulty(), 0);
}

TEST_F(Hud, TheBoardNamesTheResultByTeamScoreAndStaysUpOnceTheMatchHasEnded) {
  Start(1, 3);
  struct Case {
    std::array<int, 2> scores;
    int playerTeam;
    std::string result;
  };
  for (const Case& k : {Case{{3, 3}, 0, "Match Draw"}, Case{{3, 3}, 1, "Match Draw"}, Case{{5, 2}, 0, "Victory"},
                        Case{{5, 2}, 1, "Defeated"}, Case{{0, 1}, 1, "Victory"}}) {
    arena->playerTeam = k.playerTeam;
    hud->scores = k.scores;
    hud->SetWinByScore();
    EXPECT_EQ(hud->txtResult->text, k.result) << k.scores[0] << ":" << k.scores[1] << " team " << k.playerTeam;
  }
  arena->playerTeam = 0;
  // The match ends at the clock with all ten fighters in: the board comes up a second later.
  while (!arena->endGame && s->SceneTime() < 100) s->Frame();
  ASSERT_TRUE(arena->endGame);
  EXPECT_TRUE(hud->txtResult->object().activeSelf());
  Run(1.2);
  EXPECT_TRUE(hud->endGamePanel->activeSelf());
  MatchProperties* stats = MatchProperties::instance;
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(hud->txtPlayerName[i]->text, stats->characters[i]->characterName);
    EXPECT_EQ(hud->txtKills[i]->text, std::to_string(stats->kills[i]));
    EXPECT_EQ(hud->txtDamage[i]->text, std::to_string(int(stats->damages[i])));
  }
  hud->_HideBoard();
  EXPECT_TRUE(hud->endGamePanel->activeSelf()) << "the board cannot be closed once the match has ended";
  // The player's own row is marked, and the board is the panel in front: the HUD behind it is
  // neither drawn nor touched.
  size_t mine = 10;
  for (size_t i = 0; i < 10; ++i)
    if (stats->characters[i].get() == player) mine = i;
  ASSERT_LT(mine, 10u);
  ASSERT_TRUE(hud->playerRowMark && hud->playerRowMark->object().activeInHierarchy());
  EXPECT_EQ(hud->playerRowMark->center.y, hud->txtPlayerName[mine]->center.y);
  EXPECT_EQ(UiService::FrontBackdrop(s->world()), hud->endGamePanel->Get<Backdrop>());
  std::vector<Widget*> shown;
  UiService::WidgetsInDrawOrder(s->world(), shown);
  EXPECT_EQ(std::find(shown.begin(), shown.end(), hud->txtTime.get()), shown.end()) << "the clock behind the board";
  EXPECT_EQ(std::find(shown.begin(), shown.end(), hud->moveJoystick.get()), shown.end()) << "the joystick";
}

// Owned dances stand in a column beside the button that opens them, each icon beside its name;
// with none owned the panel says so.
TEST_F(Hud, DanceButtonsStandApartWithTheirIconsBesideTheirNamesAndAnEmptyPanelSaysSo) {
  Start(1);
  hud->_OpenDancePanel();
  ASSERT_TRUE(hud->dancePanel->activeSelf());
  ASSERT_TRUE(hud->txtNoDance);
  EXPECT_TRUE(hud->txtNoDance->object().activeInHierarchy()) << "an empty dance panel without a word";
  hud->_OpenDancePanel();
  hud->InstanDanceButton("Victory", 1, "1_Victory");
  hud->InstanDanceButton("Salute", 3, "3_Salute");
  hud->_OpenDancePanel();
  EXPECT_FALSE(hud->txtNoDance->object().activeInHierarchy());
  std::vector<Button*> buttons;
  hud->danceButtons->GetAllInChildren<Button>(buttons);
  ASSERT_EQ(buttons.size(), 2u);
  auto overlap = [](const Widget& a, const Widget& b) {
    return std::abs(a.center.x - b.center.x) * 2 < a.size.x + b.size.x &&
           std::abs(a.center.y - b.center.y) * 2 < a.size.y + b.size.y;
  };
  EXPECT_FALSE(overlap(*buttons[0], *buttons[1]));
  for (Button* b : buttons) {
    const Image* icon = b->object().Find("Icon")->Get<Image>();
    const Label* name = b->object().Find("Name")->Get<Label>();
    EXPECT_FALSE(overlap(*icon, *name)) << name->text;
    EXPECT_TRUE(b->Contains(icon->center) && b->Contains(name->center)) << name->text;
  }
}

// The fight's feedback, in the frame it happens, over a seeded match with the autopilot: every
// frame in which the player's shot lands shows the hit marker (and a kill the kill marker), every
// frame in which the player is hit lights the edge on the attacker's side, the health number is
// the health, and the Soldier's rounds and reload are shown.
TEST(HitFeedbackInAMatch, MarkersAndEdgesShowInTheFrameOfTheHit) {
  SimOptions o;
  o.contentDir = SK_CONTENT_DIR;
  o.seed = 3;
  o.hero = 1;  // the Soldier, a clip hero
  o.autopilot = true;
  o.matchTime = 60;
  SimSession s(o);
  std::string err;
  ASSERT_TRUE(s.Start(err)) << err;
  s.Frame();
  ArenaManager* arena = ArenaManager::instan;
  GUIController* hud = arena->gUIController.get();
  ASSERT_TRUE(hud && hud->hitFeedback);
  HitFeedback* fb = hud->hitFeedback.get();
  auto* ev = s.world().service<MatchEvents>();
  auto traced = ev->onDamage;
  int given = 0, kills = 0, taken = 0, expectedEdge = -1;
  bool killedThisFrame = false;
  ev->onDamage = [&](int a, int v, float amount) {
    traced(a, v, amount);
    Character* me = arena->playerCharacter.get();
    if (!me) return;
    if (a == int(me->playerID) && v != a) ++given;
    MatchProperties* stats = MatchProperties::instance;
    if (v == int(me->playerID) && stats && a >= 0 && size_t(a) < stats->characters.size() && stats->characters[size_t(a)]) {
      ++taken;
      expectedEdge = HitFeedback::EdgeToward(me->object().position(), me->object().forward(),
                                             stats->characters[size_t(a)]->object().position());
    }
  };
  auto deaths = ev->onDeath;
  ev->onDeath = [&](int v, int k) {
    deaths(v, k);
    if (arena->playerCharacter && k == int(arena->playerCharacter->playerID)) killedThisFrame = true;
  };
  int framesWithHits = 0, framesHit = 0, reloadsShown = 0;
  while (!s.ended() && s.SceneTime() < 120) {
    given = 0;
    taken = 0;
    killedThisFrame = false;
    s.Frame();
    if (given > 0) {
      ++framesWithHits;
      EXPECT_TRUE(fb->hitMarker->activeSelf()) << "a hit at " << s.SceneTime() << " s shows no marker";
    }
    if (killedThisFrame) {
      ++kills;
      EXPECT_TRUE(fb->killMarker->activeSelf()) << "a kill at " << s.SceneTime() << " s";
    }
    if (taken > 0) {
      ++framesHit;
      ASSERT_GE(expectedEdge, 0);
      EXPECT_TRUE(fb->damageEdges[size_t(expectedEdge)]->object().activeSelf())
          << "hit from edge " << expectedEdge << " at " << s.SceneTime() << " s";
    }
    Character* me = arena->playerCharacter.get();
    if (me && me->healthController && !me->healthController->death) {
      EXPECT_EQ(fb->txtHealth->text, std::to_string(int(std::ceil(me->healthController->currentHealth))));
      if (me->characterController->isReloading) {
        EXPECT_EQ(fb->txtAmmo->text, "Reloading...");
        ++reloadsShown;
      } else {
        EXPECT_EQ(fb->txtAmmo->text, std::to_string(me->characterController->bulletInClip) + " / 8");
      }
    }
  }
  EXPECT_GT(framesWithHits, 0) << "the seeded match has the player landing hits";
  EXPECT_GT(framesHit, 0) << "and being hit";
  EXPECT_GT(reloadsShown, 0);
  // The board names the bots' level.
  ASSERT_TRUE(s.ended());
  for (int i = 0; i < 120; ++i) s.Frame();
  EXPECT_EQ(hud->txtBotLevel->text, "Bots: Normal");
  // The edges' sides: what is ahead is the top edge, then clockwise.
  const Vec3 at{0, 0, 0}, north{0, 0, 1};
  EXPECT_EQ(HitFeedback::EdgeToward(at, north, {0, 0, 10}), 0);
  EXPECT_EQ(HitFeedback::EdgeToward(at, north, {10, 0, 1}), 1);
  EXPECT_EQ(HitFeedback::EdgeToward(at, north, {1, 0, -10}), 2);
  EXPECT_EQ(HitFeedback::EdgeToward(at, north, {-10, 0, 0}), 3);
}

// Capture The Flag says what happens to the briefcases: over a seeded match, after every frame in
// which a briefcase changed state, the announcement line says so for whichever team's it was.
TEST(HitFeedbackInAMatch, EveryBriefcaseChangeIsAnnounced) {
  SimOptions o;
  o.contentDir = SK_CONTENT_DIR;
  o.mode = 1;
  o.seed = 3;
  o.autopilot = true;
  SimSession s(o);
  std::string err;
  ASSERT_TRUE(s.Start(err)) << err;
  s.Frame();
  ArenaManager* arena = ArenaManager::instan;
  HitFeedback* fb = arena->gUIController->hitFeedback.get();
  ASSERT_TRUE(fb && fb->txtAnnounce);
  auto* ev = s.world().service<MatchEvents>();
  auto traced = ev->onBriefcase;
  std::string expected;
  ev->onBriefcase = [&](int team, int state, int by, const std::string& why) {
    traced(team, state, by, why);
    bool ours = team == arena->playerTeam;
    expected = state == 1   ? (ours ? "Your briefcase was taken!" : "Enemy briefcase taken!")
               : state == 2 ? "Dropped"
               : why == "delivery" ? "Captured!"
                                   : "Returned";
  };
  std::set<std::string> said;
  while (!s.ended() && s.SceneTime() < 400) {
    expected.clear();
    s.Frame();
    if (expected.empty()) continue;
    EXPECT_EQ(fb->txtAnnounce->text, expected) << "at " << s.SceneTime() << " s";
    said.insert(expected);
  }
  for (const char* text : {"Your briefcase was taken!", "Enemy briefcase taken!", "Dropped", "Captured!"})
    EXPECT_TRUE(said.count(text)) << text << " never said in the seeded match";
}

// Where the pointer to an off-screen briefcase stands: nowhere for one in view, else on the edge
// on its side (canvas 1280 x 720, y up, 48 px in from the edge).
TEST(BriefcasePointers, StandOnTheEdgeOnTheBriefcasesSide) {
  struct Case {
    Vec3 local;  // in the camera's frame, z ahead
    bool shown;
    float x, y;  // where, when shown (-1: anywhere along that axis)
  } cases[] = {
      {{0, 0, 10}, false, 0, 0},      // straight ahead
      {{5, 1, 10}, false, 0, 0},      // ahead, a little right and up: still in the 60° view
      {{30, 0, 10}, true, 1232, 360},  // far right
      {{-30, 0, 10}, true, 48, 360},   // far left
      {{0, 30, 10}, true, 640, 672},   // high above
      {{-3, 0, -10}, true, 48, 360},   // behind, a little left: turn left
      {{3, 0, -10}, true, 1232, 360},  // behind, a little right
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.local.x << " " << c.local.y << " " << c.local.z);
    Vec2 at;
    bool shown = BriefcasePointer::EdgePosition(c.local, 60, 48, at);
    EXPECT_EQ(shown, c.shown);
    if (!shown || !c.shown) continue;
    EXPECT_NEAR(at.x, c.x, 0.5f);
    EXPECT_NEAR(at.y, c.y, 0.5f);
  }
}

}  // namespace
