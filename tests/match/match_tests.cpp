// The match skeleton: countdown and clock, respawn delay, score and coin rules, wipe-out, the
// end of the match, survivors of scene loads and the HUD's settings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "session/sim_session.h"
#include "session/trace_line.h"
#include "game/heroes/character.h"
#include "game/heroes/character_movement.h"
#include "game/match/arena_competitive_controller.h"
#include "game/match/arena_ctf_controller.h"
#include "game/match/arena_manager.h"
#include "game/match/coin_end_game.h"
#include "game/match/gui_controller.h"
#include "game/match/ignore_ui_raycast_when_inactive.h"
#include "game/match/match_properties.h"
#include "game/profile/game_manager_all.h"
#include "platform/audio/audio.h"
#include "platform/core/prefs.h"
#include "platform/core/world.h"

using namespace sk;

namespace {

SimOptions TestArena(int matchTime = 20) {
  SimOptions o;
  o.contentDir = SK_CONTENT_DIR;
  o.testArena = true;
  o.matchTime = matchTime;
  o.hero = 5;
  o.team = 0;
  return o;
}

std::vector<std::string> Labels(const SimSession& s, const std::string& widget) {
  std::vector<std::string> out;
  for (auto& l : s.trace())
    if (l.find("\"event\":\"label\"") != std::string::npos && l.find("\"widget\":\"" + widget + "\"") != std::string::npos) {
      auto p = l.find("\"text\":\"") + 8;
      out.push_back(l.substr(p, l.find('"', p) - p));
    }
  return out;
}

// An arena without bot roots: nobody joins, so the countdown runs its full length and the
// fighter list holds only the fighters a test makes.
void WithoutBots() {
  ASSERT_NE(ArenaCompetitiveController::instan, nullptr);
  ArenaCompetitiveController::instan->aIControllersTeam0.clear();
  ArenaCompetitiveController::instan->aIControllersTeam1.clear();
}

void RunUntil(SimSession& s, double t) {
  while (s.SceneTime() < t) s.Frame();
}

TEST(MatchClock, CountdownThenClockToTimeout) {
  SimSession s(TestArena(20));
  std::string err;
  ASSERT_TRUE(s.Start(err)) << err;
  WithoutBots();
  s.RunToEnd();
  std::vector<std::string> want;
  for (int i = 30; i >= 1; --i) want.push_back("start in " + std::to_string(i) + "s");
  for (int r = 20; r >= 1; --r) want.push_back(ArenaManager::ClockText(r));
  want.push_back("00:00");
  EXPECT_EQ(Labels(s, "txtTime"), want);
  SimSummary sum = s.Summary();
  EXPECT_EQ(sum.end, "timeout");
  EXPECT_EQ(sum.result, "Match Draw");
  EXPECT_EQ(sum.coins, 50);
  EXPECT_NEAR(sum.gameSeconds, 51, 0.1);  // 30 s countdown, battle at 30, clock ticks from 31
  // A tie sounds as a win; the 5-seconds-left sound plays twice (countdown and clock), once each.
  EXPECT_TRUE(s.audio().Contains("Audio/victory"));
  EXPECT_FALSE(s.audio().Contains("Audio/lose"));
  EXPECT_EQ(s.audio().Count("Audio/countdown5"), 2);
  EXPECT_EQ(s.audio().Count("Audio/countdown10"), 1);
  // The end sequence ran: the coin panel counted the award up.
  EXPECT_EQ(Labels(s, "txtCoin"), (std::vector<std::string>{"5", "10", "15", "20", "25", "30", "35", "40",
                                                            "45", "50"}));
}

TEST(MatchClock, TheLastBotToJoinCutsTheCountdownToTen) {
  SimSession s(TestArena(20));
  std::string err;
  ASSERT_TRUE(s.Start(err)) << err;
  while (!ArenaManager::instan || !ArenaManager::instan->startedGame) s.Frame();
  auto labels = Labels(s, "txtTime");
  ASSERT_GE(labels.size(), 11u);
  EXPECT_EQ(labels.front(), "start in 30s");
  // The countdown falls by one a second until the ten fighters are there, then shows 10 s,
  // and the battle starts ten seconds later with all ten in the fighter list.
  std::vector<std::string> tail(labels.end() - 10, labels.end());
  std::vector<std::string> want;
  for (int i = 10; i >= 1; --i) want.push_back("start in " + std::to_string(i) + "s");
  EXPECT_EQ(tail, want);
  EXPECT_EQ(MatchProperties::instance->characters.size(), 10u);
  EXPECT_GE(s.audio().Count("Audio/countdown10"), 1);
}

TEST(MatchClock, LabelsAndRespawnDelay) {
  struct { int r; const char* text; } clock[] = {{150, "02:30"}, {125, "02:05"}, {59, "00:59"}, {600, "010:00"}, {0, "00:00"}};
  for (auto c : clock) EXPECT_EQ(ArenaManager::ClockText(c.r), c.text);
  struct { int mode; float e; int l; int b; int want; } delay[] = {
      {0, 0, 150, 10, 10},  {0, 75, 150, 10, 20},   {0, 150, 150, 10, 30},
      {1, 0, 300, 10, 10},  {1, 100, 300, 10, 13},  {1, 200, 300, 10, 26}, {1, 300, 300, 10, 40},
      {1, 50, 300, 10, 11}};
  // The curves are the mode controllers' own and read nothing of a world.
  ArenaCompetitiveController competitive;
  ArenaCTFController ctf;
  const ArenaModeController* modes[2] = {&competitive, &ctf};
  for (auto d : delay)
    EXPECT_EQ(modes[d.mode]->RespawnDelay(d.e, d.l, d.b), d.want) << d.mode << " " << d.e;
}

TEST(MatchClock, ZeroLengthMatchEndsAtFirstTick) {
  SimSession s(TestArena(0));
  std::string err;
  ASSERT_TRUE(s.Start(err)) << err;
  WithoutBots();
  s.RunToEnd();
  EXPECT_EQ(s.Summary().end, "timeout");
  EXPECT_NEAR(s.Summary().gameSeconds, 31, 0.1);
}

TEST(MatchStatistics, ScoresAndCoins) {
  VirtualClock clock;
  ComponentRegistry reg;
  World w(clock, std::make_shared<Resources>(SK_CONTENT_DIR, reg));
  auto* gm = w.Create("GM")->Add<GameManagerAll>();
  auto* mp = w.Create("Stats")->Add<MatchProperties>();
  w.Tick(1.0 / 60);
  // Team 0: 7 kills, 2450 damage, 5 deaths: 26.5 shown as 26.
  mp->kills[0] = 4; mp->kills[3] = 3;
  mp->damages[1] = 2000; mp->damages[4] = 450;
  mp->deaths[2] = 5;
  EXPECT_EQ(mp->GetTeamScore(0), 26);
  // Team 1: more deaths than kills scores 0, never below.
  mp->deaths[7] = 9; mp->kills[8] = 1;
  EXPECT_EQ(mp->GetTeamScore(1), 0);
  // The enemy base (killer 15) counts the death and credits no kill.
  mp->AddKill(6, 15);
  EXPECT_EQ(mp->deaths[6], 1);
  int sum = 0;
  for (int k : mp->kills) sum += k;
  EXPECT_EQ(sum, 8);

  struct { int k; float d; int x; uint16_t cap; float want; } coins[] = {
      {0, 0, 0, 500, 50}, {0, 0, 5, 500, 50}, {4, 1200, 3, 500, 375}, {4, 1200, 3, 200, 200},
      {10, 5000, 0, 30, 50}};
  for (auto c : coins) {
    mp->kills[5] = c.k; mp->damages[5] = c.d; mp->deaths[5] = c.x;
    gm->maxCoinPerMatch = c.cap;
    EXPECT_FLOAT_EQ(mp->GetPlayerCharacter(5), c.want) << c.k << " " << c.d << " " << c.x << " cap " << c.cap;
  }
}

// Nine more fighters join the player; killing all of one team at once ends the match.
struct WipeOut : ::testing::Test {
  std::unique_ptr<SimSession> s;
  std::vector<Character*> f;
  void SetUp() override {
    s = std::make_unique<SimSession>(TestArena(120));
    std::string err;
    ASSERT_TRUE(s->Start(err)) << err;
    WithoutBots();
    RunUntil(*s, 31);
    ArenaManager* arena = ArenaManager::instan;
    for (int i = 1; i < 10; ++i) {
      SceneObject* o = s->world().Instantiate(*arena->heroes[size_t(i)].tmpl, {float(i) * 2, 0, 20}, {});
      Character* c = o->Get<Character>();
      c->SetTeam(i / 5);
      c->SetInfor("Bot" + std::to_string(i));
    }
    s->Frame();
    for (auto& c : MatchProperties::instance->characters) f.push_back(c.get());
    ASSERT_EQ(f.size(), 10u);
  }
};

TEST_F(WipeOut, AllFiveDeadAtOnceEndsTheMatchEvenWithTimeLeft) {
  ArenaManager* arena = ArenaManager::instan;
  for (int i = 5; i < 9; ++i) {
    f[size_t(i)]->death = true;
    arena->AddKilled(i, 0);
  }
  EXPECT_FALSE(arena->endGame);
  f[9]->death = true;
  arena->AddKilled(9, 15);  // the last one killed by the base completes it too
  EXPECT_TRUE(arena->endGame);
  EXPECT_EQ(arena->endReason, "wipeout");
  // The clock stops: no later tick changes the label or the delay.
  std::string label = arena->gUIController->txtTime->text;
  int delay = arena->maxTimeRespawn;
  RunUntil(*s, s->SceneTime() + 3);
  EXPECT_EQ(arena->gUIController->txtTime->text, label);
  EXPECT_EQ(arena->maxTimeRespawn, delay);
  // The result is still decided by score: team 0 has 4 kills, team 1 lost 5 lives.
  EXPECT_EQ(arena->gUIController->txtResult->text, "Victory");
  EXPECT_TRUE(arena->gUIController->endGamePanel->activeSelf());
  EXPECT_EQ(arena->gUIController->txtPlayerName[7]->text, "Bot7");
}

// Fighters that join after the ten (practice targets) take ids 10 and up: five of them down at
// once once ended the match as if a team had fallen.
TEST_F(WipeOut, FiveFightersBeyondTheTenDownAtOnceEndNothing) {
  ArenaManager* arena = ArenaManager::instan;
  std::vector<Character*> extra;
  for (int i = 0; i < 5; ++i) {
    SceneObject* o = s->world().Instantiate(*arena->heroes[0].tmpl, {float(i) * 2, 0, 30}, {});
    Character* c = o->Get<Character>();
    c->SetTeam(1);
    extra.push_back(c);
  }
  s->Frame();
  ASSERT_EQ(MatchProperties::instance->characters.size(), 15u);
  for (Character* c : extra) {
    ASSERT_GE(c->playerID, 10);
    c->death = true;
    arena->AddKilled(c->playerID, 0);
  }
  EXPECT_FALSE(arena->endGame);
}

TEST_F(WipeOut, ARespawnedFighterBreaksTheWipeOut) {
  ArenaManager* arena = ArenaManager::instan;
  for (int i = 0; i < 5; ++i) f[size_t(i)]->death = true;
  f[2]->death = false;  // came back before the last one fell
  arena->AddKilled(4, 7);
  EXPECT_FALSE(arena->endGame);
}

TEST(Survivors, GameStateOutlivesTheArenaAndGoHomeRenewsIt) {
  SimSession s(TestArena(0));
  std::string err;
  ASSERT_TRUE(s.Start(err)) << err;
  WithoutBots();
  GameManagerAll* first = GameManagerAll::instan;
  ASSERT_NE(first, nullptr);
  s.RunToEnd();
  EXPECT_EQ(GameManagerAll::instan, first);  // survived the arena's load
  // Collect the coins, then go home: the old game state goes and the home scene makes a new one.
  CoinEndGame::instan->_GetCoin();
  EXPECT_TRUE(ArenaManager::instan->gUIController->goHomeButton->activeSelf());
  Ref<GameManagerAll> old(first);
  ArenaManager::instan->_GoHome();
  s.Frame();
  EXPECT_FALSE(old);
  EXPECT_EQ(s.world().sceneIndex(), 0);
  ASSERT_NE(GameManagerAll::instan, nullptr);
  EXPECT_EQ(GameManagerAll::instan->user.username, "Vix");
  EXPECT_EQ(ArenaManager::instan, nullptr);
}

TEST(GameState, NicknamesAndNewestCopyWins) {
  VirtualClock clock;
  ComponentRegistry reg;
  auto res = std::make_shared<Resources>(SK_CONTENT_DIR, reg);
  std::string error;
  ASSERT_TRUE(res->LoadIndexes(error)) << error;
  const auto& names = res->nicknames();
  EXPECT_EQ(names.size(), 117u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 115u);
  for (auto& n : names) {
    EXPECT_GE(n.size(), 4u);
    EXPECT_LE(n.size(), 11u);
    for (char c : n) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_') << n;
  }
  World w(clock, res);
  auto test = std::make_unique<GameManagerAll>();
  test->testArena = true;
  SceneObject* a = w.Create("A");
  auto* gm = static_cast<GameManagerAll*>(a->AddComponent(std::move(test), true));
  EXPECT_EQ(gm->maxCoinPerMatch, 200);
  EXPECT_EQ(gm->user.character_use, 5);
  EXPECT_EQ(gm->matchTime[0], 150);
  EXPECT_EQ(gm->matchTime[1], 300);
  std::string taken = gm->TakeARandomName();
  EXPECT_EQ(gm->names.size(), 116u);
  ObjRef oldObj(a);
  auto* fresh = w.Create("B")->Add<GameManagerAll>();
  w.Tick(1.0 / 60);
  EXPECT_FALSE(oldObj);
  EXPECT_EQ(GameManagerAll::instan, fresh);
  EXPECT_EQ(fresh->names.size(), 117u);
  EXPECT_EQ(fresh->maxCoinPerMatch, 0);
  EXPECT_FLOAT_EQ(fresh->timeAddDiamond, -5);
}

TEST(Hud, SettingsAreStoredOnlyWhenApplied) {
  SimSession s(TestArena(20));
  std::string err;
  ASSERT_TRUE(s.Start(err)) << err;
  s.Frame();
  Prefs* prefs = s.world().service<Prefs>();
  GUIController* hud = ArenaManager::instan->gUIController.get();
  // First run: the defaults are written before anything reads them.
  EXPECT_FLOAT_EQ(prefs->GetFloat("DragSetting"), 0.25f);
  EXPECT_EQ(prefs->GetInt("Music"), 1);
  EXPECT_EQ(hud->musicStatus->text, "ON");
  EXPECT_FALSE(hud->offMusic);
  // Toggle and cancel: nothing changes.
  hud->_OpenSetting();
  hud->SwichMusicState();
  EXPECT_EQ(hud->musicStatus->text, "OFF");
  hud->_CancelSetting();
  EXPECT_EQ(prefs->GetInt("Music"), 1);
  EXPECT_FALSE(hud->offMusic);
  // Toggle and apply: stored, and the drag sensitivity reaches the fighter.
  hud->_OpenSetting();
  hud->SwichMusicState();
  hud->dragSlider->SetValue(0.6f);
  hud->_SetGraphic();
  EXPECT_EQ(prefs->GetInt("Music"), 0);
  EXPECT_TRUE(hud->offMusic);
  EXPECT_FLOAT_EQ(prefs->GetFloat("DragSetting"), 0.6f);
  EXPECT_FALSE(hud->settingPanel->activeSelf());
  // The ultimate cover with no time shows and hides at once without writing the label.
  hud->HideButtonUltimate(0);
  EXPECT_FALSE(hud->hideUltimateButton->activeSelf());
  EXPECT_TRUE(Labels(s, "txtTimeUltimate").empty());
  hud->HideButtonUltimate(3);
  RunUntil(s, s.SceneTime() + 3.1);
  EXPECT_EQ(Labels(s, "txtTimeUltimate"), (std::vector<std::string>{"2", "1", "0"}));
  EXPECT_FALSE(hud->hideUltimateButton->activeSelf());
}

TEST(TimeCounterTest, FollowsTheWallClockWhateverTheTimeScale) {
  SimSession s(TestArena(20));
  std::string err;
  ASSERT_TRUE(s.Start(err)) << err;
  s.Frame();
  EXPECT_NEAR(TimeCounter::instan->GetTime(), 0, 0.05);
  s.world().SetTimeScale(0);
  for (int i = 0; i < 120; ++i) s.Frame();
  EXPECT_NEAR(TimeCounter::instan->GetTime(), 2, 0.05);
  EXPECT_EQ(Labels(s, "txtTime").size(), 1u);  // the countdown stands still meanwhile
}

}  // namespace

