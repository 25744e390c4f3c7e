// Once a match has ended its board is final: whole seeded matches read back from their trace,
// and the summary agrees with the board it showed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "session/sim_session.h"
#include "game/heroes/character.h"
#include "game/heroes/engineer_turret_controller.h"
#include "game/heroes/health_controller.h"
#include "game/match/arena_manager.h"
#include "game/match/gui_controller.h"
#include "platform/ui/ui.h"
#include "game/match/match_properties.h"
#include "platform/core/world.h"

using namespace sk;
using nlohmann::json;

namespace {

struct Read {
  std::string endResult;
  int hitsAfterEnd = 0, deathsAfterEnd = 0;
  double endAt = -1;
};

Read ReadTrace(const SimSession& s) {
  Read r;
  for (auto& line : s.trace()) {
    json j = json::parse(line);
    std::string ev = j["event"];
    if (ev == "end") {
      r.endResult = j["result"];
      r.endAt = j["t"];
    }
    if (r.endAt >= 0 && ev == "damage") ++r.hitsAfterEnd;
    if (r.endAt >= 0 && ev == "death") ++r.deathsAfterEnd;
  }
  return r;
}

// Seed 14 ended by a wipe-out while a dead fighter's shots were still in flight, and its result
// turned from a draw into a win a second later; seed 28 ended with an Engineer's turret firing.
TEST(MatchEnd, NothingIsHurtCountedOrDecidedAfterTheEndAndTheSummaryReadsAsTheBoard) {
  for (uint64_t seed : {14u, 28u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    SimOptions o;
    o.contentDir = SK_CONTENT_DIR;
    o.seed = seed;
    o.autopilot = true;
    SimSession s(o);
    std::string err;
    ASSERT_TRUE(s.Start(err)) << err;
    s.RunToEnd();  // and six seconds of the end sequence
    Read r = ReadTrace(s);
    ASSERT_GE(r.endAt, 0);
    EXPECT_EQ(r.hitsAfterEnd, 0);
    EXPECT_EQ(r.deathsAfterEnd, 0);
    for (auto& o : s.world().objects()) {
      auto* gun = o->Get<EngineerTurretController>();
      if (gun && !o->destroyed()) {
        EXPECT_FALSE(gun->shooting) << "a turret fires on after the end";
      }
    }

    json sum = json::parse(s.SummaryJson());
    GUIController* board = ArenaManager::instan->gUIController.get();
    EXPECT_EQ(sum["result"], r.endResult) << "the result changed after the end";
    EXPECT_EQ(board->txtResult->text, r.endResult);
    EXPECT_EQ(board->txtTeamScore[0]->text, sum["scores"][0].dump());
    EXPECT_EQ(board->txtTeamScore[1]->text, sum["scores"][1].dump());
    ASSERT_EQ(sum["fighters"].size(), 10u);
    for (auto& f : sum["fighters"]) {
      size_t id = f["id"];
      EXPECT_EQ(board->txtDamage[id]->text, f["damage"].dump()) << "fighter " << id;
      EXPECT_EQ(board->txtKills[id]->text, f["kills"].dump()) << "fighter " << id;
      EXPECT_EQ(board->txtDeaths[id]->text, f["deaths"].dump()) << "fighter " << id;
    }
  }
}

// The hit paths themselves, once the arena has ended the match: a hit, a base and a wrench.
TEST(MatchEnd, HitsAndBasesChangeNothingOnceTheMatchHasEnded) {
  SimOptions o;
  o.contentDir = SK_CONTENT_DIR;
  o.testArena = true;
  o.matchTime = 60;
  o.hero = 0;
  o.team = 0;
  o.bots = false;
  SimSession s(o);
  std::string err;
  ASSERT_TRUE(s.Start(err)) << err;
  while (s.SceneTime() < 31) s.Frame();
  ArenaManager* arena = ArenaManager::instan;
  SceneObject* eo = s.world().Instantiate(*arena->heroes[1].tmpl, {0, 0, 20}, {});
  Character* enemy = eo->Get<Character>();
  enemy->SetTeam(1);
  enemy->SetInfor("Target");
  s.Frame();
  Character* player = arena->playerCharacter.get();
  ASSERT_NE(player, nullptr);
  Damage* shot = s.world().Create("Shot")->Add<Damage>();
  shot->character = player;
  shot->damage = 30;
  HealthController* h = enemy->healthController.get();
  h->TakeDamage(shot);
  ASSERT_FLOAT_EQ(MatchProperties::instance->damages[player->playerID], 30) << "the battle counts hits";

  arena->BeginEndGame();
  float health = h->currentHealth;
  h->TakeDamage(shot);
  h->TouchHome(0);  // the player's base, which hurts the enemy fighter
  shot->damage = 500;
  h->TakeDamage(shot);
  EXPECT_FLOAT_EQ(h->currentHealth, health);
  EXPECT_FALSE(h->death);
  EXPECT_FLOAT_EQ(MatchProperties::instance->damages[player->playerID], 30);
  EXPECT_EQ(MatchProperties::instance->kills[player->playerID], 0);
  // Reports that reach the arena by another path are not counted either.
  arena->AddDamageGaven(player->playerID, 10);
  arena->AddKilled(enemy->playerID, player->playerID);
  EXPECT_FLOAT_EQ(MatchProperties::instance->damages[player->playerID], 30);
  EXPECT_EQ(MatchProperties::instance->kills[player->playerID], 0);
  EXPECT_EQ(MatchProperties::instance->deaths[enemy->playerID], 0);
}

}  // namespace
