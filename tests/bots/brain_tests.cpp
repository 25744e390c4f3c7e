// The bots' decisions that matter, on a small floor: what the view scan lists, that a dead enemy
// is ignored, that a bot aims only inside its attack distance, the Engineer's build timer, the
// respawn, the strafing and the hop.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "tests/bots/bot_fixture.h"

namespace sk::bottest {
namespace {

// --------------------------------------------------------------- the view scan

TEST(FieldOfViewScan, ListsOnlyAVisibleLivingEnemyInTheCone) {
  struct Case {
    const char* what;
    Vec3 at;
    int team;
    bool hidden, dead, wall;
    bool listed;
  } cases[] = {
      {"enemy ahead in the open", {0, 0, 10}, 1, false, false, false, true},
      {"teammate ahead", {0, 0, 10}, 0, false, false, false, false},
      {"hidden enemy", {0, 0, 10}, 1, true, false, false, false},
      {"dead enemy", {0, 0, 10}, 1, false, true, false, false},
      {"enemy behind a wall", {0, 0, 10}, 1, false, false, true, false},
      {"enemy behind the scanner", {0, 0, -10}, 1, false, false, false, false},
      {"enemy at 70 degrees, outside a 120 degree cone", {9.4f, 0, 3.4f}, 1, false, false, false, false},
      {"enemy at 50 degrees, inside the cone", {7.7f, 0, 6.4f}, 1, false, false, false, true},
      {"enemy beyond the radius", {0, 0, 27}, 1, false, false, false, false},
      // In mid-hop, higher than the scanner: judged by its horizontal direction.
      {"enemy above the scanner", {0, 1.5f, 10}, 1, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BotWorld w;
    if (c.wall) w.Box("Wall", {0, 1.5f, 5}, {6, 3, 0.5f});
    AIController* bot = w.Bot("Soldier", 0, {0, 0, 0});
    Character* target = w.Fighter("Heavy", c.team, c.at);
    w.Frame();
    w.Frame();  // colliders are in the physics world after the first step
    target->healthController->hided = c.hidden;
    if (c.dead) target->healthController->death = true;
    FieldOfView* fov = bot->object().Get<FieldOfView>();
    fov->FindVisibleTargets();
    ASSERT_LE(fov->enemies.size(), 1u);
    EXPECT_EQ(!fov->enemies.empty(), c.listed);
    if (c.listed) {
      EXPECT_EQ(fov->enemies.front().get(), target->healthController.get());
    }
  }
}

TEST(FieldOfViewScan, TwoEnemiesListOnlyTheFirstAndADeadScannerSeesNobody) {
  BotWorld w;
  AIController* bot = w.Bot("Soldier", 0, {0, 0, 0});
  Character* a = w.Fighter("Heavy", 1, {-2, 0, 8});
  Character* b = w.Fighter("Scout", 1, {2, 0, 8});
  w.Run(0.1);
  FieldOfView* fov = bot->object().Get<FieldOfView>();
  fov->FindVisibleTargets();
  ASSERT_EQ(fov->enemies.size(), 1u);
  // The first of the two in the physics engine's (stable) collider order.
  HealthController* first = nullptr;
  for (ColliderComponent* c : w.world->service<PhysicsScene>()->OverlapSphere({0, 0, 0}, 25, 1u << 8))
    if (HealthController* h = c->object().GetInParent<HealthController>(); h && h->team == 1) {
      first = h;
      break;
    }
  EXPECT_EQ(fov->enemies.front().get(), first);
  EXPECT_TRUE(first == a->healthController.get() || first == b->healthController.get());

  bot->character->death = true;
  fov->FindVisibleTargets();
  EXPECT_TRUE(fov->enemies.empty());
}

// --------------------------------------------------------------- the brain

struct Brain : ::testing::Test {
  BotWorld w;
  AIController* bot = nullptr;
  void SetUp() override {
    w.PatrolPath({{-12, 0, -12}, {12, 0, -12}, {-12, 0, 12}, {12, 0, 12}});
  }
  void Start(const std::string& hero, float attackDistance, Vec3 at = {0, 0, 0}) {
    bot = w.Bot(hero, 0, at);
    bot->character->distanceActtack = attackDistance;
    w.Run(0.1);
    bot->StartBattle();
  }
  bool Aiming() const { return bot->botMoment->aim; }
  bool Shooting() const {
    auto* a = bot->botMoment->animator.get();
    return a && a->GetBool("Shoot");
  }
};

TEST_F(Brain, ADeadEnemyInTheListIsIgnored) {
  Start("Soldier", 10);
  Character* enemy = w.Fighter("Heavy", 1, {0, 0, 30});  // out of view: the list is ours to fill
  w.Run(0.5);
  auto* fov = bot->object().Get<FieldOfView>();
  enemy->healthController->death = true;
  for (int i = 0; i < 120; ++i) {
    fov->enemies.assign(1, enemy->healthController);
    w.Frame();
    ASSERT_EQ(bot->routine(), "patrol");
    ASSERT_FALSE(bot->isAttack);
    ASSERT_FALSE(Aiming());
  }
  // Alive, the same entry sends it after the enemy (at its next patrol step: it may be pausing
  // at a patrol point for up to a second).
  enemy->healthController->death = false;
  EXPECT_TRUE(w.RunUntil(1.1, [&] {
    fov->enemies.assign(1, enemy->healthController);
    return bot->routine() == "engage";
  }));
  EXPECT_TRUE(bot->isAttack);
}

TEST_F(Brain, AimsOnlyInsideItsAttackDistanceAndStopsAt85Percent) {
  Start("Soldier", 10, {0, 0, -12});
  bot->object().SetEuler({0, 0, 0});
  Character* enemy = w.Fighter("Heavy", 1, {0, 0, 12});  // 24 m ahead, inside the 25 m view
  float closest = 1e9f;
  bool aimedOutside = false;
  bool engaged = w.RunUntil(3, [&] { return bot->routine() == "engage"; });
  ASSERT_TRUE(engaged) << "never saw the enemy";
  for (int i = 0; i < 60 * 12; ++i) {
    w.Frame();
    float d = Flat(bot->object().position(), enemy->object().position());
    closest = std::min(closest, d);
    // The aim is decided on the distance to the agent's destination (the enemy snapped to the
    // mesh); a frame of walking separates the two readings.
    if (Aiming() && d > 10.2f) aimedOutside = true;
  }
  EXPECT_FALSE(aimedOutside);
  EXPECT_TRUE(Aiming());
  EXPECT_TRUE(Shooting());
  EXPECT_NEAR(closest, 8.5f, 0.4f);  // the agent stops at 85 % of the attack distance
  // Facing the enemy while it aims.
  Vec3 to = (enemy->object().position() - bot->object().position()).Normalized();
  EXPECT_GT(Dot(bot->object().forward(), to), 0.99f);
}

TEST_F(Brain, LosingTheEnemyEndsTheFightAndBringsTheFighterBackToCentre) {
  Start("Soldier", 10, {0, 0, -6});
  bot->object().Get<FieldOfView>()->viewAngle = 360;  // wherever its patrol turned it
  Character* enemy = w.Fighter("Heavy", 1, {0, 0, 6});
  ASSERT_TRUE(w.RunUntil(3, [&] { return bot->routine() == "engage"; }));
  AIRunAround* strafe = bot->character->object().Get<AIRunAround>();
  w.Run(3);
  ASSERT_EQ(bot->routine(), "engage") << bot->reason();
  ASSERT_NE(strafe, nullptr);
  EXPECT_FALSE(strafe->idle);  // strafing while it fights
  enemy->healthController->hided = true;  // vanishes from the next scan
  ASSERT_TRUE(w.RunUntil(1.5, [&] { return bot->routine() == "patrol"; }));
  EXPECT_EQ(bot->reason(), "no enemy in view");
  EXPECT_FALSE(bot->isAttack);
  EXPECT_FALSE(Aiming());
  EXPECT_FLOAT_EQ(bot->botMoment->animator->GetFloat("H"), 0);
  w.Run(1.5);
  EXPECT_TRUE(strafe->idle);
  Vec3 lp = bot->character->object().localPosition();
  EXPECT_LT(std::hypot(lp.x, lp.z), 1e-4f) << "the fighter stays off its root after the fight";
}

TEST_F(Brain, EngineerMayBuildOnlyAfterItsTimerAndAgainAfterEachRespawn) {
  Start("Engineer", 3);
  ASSERT_EQ(bot->character->heroID, 6);
  double started = w.now();
  ASSERT_TRUE(w.RunUntil(15, [&] { return bot->engineerCanBuild(); }));
  double waited = w.now() - started;
  EXPECT_GE(waited, 8 - 0.02);
  EXPECT_LE(waited, 14 + 0.05);
  EXPECT_NEAR(waited, std::round(waited), 0.05) << "a whole number of seconds";

  bot->character->death = true;  // what the health component does when it dies
  bot->botMoment->Death(0);
  EXPECT_FALSE(bot->engineerCanBuild());
  EXPECT_EQ(bot->routine(), "dead");
  w.Run(2);
  bot->character->death = false;
  bot->botMoment->Respawn();
  started = w.now();
  EXPECT_FALSE(bot->engineerCanBuild());
  ASSERT_TRUE(w.RunUntil(15, [&] { return bot->engineerCanBuild(); }));
  EXPECT_GE(w.now() - started, 8 - 0.02);
}

TEST_F(Brain, ARespawnedBotStandsAtItsStartThenPatrols) {
  Start("Scout", 10, {-3, 0, 2});
  Vec3 start = bot->defaultPosition();
  w.Run(3);
  ASSERT_GT(Flat(bot->object().position(), start), 1) << "it should have walked off";
  bot->character->death = true;
  bot->botMoment->Death(0);
  EXPECT_FALSE(bot->agent->enabled());
  EXPECT_FALSE(bot->sphereCollider->enabled());
  EXPECT_TRUE(bot->object().Get<FieldOfView>()->enemies.empty());
  w.Run(1);
  bot->character->death = false;
  bot->botMoment->Respawn();
  EXPECT_EQ(bot->routine(), "patrol");
  EXPECT_EQ(bot->reason(), "respawned");
  w.Frame();
  EXPECT_LT(Flat(bot->object().position(), start), 0.1f);
  EXPECT_TRUE(bot->agent->IsOnMesh());
  // No destination of its own: it pauses 0.2 to 1.0 s, then walks to a patrol point.
  double back = w.now();
  ASSERT_TRUE(w.RunUntil(1.5, [&] { return Flat(bot->agent->destination(), start) > 1; }));
  EXPECT_GE(w.now() - back, 0.2 - 0.02);
  EXPECT_LE(w.now() - back, 1.0 + 0.05);
  EXPECT_TRUE(w.RunUntil(2, [&] { return Flat(bot->object().position(), start) > 0.5f; }));
}

TEST_F(Brain, BotsDoNotWalkThroughEachOther) {
  // Four bots crossing the middle in both directions.
  std::vector<AIController*> crowd;
  for (int i = 0; i < 4; ++i) {
    AIController* b = w.Bot("Soldier", 0, {i < 2 ? -10.0f : 10.0f, 0, float(i % 2) - 0.5f});
    crowd.push_back(b);
  }
  w.Run(2.5);  // past the waiting routine's own choice of stopping distance
  for (int i = 0; i < 4; ++i) {
    crowd[size_t(i)]->agent->SetStoppingDistance(0.5f);
    crowd[size_t(i)]->agent->SetDestination({i < 2 ? 10.0f : -10.0f, 0, float(i % 2) * 2 - 1});
  }
  float closest = 1e9f;
  for (int f = 0; f < 60 * 8; ++f) {
    w.Frame();

    for (size_t a = 0; a < 4; ++a)
      for (size_t b = a + 1; b < 4; ++b)
        closest = std::min(closest, Flat(crowd[a]->object().position(), crowd[b]->object().position()));
  }
  EXPECT_GT(closest, 0.5f);  // two agent radii are 0.7 m; avoidance may squeeze a little
  // They got through.
  for (int i = 0; i < 4; ++i) EXPECT_LT(std::fabs(crowd[size_t(i)]->object().position().x - (i < 2 ? 10.0f : -10.0f)), 1.0f);
}

// --------------------------------------------------------------- strafing and hopping

TEST(StrafingAndHopping, StrafesWithinItsOffsetsAndHopsBackOntoItsRest) {
  BotWorld w;
  AIController* bot = w.Bot("Soldier", 0, {0, 0, 0});
  w.Run(0.1);
  AIRunAround* r = bot->character->object().Get<AIRunAround>();
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->enabled());
  // Never fought: it stays at the centre (apart from hops).
  w.Run(1);
  EXPECT_TRUE(r->idle);
  r->StartRunAround();
  r->StartRunAround();  // a second start while one cycle runs adds none
  std::set<std::pair<int, int>> targets;
  float farthest = 0;
  for (int i = 0; i < 60 * 8; ++i) {
    w.Frame();
    Vec3 lp = bot->character->object().localPosition();
    farthest = std::max(farthest, std::hypot(lp.x, lp.z));
    targets.insert({int(std::lround(r->target().x * 10)), int(std::lround(r->target().z * 10))});
  }
  EXPECT_LE(farthest, AIRunAround::kOffset + 1e-3f);
  EXPECT_GT(farthest, 1.0f);
  EXPECT_GE(targets.size(), 3u);
  for (auto& t : targets) EXPECT_EQ(std::abs(t.first) + std::abs(t.second), 12) << t.first << "," << t.second;

  // A hop: up, then down onto the rest position no earlier than 0.25 s after take-off.
  r->StopRunAround();
  w.Run(1);
  r->StartJump();
  EXPECT_TRUE(r->isJumping());
  float top = 0;
  double t0 = w.now();
  ASSERT_TRUE(w.RunUntil(4, [&] {
    top = std::max(top, bot->character->object().localPosition().y);
    return !r->isJumping();
  }));
  EXPECT_GT(w.now() - t0, 0.25);
  EXPECT_GT(top, 1.0f);
  EXPECT_EQ(bot->character->object().localPosition(), Vec3{});

  // A dead fighter neither hops nor strafes.
  bot->character->death = true;
  r->StartJump();
  EXPECT_FALSE(r->isJumping());
}

TEST(StrafingAndHopping, AnOffsetIntoAWallIsNotTaken) {
  BotWorld w;
  // Walls 0.9 m to the right and left of the root: neither side offset has room.
  w.Box("WallRight", {1.3f, 1.5f, 0}, {0.4f, 3, 6});
  w.Box("WallLeft", {-1.3f, 1.5f, 0}, {0.4f, 3, 6});
  AIController* bot = w.Bot("Soldier", 0, {0, 0, 0});
  w.Run(0.1);
  AIRunAround* r = bot->character->object().Get<AIRunAround>();
  r->StartRunAround();
  for (int i = 0; i < 60 * 6; ++i) {
    w.Frame();
    ASSERT_LT(std::fabs(bot->character->object().localPosition().x), 0.01f);
  }
}

}  // namespace
}  // namespace sk::bottest