namespace {

TEST(Hud, PointerEventsReachTheControlsUnderThem) {
  SimSession s(TestArena(60));
  std::string err;
  ASSERT_TRUE(s.Start(err)) << err;
  while (s.SceneTime() < 31) s.Frame();
  UiService* ui = s.world().service<UiService>();
  GUIController* hud = ArenaManager::instan->gUIController.get();
  Character* player = ArenaManager::instan->playerCharacter.get();
  // The joystick: a touch 80 px right of its centre is full deflection to the right.
  Vec2 c = hud->moveJoystick->center;
  PointerEvent e;
  e.position = {c.x + 80, c.y};
  ui->PointerDown(s.world(), e);
  EXPECT_NEAR(hud->moveJoystick->Direction().x, 1, 1e-4);
  Vec3 p0 = player->object().position();
  for (int i = 0; i < 30; ++i) s.Frame();
  EXPECT_GT(Distance(player->object().position(), p0), 1.0f);
  ui->PointerUp(s.world(), e);
  EXPECT_EQ(hud->moveJoystick->Direction().x, 0);
  // A drag on the look surface turns the fighter by the drag times the sensitivity.
  float yaw = player->characterMovement->amountX;
  PointerEvent look;
  look.pointerId = 1;
  look.position = {900, 300};
  ui->PointerDown(s.world(), look);
  look.position = {940, 300};
  ui->PointerDrag(s.world(), look);
  ui->PointerUp(s.world(), look);
  EXPECT_FLOAT_EQ(player->characterMovement->amountX, yaw + 40 * player->characterMovement->rotationSpeed);
  // A button wired in content ("#HUD:Jump") answers a tap.
  while (!player->characterMovement->isGrounded) s.Frame();
  SceneObject* jump = s.world().Find("HUD/JumpButton");
  PointerEvent tap;
  tap.pointerId = 2;
  tap.position = jump->Get<Button>()->center;
  ui->PointerDown(s.world(), tap);
  ui->PointerUp(s.world(), tap);
  EXPECT_TRUE(player->characterMovement->isJump);
  // The touch filter refuses while its object is inactive.
  SceneObject* o = s.world().Create("Filtered");
  auto* f = o->Add<IgnoreUiRaycastWhenInactive>();
  EXPECT_TRUE(f->AcceptsTouch(tap));
  o->SetActive(false);
  EXPECT_FALSE(f->AcceptsTouch(tap));
}

}  // namespace

