// The competitive mode in the real arena: the order in which the teams join and the player ids
// that follow from it, the countdown cut to 10, the camera's walk along living teammates while
// the player is dead, the bots' trace, and one whole seeded match.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <nlohmann/json.hpp>

#include "session/sim_session.h"
#include "session/title_data.h"
#include "game/bots/ai_controller.h"
#include "game/camera/camera_controller.h"
#include "game/heroes/character.h"
#include "game/heroes/character_movement.h"
#include "game/heroes/health_controller.h"
#include "game/match/arena_competitive_controller.h"
#include "game/match/arena_manager.h"
#include "game/match/home_conrtoller.h"
#include "game/match/match_properties.h"
#include "game/profile/game_manager_all.h"
#include "platform/core/world.h"
#include "platform/navigation/nav_scene.h"

namespace sk {
namespace {

using nlohmann::json;

SimOptions Options(int team, uint64_t seed = 3) {
  SimOptions o;
  o.contentDir = SK_CONTENT_DIR;
  o.testArena = true;
  o.matchTime = 20;
  o.hero = 1;
  o.team = team;
  o.seed = seed;
  o.navCacheDir = ::testing::TempDir() + "/arena-navmesh";
  return o;
}

std::vector<json> Events(const SimSession& s, const std::string& kind) {
  std::vector<json> out;
  for (auto& l : s.trace()) {
    json j = json::parse(l);
    if (j["event"] == kind) out.push_back(j);
  }
  return out;
}

void RunUntil(SimSession& s, double t) {
  while (s.SceneTime() < t) s.Frame();
}

TEST(CompetitiveJoining, TeamsJoinInOrderAndTakeTheirPlayerIds) {
  for (int team : {0, 1}) {
    SCOPED_TRACE(team);
    SimSession s(Options(team));
    std::string err;
    ASSERT_TRUE(s.Start(err)) << err;
    s.Frame();
    auto spawns = Events(s, "spawn");
    // First frame: the player alone, or the whole enemy team and then the player.
    ASSERT_EQ(spawns.size(), team == 0 ? 1u : 6u);
    EXPECT_EQ(spawns.back()["bot"], false);
    RunUntil(s, 29);
    spawns = Events(s, "spawn");
    ASSERT_EQ(spawns.size(), 10u);
    // Ids 0 to 4 are team 0 and 5 to 9 team 1, in the order the fighters started.
    for (size_t i = 0; i < spawns.size(); ++i) {
      EXPECT_EQ(spawns[i]["id"], int(i));
      EXPECT_EQ(spawns[i]["team"], i < 5 ? 0 : 1);
    }
    // The four teammates came one by one, 0.5 to 5 s apart.
    std::vector<double> mates;
    for (auto& e : spawns)
      if (e["team"] == team && e["bot"] == true) mates.push_back(e["t"]);
    ASSERT_EQ(mates.size(), 4u);
    // Each teammate drew its own nickname from the list (and took it out).
    std::set<std::string> names;
    for (auto& e : spawns)
      if (e["team"] == team && e["bot"] == true) names.insert(std::string(e["name"]));
    EXPECT_EQ(names.size(), 4u);
    EXPECT_EQ(names.count(""), 0u);
    double before = team == 0 ? 0.0 : double(spawns[5]["t"]);
    for (double t : mates) {
      EXPECT_GE(t - before, 0.5 - 0.1);
      EXPECT_LE(t - before, 5.0 + 0.1);
      before = t;
    }
    // Player on team 0: the five enemies arrive together right after the fourth teammate.
    if (team == 0) {
      for (size_t i = 5; i < 10; ++i) EXPECT_NEAR(double(spawns[i]["t"]), mates.back(), 0.05);
    }
    // ... and the countdown jumps to 10 seconds.
    std::vector<std::string> labels;
    for (auto& l : Events(s, "label"))
      if (l["widget"] == "txtTime") labels.push_back(l["text"]);
    auto ten = std::find(labels.begin(), labels.end(), "start in 10s");
    ASSERT_NE(ten, labels.end());
    EXPECT_GT(std::distance(labels.begin(), ten), 1);
    EXPECT_NE(*std::prev(ten), "start in 11s") << "the countdown should have been cut, not run down";
  }
}

// Each bot draws its nickname from the list; two never carry the same one in a match, though the
// list holds two names twice and the enemy team is named a second time when it joins. These
// seeds each gave one name to two bots (35: a name the list holds twice).
TEST(CompetitiveJoining, NoTwoBotsCarryTheSameName) {
  for (uint64_t seed : {5, 16, 35}) {
    SCOPED_TRACE(seed);
    SimOptions o;
    o.contentDir = SK_CONTENT_DIR;
    o.seed = seed;
    o.matchTime = 20;
    o.navCacheDir = ::testing::TempDir() + "/arena-navmesh";
    SimSession s(o);
    std::string err;
    ASSERT_TRUE(s.Start(err)) << err;
    while (s.SceneTime() < 40 && !(MatchProperties::instance && MatchProperties::instance->characters.size() == 10))
      s.Frame();
    s.Frame();
    std::set<std::string> names;
    int bots = 0;
    for (auto& c : MatchProperties::instance->characters) {
      ASSERT_TRUE(c);
      if (c->isPlayer()) continue;
      ++bots;
      EXPECT_FALSE(c->characterName.empty());
      EXPECT_TRUE(names.insert(c->characterName).second) << c->characterName << " twice";
    }
    EXPECT_EQ(bots, 9);
  }
}

TEST(CompetitiveCamera, FollowsLivingTeammatesInOrderThenTheGate) {
  SimSession s(Options(0));
  std::string err;
  ASSERT_TRUE(s.Start(err)) << err;
  RunUntil(s, 32);  // the battle is on
  ArenaManager* arena = ArenaManager::instan;
  ArenaCompetitiveController* mode = ArenaCompetitiveController::instan;
  ASSERT_TRUE(arena && mode && arena->cameraController);
  Character* player = arena->playerCharacter.get();
  player->death = true;  // the player waits for its respawn
  auto& mates = mode->aIControllersTeam0;
  // A death as the fighter's health reports it.
  auto kill = [&](ArenaBot* b) {
    b->character->death = true;
    b->character->healthController->death = true;
    b->character->characterMovement->Death(0);
  };
  arena->GetTeamMate();
  EXPECT_EQ(arena->cameraController->targetLook.get(), &mates[0]->object());
  EXPECT_TRUE(mates[0]->cameraOnThis);
  for (int i = 0; i < 3; ++i) {
    kill(mates[size_t(i)].get());
    EXPECT_FALSE(mates[size_t(i)]->cameraOnThis);
    EXPECT_EQ(arena->cameraController->targetLook.get(), &mates[size_t(i) + 1]->object()) << i;
    EXPECT_TRUE(mates[size_t(i) + 1]->cameraOnThis);
  }
  kill(mates[3].get());
  EXPECT_EQ(arena->cameraController->targetLook.get(), &arena->homeConrtollers[0]->object());
  // The fifth root of the player's team never joined: the player is the fifth member.
  EXPECT_FALSE(mates[4]->object().activeSelf());
}

TEST(CompetitiveBots, EveryRoutineChangeIsTracedWithIdAndReason) {
  SimSession s(Options(1));
  std::string err;
  ASSERT_TRUE(s.Start(err)) << err;
  s.RunToEnd();
  std::map<int, std::vector<std::string>> routines;
  for (auto& e : Events(s, "bot")) {
    ASSERT_GE(int(e["id"]), 0) << e.dump();
    ASSERT_FALSE(std::string(e["reason"]).empty());
    routines[e["id"]].push_back(e["routine"]);
  }
  ASSERT_EQ(routines.size(), 9u);  // the nine bots
  for (auto& [id, r] : routines) {
    SCOPED_TRACE(id);
    EXPECT_EQ(r.front(), "waiting");
    EXPECT_EQ(r.back(), "parked");
    EXPECT_NE(std::find(r.begin(), r.end(), "patrol"), r.end());
  }
}

TEST(SimulatorStart, RemoteSettingsComeFromTheSeedTitleDataAsASignInWouldSetThem) {
  SimOptions o;
  o.contentDir = SK_CONTENT_DIR;
  o.navCacheDir = ::testing::TempDir() + "/arena-navmesh";
  {
    SimSession s(o);
    std::string err;
    ASSERT_TRUE(s.Start(err)) << err;
    ASSERT_NE(GameManagerAll::instan, nullptr);
    EXPECT_EQ(GameManagerAll::instan->matchTime[0], 150);
    EXPECT_EQ(GameManagerAll::instan->matchTime[1], 300);
    EXPECT_EQ(GameManagerAll::instan->maxCoinPerMatch, 120);
    EXPECT_EQ(GameManagerAll::instan->timeWaitMatch, 8);
  }
  o.matchTime = 40;  // --match-time overrides the title data
  {
    SimSession s(o);
    std::string err;
    ASSERT_TRUE(s.Start(err)) << err;
    EXPECT_EQ(GameManagerAll::instan->matchTime[0], 40);
    EXPECT_EQ(GameManagerAll::instan->maxCoinPerMatch, 120);
  }
}

TEST(SimulatorStart, AnUnsoundSeedIsRefusedByNameAndChangesNothing) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(::testing::TempDir()) / "bad-seed";
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (auto* f : {"catalog.json", "starting_balances.json", "title_data.json"})
    fs::copy_file(fs::path(SK_CONTENT_DIR) / "backend" / f, dir / f);
  {
    std::ofstream t(dir / "title_data.json", std::ios::trunc);
    t << R"({"match_per_ads": "3", "time_wait_match": "8", "diamond_per_ads": "5", "diamonds_daily": "10",
             "max_coin_per_match": "lots", "max_ads_per_day": "10", "ads_from_new": "2",
             "match_time_tf": "150", "match_time_tf_1": "300"})";
  }
  SimSession s(Options(0));  // test arena: the game state exists, its settings are the test ones
  std::string err;
  ASSERT_TRUE(s.Start(err)) << err;
  GameManagerAll* gm = GameManagerAll::instan;
  auto before = gm->matchTime;
  uint16_t cap = gm->maxCoinPerMatch;
  EXPECT_FALSE(ApplySeedTitleData(dir.string(), *gm, err));
  EXPECT_NE(err.find("title_data.json"), std::string::npos) << err;
  EXPECT_NE(err.find("max_coin_per_match"), std::string::npos) << err;
  EXPECT_EQ(gm->matchTime, before);
  EXPECT_EQ(gm->maxCoinPerMatch, cap);
}

