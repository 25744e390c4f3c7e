// Combat in the real arena, through the simulator's session: the player's shot from the fire
// button to a practice target's death and respawn, read back from the trace; every hero firing
// at a target; and the player's own death and respawn as its HUD shows them.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "session/practice_target.h"
#include "session/sim_session.h"
#include "game/bots/ai_controller.h"
#include "game/camera/camera_controller.h"
#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
#include "game/heroes/character_movement.h"
#include "game/heroes/health_controller.h"
#include "game/match/arena_manager.h"
#include "game/match/gui_controller.h"
#include "game/match/match_properties.h"
#include "platform/core/world.h"
#include "platform/physics/physics_scene.h"

using namespace sk;
using json = nlohmann::json;

namespace {

struct Match : ::testing::Test {
  std::unique_ptr<SimSession> s;
  ArenaManager* arena = nullptr;
  Character* player = nullptr;
  GUIController* hud = nullptr;

  void Start(int hero, std::vector<int> targets, const std::string& script = "") {
    SimOptions o;
    o.contentDir = SK_CONTENT_DIR;
    o.testArena = true;
    o.matchTime = 60;
    o.hero = hero;
    o.team = 0;
    o.seed = 3;
    o.targets = std::move(targets);
    if (!script.empty()) {
      o.inputFile = ::testing::TempDir() + "/combat_script.txt";
      FILE* f = std::fopen(o.inputFile.c_str(), "w");
      std::fputs(script.c_str(), f);
      std::fclose(f);
    }
    s = std::make_unique<SimSession>(o);
    std::string err;
    ASSERT_TRUE(s->Start(err)) << err;
    s->Frame();
    arena = ArenaManager::instan;
    player = arena->playerCharacter.get();
    hud = arena->gUIController.get();
    ASSERT_NE(player, nullptr);
  }
  void Run(double seconds) {
    double until = s->SceneTime() + seconds;
    while (s->SceneTime() < until) s->Frame();
  }
  // Runs to the battle start, then takes the bots off the field so that only the player and
  // the practice targets are left.
  void ToBattleAlone() {
    while (!arena->startedGame && s->SceneTime() < 40) s->Frame();
    ASSERT_TRUE(arena->startedGame);
    std::vector<AIController*> bots;
    s->world().FindAllComponents(bots);
    for (auto* b : bots) b->object().SetActive(false);
    s->Frame();  // the targets stand up
    s->Frame();  // and take their player ids
  }
  // Turns the player's view onto a fighter through the look surface, as a drag would.
  void AimAt(Character* c) {
    CharacterMovement* m = player->characterMovement.get();
    Vec3 d = c->object().position() - player->object().position();
    float yaw = std::atan2(d.x, d.z) * 180.0f / 3.14159265f;
    PointerEvent e;
    e.delta = {DeltaAngle(m->amountX, yaw) / m->rotationSpeed, m->amountY / m->rotationSpeed};
    hud->roateCharacter->Aim(e);
  }
  Character* Target(size_t i = 0) const {
    Character* found = nullptr;
    size_t n = 0;
    for (auto& c : MatchProperties::instance->characters)
      if (c && c->characterName.rfind("Target", 0) == 0 && n++ == i) found = c.get();
    return found;
  }
  std::vector<json> Events(const std::string& kind) const {
    std::vector<json> out;
    for (auto& l : s->trace()) {
      json j = json::parse(l);
      if (j["event"] == kind) out.push_back(j);
    }
    return out;
  }
  std::vector<std::string> Labels(const std::string& widget) const {
    std::vector<std::string> out;
    for (auto& j : Events("label"))
      if (j["widget"] == widget) out.push_back(j["text"]);
    return out;
  }
};

// The whole way of one first-person shot, as the trace records it: the fire button held from
// a script, projectiles into the target's hit volume, health down and damage credited, the
// kill with the victim's message, and the respawn after the delay then in force.
TEST_F(Match, AHeldFireButtonKillsAPracticeTargetThatRespawnsAfterTheDelay) {
  // The battle starts at 30 s at the latest; fire is held from then on.
  Start(1, {0}, "30.5 fire down\n");
  ToBattleAlone();
  Character* target = Target();
  ASSERT_NE(target, nullptr);
  AimAt(target);  // the bots may have jostled the player while it waited
  EXPECT_EQ(target->team, 1);
  EXPECT_FALSE(target->isPlayer());
  EXPECT_TRUE(target->takeDamage->activeSelf()) << "hit volume on at the battle start";
  int tid = target->playerID;
  HealthController* h = target->healthController.get();
  float full = h->maxHealth;
  while (!target->death && s->SceneTime() < 45) s->Frame();
  ASSERT_TRUE(target->death) << "the Soldier's 8-shot clips take the Heavy's 300 health in about 6 s";
  double diedAt = s->SceneTime();
  int delay = arena->maxTimeRespawn;

  float dealt = 0;
  int hitsOnTarget = 0;
  for (auto& d : Events("damage"))
    if (d["victim"] == tid) {
      EXPECT_EQ(d["attacker"], player->playerID) << "only the player shoots";
      dealt += d["amount"].get<float>();
      ++hitsOnTarget;
    }
  EXPECT_EQ(hitsOnTarget, 15) << "20 damage a shot on 300 health";
  EXPECT_FLOAT_EQ(dealt, full);
  EXPECT_FLOAT_EQ(MatchProperties::instance->damages[player->playerID], dealt) << "AddDamageGaven counted every hit";
  auto deaths = Events("death");
  ASSERT_EQ(deaths.size(), 1u);
  EXPECT_EQ(deaths[0]["victim"], tid);
  EXPECT_EQ(deaths[0]["killer"], player->playerID);
  auto killed = Events("killed");
  ASSERT_EQ(killed.size(), 1u);
  EXPECT_EQ(killed[0]["text"], "Killed by Soldier") << "what the victim's screen reads";
  EXPECT_EQ(MatchProperties::instance->kills[player->playerID], 1) << "AddKilled counted the kill";
  EXPECT_FALSE(target->capsuleCollider->enabled());

  // Hits on the dead body count for nothing; it comes back after the delay in force at death.
  while (target->death && s->SceneTime() < diedAt + delay + 2) s->Frame();
  ASSERT_FALSE(target->death);
  auto respawns = Events("respawn");
  ASSERT_EQ(respawns.size(), 1u);
  EXPECT_EQ(respawns[0]["id"], tid);
  EXPECT_NEAR(respawns[0]["t"].get<double>() - deaths[0]["t"].get<double>(), delay, 0.21);
  EXPECT_FLOAT_EQ(h->currentHealth, full);
  EXPECT_TRUE(target->capsuleCollider->enabled());
  // The player is still holding fire: the target takes hits again.
  size_t before = Events("damage").size();
  Run(1.5);
  EXPECT_GT(Events("damage").size(), before);
}

// skirmish-sim --hero N --target M: every hero, walked up to its reach, hurts the target.
class EveryHero : public Match, public ::testing::WithParamInterface<int> {};

TEST_P(EveryHero, FiresAtAPracticeTargetAndHurtsIt) {
  int hero = GetParam();
  Start(hero, {0});
  ToBattleAlone();
  Character* target = Target();
  ASSERT_NE(target, nullptr);
  float reach = std::min(player->distanceActtack, 9.0f);
  Vec3 to = target->object().position() - player->object().position();
  to.y = 0;
  Vec3 dir = to.Normalized();
  if (reach < 8) {
    auto* mover = player->Get<CapsuleMover>();
    mover->Teleport(target->object().position() - dir * (reach * 0.7f));
  }
  AimAt(target);
  hud->ButtonFireDown();
  Run(4);
  hud->ButtonFireUp();
  HealthController* h = target->healthController.get();
  EXPECT_TRUE(h->currentHealth < h->maxHealth || target->death) << player->heroName << " did not hurt the target";
  EXPECT_GT(MatchProperties::instance->damages[player->playerID], 0) << player->heroName;
}

INSTANTIATE_TEST_SUITE_P(Heroes, EveryHero, ::testing::Range(0, 10));

// The player's own death: the message line names the killer's hero, the view goes to third
// person, the respawn label counts down, the camera moves to a teammate 5 s after the death,
// and the respawn brings the player back to its spawn in first person.
TEST_F(Match, ThePlayersDeathShowsItsKillerAndTheCountdownThenRespawnsAtTheSpawn) {
  Start(7, {0});
  ToBattleAlone();
  Character* target = Target();
  ASSERT_NE(target, nullptr);
  Vec3 spawn = player->healthController->defaltPos;
  player->Get<CapsuleMover>()->Teleport(spawn + Vec3{5, 0, 3});
  ASSERT_TRUE(player->FPSMode);
  SceneObject* o = s->world().Create("Shot");
  Damage* d = o->Add<Damage>();
  d->character = target;
  d->damage = 1000;
  player->healthController->TakeDamage(d);
  EXPECT_TRUE(player->death);
  EXPECT_EQ(hud->txtKilled->text, "Killed by Heavy");
  EXPECT_TRUE(hud->txtKilled->object().activeSelf());
  EXPECT_FALSE(player->FPSMode) << "death switches to third person";
  EXPECT_TRUE(hud->blockPanel->activeSelf());
  EXPECT_FALSE(player->characterController->enabled());
  int R = player->healthController->timeRespawn + 1;
  Run(R + 0.2);
  EXPECT_FALSE(player->death);
  auto respawnLabels = Labels("txtTimeRespawn");
  ASSERT_FALSE(respawnLabels.empty());
  EXPECT_EQ(respawnLabels.front(), "Respawn in " + std::to_string(R - 1) + "s");
  EXPECT_EQ(respawnLabels.back(), "Respawn in 0s");
  EXPECT_FALSE(hud->txtKilled->object().activeSelf()) << "the message line went with the camera, 5 s in";
  EXPECT_FALSE(hud->txtTimeRespawn->object().activeSelf());
  EXPECT_TRUE(player->FPSMode);
  EXPECT_TRUE(player->characterController->enabled());
  EXPECT_LT(Distance(player->object().position(), spawn), 0.2f) << "the player respawns at its spawn";
  EXPECT_EQ(arena->cameraController->targetLook.get(), &player->object());
  EXPECT_FLOAT_EQ(player->healthController->currentHealth, player->healthController->maxHealth);
}

TEST_F(Match, AFighterKilledAsTheMatchEndsNeverRespawns) {
  Start(1, {2});
  ToBattleAlone();
  Character* target = Target();
  ASSERT_NE(target, nullptr);
  SceneObject* o = s->world().Create("Shot");
  Damage* d = o->Add<Damage>();
  d->character = player;
  d->damage = 1000;
  target->healthController->TakeDamage(d);
  ASSERT_TRUE(target->death);
  arena->BeginEndGame();
  Run(arena->maxTimeRespawn + 1);
  EXPECT_TRUE(target->death);
  EXPECT_TRUE(Events("respawn").empty());
}

// The hit volume in a base's "Home" volume: the enemy's hurts every physics step and kills with
// killer 15, the own one heals.
TEST_F(Match, TheEnemyBaseKillsAnIntruderAndTheOwnBaseHealsItsTeam) {
  Start(1, {2});
  ToBattleAlone();
  Character* target = Target();  // a team-1 Sniper, 125 health
  ASSERT_NE(target, nullptr);
  SceneObject* base0 = s->world().Find("Bases/Gate0/Home");
  ASSERT_NE(base0, nullptr);
  target->object().SetPosition(base0->position() - Vec3{0, 1.6f, 0});
  Run(1.0);
  float lost = target->healthController->maxHealth - target->healthController->currentHealth;
  EXPECT_NEAR(lost, 0.75f * 50, 0.75f * 2) << "0.75 a physics step";
  while (!target->death && s->SceneTime() < 60) s->Frame();
  ASSERT_TRUE(target->death);
  auto deaths = Events("death");
  ASSERT_EQ(deaths.size(), 1u);
  EXPECT_EQ(deaths[0]["killer"], 15);
  EXPECT_EQ(Events("killed")[0]["text"], "Killed by Enemy Home");
  EXPECT_EQ(MatchProperties::instance->kills[player->playerID], 0) << "the base credits no kill";

  // The player, hurt, heals in its own base.
  player->healthController->currentHealth = 150;
  player->Get<CapsuleMover>()->Teleport(base0->position() - Vec3{0, 1.55f, 0});
  Run(0.5);
  EXPECT_GT(player->healthController->currentHealth, 150 + 0.75f * 20);
}

TEST_F(Match, ABadTargetHeroIsRefusedWithAClearMessage) {
  SimOptions o;
  o.contentDir = SK_CONTENT_DIR;
  o.testArena = true;
  o.targets = {3, 12};
  SimSession bad(o);
  std::string err;
  EXPECT_FALSE(bad.Start(err));
  EXPECT_EQ(err, "--target 12: the arena has heroes 0 to 9");
}

}  // namespace