// A trace line written field by field reads exactly as nlohmann's dump of the same object:
// readers of old traces (and the seeded traces compared run against run) see the same bytes.
TEST(TraceLine, WritesTheSameTextAsTheJsonObject) {
  using ojson = nlohmann::ordered_json;
  struct Case {
    double t;
    std::string text;
    int whole;
    double number;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases{
      {0.0, "damage", 0, 9.0},
      {29.9, "start in 30s", -1, 0.1 + 0.2},
      {-0.0, "a \"quoted\" name\\path", 2147483647, -0.0},
      {175.3, "tab\there, line\nbreak, bell\x07", -2147483647 - 1, 1e21},
      {1e-7, "Zo\xc3\xab and \xe2\x9c\x93", 7, 123456789.125},
      {3.0, "", 1, inf},
      {12.5, "del \x7f and tilde ~", 42, std::nan("")},
  };
  for (const Case& c : cases) {
    ojson j = {{"t", c.t}, {"event", c.text}, {"id", c.whole}, {"amount", c.number}};
    EXPECT_EQ(TraceLine(c.t).Field("event", c.text).Field("id", c.whole).Field("amount", c.number).Done(), j.dump())
        << c.text;
  }
  // A literal stays a string, a flag a flag, three numbers an array.
  const uint16_t id = 3;
  ojson player = {{"t", 1.5}, {"event", "player"}, {"id", id}, {"pos", {1.25, -0.0, 1e-7}},
                  {"view", "fps"}, {"dead", false}, {"grounded", true}};
  EXPECT_EQ(TraceLine(1.5)
                .Field("event", "player")
                .Field("id", id)
                .Field("pos", 1.25, -0.0, 1e-7)
                .Field("view", "fps")
                .Field("dead", false)
                .Field("grounded", true)
                .Done(),
            player.dump());
}