TEST(Snapshots, TopDownPicturesAtTheirPeriod) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(::testing::TempDir()) / "snapshots";
  fs::remove_all(dir);
  SimOptions o = Options(0);
  o.snapshotDir = dir.string();
  o.snapshotEvery = 4;
  SimSession s(o);
  std::string err;
  ASSERT_TRUE(s.Start(err)) << err;
  RunUntil(s, 34.5);  // into the battle
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 8u);  // 4, 8, ... 32 s
  EXPECT_EQ(names.front(), "t0004.0.png");
  EXPECT_EQ(names.back(), "t0032.0.png");
  std::ifstream png(dir / names.back(), std::ios::binary);
  unsigned char head[24] = {};
  png.read(reinterpret_cast<char*>(head), 24);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(head) + 1, 3), "PNG");
  uint32_t width = uint32_t(head[16]) << 24 | uint32_t(head[17]) << 16 | uint32_t(head[18]) << 8 | head[19];
  // The arena is 93 m wide wall to wall, plus a 2 m margin each side, at 10 pixels a metre.
  EXPECT_NEAR(double(width), 970, 15);
  EXPECT_GT(fs::file_size(dir / names.back()), 10000u);
}

// A whole match, without the test arena: title-data match length, the autopilot, ten fighters.
TEST(CompetitiveMatch, ASeededMatchPlaysToItsEnd) {
  SimOptions o;
  o.contentDir = SK_CONTENT_DIR;
  o.seed = 4;
  o.autopilot = true;
  o.matchTime = 30;
  o.navCacheDir = ::testing::TempDir() + "/arena-navmesh";
  std::string first;
  {
    SimSession s(o);
    std::string err;
    ASSERT_TRUE(s.Start(err)) << err;
    s.RunToEnd();
    SimSummary sum = s.Summary();
    EXPECT_TRUE(sum.end == "timeout" || sum.end == "wipeout") << sum.end;
    EXPECT_EQ(sum.fighters.size(), 10u);
    // The result agrees with the scores.
    int mine = sum.scores[sum.playerTeam], theirs = sum.scores[1 - sum.playerTeam];
    EXPECT_EQ(sum.result, mine == theirs ? "Match Draw" : mine > theirs ? "Victory" : "Defeated") << sum.result;
    int kills = 0;
    for (auto& f : sum.fighters) {
      SCOPED_TRACE(f.id);
      kills += f.kills;
      EXPECT_EQ(f.offMeshSeconds, 0);
      EXPECT_LT(f.longestStillSeconds, 30);
    }
    EXPECT_GT(kills, 0);
    first = s.SummaryJson();
  }
  // The same seed plays the same match (one session at a time: the managers are singletons).
  SimSession again(o);
  std::string err;
  ASSERT_TRUE(again.Start(err)) << err;
  again.RunToEnd();
  EXPECT_EQ(again.SummaryJson(), first);
}

}  // namespace
}  // namespace sk
