// The damage model: hits by volume tag, no friendly fire, the healer, fire effects, bases,
// medkits, deaths and respawns, and the bar animations.
#include <gtest/gtest.h>

#include "game/heroes/bullet_controller.h"
#include "game/match/medkit_controller.h"
#include "game/heroes/ui_on_health_controller.h"
#include "tests/combat/combat_world.h"

using namespace sk;
using namespace sk::test;

namespace {

// A hand-made damage volume of `who`, as a projectile would be.
Damage* Volume(CombatWorld& w, Character* who, float amount) {
  // The object has no collider, so it never hits anything by itself. Tests hand the returned
  // Damage straight to TakeDamage, which leaves out flight and contact.
  SceneObject* o = w.world().Create("Hit");
  Damage* d = o->Add<Damage>();
  d->character = who;
  d->damage = amount;
  return d;
}

TEST(Health, OnlyEnemiesHurtAndTheWholeHitIsCreditedEvenBeyondTheHealthLeft) {
  CombatWorld w;
  Character* a = w.Spawn("Soldier", 0, {0, 0.05f, 0});
  Character* mate = w.Spawn("Soldier", 0, {3, 0.05f, 0});
  Character* enemy = w.Spawn("Sniper", 1, {6, 0.05f, 0});
  HealthController* h = enemy->healthController.get();
  // The same blow goes to a teammate and to the attacker itself. Both must keep full health, and
  // no damage event may be raised either.
  mate->healthController->TakeDamage(Volume(w, a, 50));
  a->healthController->TakeDamage(Volume(w, a, 50));
  EXPECT_FLOAT_EQ(mate->healthController->currentHealth, mate->healthController->maxHealth);
  EXPECT_FLOAT_EQ(a->healthController->currentHealth, a->healthController->maxHealth);
  EXPECT_TRUE(w.hits.empty()) << "no friendly fire";
  // Ten points left against a blow of 80 tells the two ways of crediting apart: the event must say
  // 80, not 10, while the health stops at 0 and does not go to -70.
  h->currentHealth = 10;
  h->TakeDamage(Volume(w, a, 80));
  ASSERT_EQ(w.hits.size(), 1u);
  EXPECT_FLOAT_EQ(w.hits[0].amount, 80) << "the killing blow credits all of its damage";
  EXPECT_EQ(w.hits[0].attacker, a->playerID);
  EXPECT_FLOAT_EQ(h->currentHealth, 0);
  EXPECT_TRUE(h->death && enemy->death);
  ASSERT_EQ(w.deaths.size(), 1u);
  EXPECT_EQ(w.deaths[0].attacker, a->playerID);
  // The second blow lands on a dead fighter. Neither list may grow, or a single life could give
  // two kills.
  h->TakeDamage(Volume(w, a, 80));
  EXPECT_EQ(w.hits.size(), 1u) << "a dead fighter ignores hits: it dies once per life";
  EXPECT_EQ(w.deaths.size(), 1u);
}

TEST(Health, ProjectilesHitThroughTheHitVolumeOnceAndOnlyAfterTheBattleStarts) {
  CombatWorld w;
  Character* shooter = w.Spawn("Soldier", 0, {0, 0.05f, 0});
  Character* enemy = w.Spawn("Heavy", 1, {0, 0.05f, 8});
  // Spawn has already started the battle and so switched the volume on; it is switched off again
  // to get the earlier state back.
  enemy->takeDamage->SetActive(false);  // as before the battle
  auto shoot = [&] {
    const Template* t = w.world().resources().LoadTemplate("projectiles/Bullet");
    SceneObject* p = w.world().Instantiate(*t, {0, 1.4f, 1}, Quat::Identity());
    // The owner and the damage are set after the projectile is made but before any frame runs, so
    // they are there when it reaches the target. It starts 1 m in front of the shooter, and the
    // half second is ample for the 7 m to the enemy.
    p->Get<Damage>()->character = shooter;
    p->Get<Damage>()->damage = 20;
    w.Run(0.5);
  };
  shoot();
  EXPECT_FLOAT_EQ(enemy->healthController->currentHealth, 300) << "hit volume off: nothing";
  enemy->takeDamage->SetActive(true);
  shoot();
  EXPECT_FLOAT_EQ(enemy->healthController->currentHealth, 280);
  EXPECT_TRUE(enemy->healthController->isTakeDamage);
  // One event for two shots: the first raised none, and the second was counted once.
  ASSERT_EQ(w.hits.size(), 1u);
}

TEST(Health, TheHealerHealsTeammatesButNotItselfAndPutsOutFires) {
  CombatWorld w;
  Character* medic = w.Spawn("Medic", 0, {0, 0.05f, 0});
  Character* mate = w.Spawn("Heavy", 0, {3, 0.05f, 0});
  HealthController* h = mate->healthController.get();
  // Ten points short of full, so the 25 from the healer would give 315 without the cap at 300.
  h->currentHealth = 290;
  h->SetFires(true);
  // Healing uses the same call as damage. What turns it into a heal is the attacker being the
  // healer and on the target's own team.
  h->TakeDamage(Volume(w, medic, 25));
  EXPECT_FLOAT_EQ(h->currentHealth, 300) << "capped at full health";
  EXPECT_FALSE(h->activeFire);
  for (auto& f : h->fires) EXPECT_FALSE(f->activeSelf());
  // The health is set well below full, so that a heal by mistake would show and not be hidden by
  // the cap.
  medic->healthController->currentHealth = 50;
  medic->healthController->TakeDamage(Volume(w, medic, 25));
  EXPECT_FLOAT_EQ(medic->healthController->currentHealth, 50) << "the healer's beam on itself does nothing";
}

TEST(Health, ABurningHitLightsOneFireForFiveSecondsAndNoSecondOne) {
  CombatWorld w;
  Character* pyro = w.Spawn("Pyro", 0, {0, 0.05f, 0});
  Character* enemy = w.Spawn("Heavy", 1, {3, 0.05f, 0});
  HealthController* h = enemy->healthController.get();
  // Counts the fire objects that are switched on, so the checks compare what is shown with the
  // activeFire flag.
  auto burning = [&] {
    int n = 0;
    for (auto& f : h->fires) n += f->activeSelf() ? 1 : 0;
    return n;
  };
  // A damage of 1 lights the fire while leaving the fighter far from death.
  h->TakeDamage(Volume(w, pyro, 1));
  EXPECT_EQ(burning(), 1);
  EXPECT_TRUE(h->activeFire);
  w.Run(2);
  h->TakeDamage(Volume(w, pyro, 1));
  EXPECT_EQ(burning(), 1) << "already burning: no second fire";
  // 5.1 s after the first hit but only 3.1 s after the second. If the second hit had restarted the
  // timer, the fire would still be burning here.
  w.Run(3.1);
  EXPECT_EQ(burning(), 0) << "out 5 s after the first hit";
  EXPECT_FALSE(h->activeFire);
  // A kill by a fighter whose hits burn leaves the body burning; so does a kill by the Demoman.
  h->TakeDamage(Volume(w, pyro, 1000));
  EXPECT_EQ(burning(), 3);
  // Longer than the 5 s an ordinary fire lasts, yet shorter than the 10 s until the respawn, so
  // the fighter is still dead at the check.
  w.Run(6);
  EXPECT_EQ(burning(), 3) << "a dead body keeps burning";
}

TEST(Health, BasesHurtIntrudersAndHealOwnersWithoutCap) {
  CombatWorld w;
  Character* c = w.Spawn("Heavy", 0, {0, 0.05f, 0});
  HealthController* h = c->healthController.get();
  h->TouchHome(0);
  EXPECT_FLOAT_EQ(h->currentHealth, 300) << "own base at full health: nothing";
  // Half a point below full, so that one touch goes over the maximum. A touch is worth 0.75, which
  // gives 300.25.
  h->currentHealth = 299.5f;
  h->TouchHome(0);
  EXPECT_FLOAT_EQ(h->currentHealth, 300.25f) << "not capped";
  h->currentHealth = 1;
  // The fighter is on team 0, so base 1 is the enemy's. Each touch takes 0.75: the first leaves
  // 0.25 and the second kills.
  h->TouchHome(1);
  EXPECT_FLOAT_EQ(h->currentHealth, 0.25f);
  h->TouchHome(1);
  EXPECT_TRUE(c->death);
  ASSERT_EQ(w.deaths.size(), 1u);
  EXPECT_EQ(w.deaths[0].attacker, 15) << "the enemy base is killer 15";
  // With no fighter to name, the text falls back to the base.
  EXPECT_EQ(HealthController::KilledByText(nullptr), "Killed by Enemy Home");
  EXPECT_EQ(HealthController::KilledByText(c), "Killed by Heavy");
  for (auto& f : h->fires) EXPECT_FALSE(f->activeSelf()) << "no fire from a base";
}

TEST(Health, AMedkitHealsAHurtFighterOnceAndStaysForOneAtFullHealth) {
  CombatWorld w;
  Character* c = w.Spawn("Heavy", 0, {0, 0.05f, 0});
  HealthController* h = c->healthController.get();
  // A kit whose size draw keeps it (the draw removes four in ten).
  auto kit = [&]() -> MedkitController* {
    // The draw is random, so the test tries again until a kit stays. Twenty removals in a row at
    // four in ten have a chance of about one in 90 million.
    for (int i = 0; i < 20; ++i) {
      SceneObject* o = w.world().Create("Medkit");
      o->SetTag("Medkit");
      // Far from the fighter at the origin, so the kit cannot be picked up during the frame that
      // decides its size.
      o->SetPosition({20, 0, 0});
      auto s = std::make_unique<SphereVolume>();
      s->isTrigger = true;
      s->radius = 0.6f;
      o->AddComponent(std::move(s), true);
      // A kit that loses the draw removes itself during the frame, so it is held by a Ref, which
      // can be tested afterwards.
      Ref<MedkitController> m = o->Add<MedkitController>();
      w.Frame();
      if (m && !m->taken()) return m.get();
    }
    return nullptr;
  };
  MedkitController* m = kit();
  ASSERT_NE(m, nullptr);
  Ref<SceneObject> kitObj = &m->object();
  // Read now, because the kit no longer exists when the healed amount is checked.
  float amount = m->healthAmount;
  m->object().SetPosition({0, 0.5f, 0});
  w.Run(0.2);
  EXPECT_TRUE(kitObj) << "full health: the kit stays";
  h->currentHealth = 100;
  // The kit is taken away and brought back so that the hurt fighter touches it afresh.
  m->object().SetPosition({5, 0.5f, 0});
  w.Run(0.1);
  m->object().SetPosition({0, 0.5f, 0});
  w.Run(0.2);
  EXPECT_FALSE(kitObj);
  EXPECT_FLOAT_EQ(h->currentHealth, 100 + amount);
}

TEST(Health, BarsTrailAfterAHitAndRiseOnlyUntilTheFirstHit) {
  CombatWorld w;
  Character* a = w.Spawn("Soldier", 0, {0, 0.05f, 0});
  Character* enemy = w.Spawn("Soldier", 1, {5, 0.05f, 0});
  HealthController* h = enemy->healthController.get();
  ASSERT_TRUE(h->fillHealth && h->effectDownHealth && h->effectUpHealth);
  h->TakeDamage(Volume(w, a, 50));
  // The Soldier has 200 health, so a hit of 50 leaves 150 / 200 = 0.75 on the main bar at once.
  EXPECT_FLOAT_EQ(h->fillHealth->fillAmount, 0.75f);
  // The trailing bar takes its first step inside TakeDamage: with a step of 0.005 it stands at
  // 0.995 before any frame has run.
  EXPECT_NEAR(h->effectDownHealth->fillAmount, 1.0f - h->effectSpeed, 1e-5);
  // A single tick of 0.02 s is used in place of Frame, so that exactly one more step is taken and
  // the bar is at 0.99.
  w.world().Tick(0.02);
  EXPECT_NEAR(h->effectDownHealth->fillAmount, 1.0f - 2 * h->effectSpeed, 1e-5) << "one more step of trail";
  w.Run(2.0);  // 50 steps of 0.005 cover the 0.25 gap
  EXPECT_FLOAT_EQ(h->effectDownHealth->fillAmount, 0.75f);
  // Healing after a hit completes at once.
  Character* medic = w.Spawn("Medic", 1, {8, 0.05f, 0});
  // The medic is on the enemy's team here, so this heals: 150 + 20 = 170, and 170 / 200 = 0.85.
  h->TakeDamage(Volume(w, medic, 20));
  w.world().Tick(0.02);
  EXPECT_FLOAT_EQ(h->fillHealth->fillAmount, 0.85f);
  EXPECT_FLOAT_EQ(h->effectUpHealth->fillAmount, 0);
}

TEST(Health, DeathStopsTheFighterAndTheCountdownRevivesItWithFullHealth) {
  CombatWorld w;
  Character* a = w.Spawn("Soldier", 0, {0, 0.05f, 0});
  Character* bot = w.Spawn("Pyro", 1, {5, 0.05f, 0});
  HealthController* h = bot->healthController.get();
  // The collider is switched on by hand so that the test can see death turn it off and the respawn
  // turn it on again.
  bot->capsuleCollider->SetEnabled(true);  // as a bot's brain does
  bot->characterController->_Shoot();      // the flame is out
  h->TakeDamage(Volume(w, a, 1000));
  EXPECT_TRUE(bot->death);
  EXPECT_FALSE(bot->capsuleCollider->enabled()) << "a bot's body collider is off while dead";
  EXPECT_FALSE(h->HeadUI->activeSelf());
  auto* pyro = bot->characterController.get();
  EXPECT_FALSE(pyro->bulletPrefap.obj->activeSelf()) << "death ends the shooting";
  EXPECT_TRUE(bot->characterMovement->TPSAnimatoe->animator() != nullptr);
  // The delay outside an arena is 10 s; the countdown has taken its first second at once.
  EXPECT_EQ(h->timeRespawn, 9);
  // The two runs stop 0.1 s before and 0.1 s after the ten seconds, so a respawn that comes early
  // fails as well as one that comes late.
  w.Run(9.9);
  EXPECT_TRUE(bot->death);
  w.Run(0.2);
  EXPECT_FALSE(bot->death);
  EXPECT_FLOAT_EQ(h->currentHealth, h->maxHealth);
  EXPECT_TRUE(bot->capsuleCollider->enabled());
  EXPECT_TRUE(h->HeadUI->activeSelf());
}

}  // namespace
