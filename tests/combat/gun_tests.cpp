// The projectile heroes: barrels, clips and reloads, the shot interval, and the projectiles
// themselves (flight, impacts, lifetime, the muzzle-flash pool).
#include <gtest/gtest.h>

#include "game/heroes/bullet_controller.h"
#include "game/heroes/heavy_controller.h"
#include "game/heroes/pooling.h"
#include "game/heroes/robot_controller.h"
#include "game/heroes/shot_pool.h"
#include "platform/physics/physics_scene.h"
#include "tests/combat/combat_world.h"

using namespace sk;
using namespace sk::test;

namespace {

// The player's path: the first-person rig shown, fire held through the controller.
Character* FirstPerson(CombatWorld& w, const std::string& hero) {
  // The floor's top is at y = 0 (a box 1 high centred at -0.5), so the fighter starts just above
  // it. Spawn has already run one frame and started the battle, and the frame below lets the
  // first-person mode take hold before a test fires.
  Character* c = w.Spawn(hero, 0, {0, 0.05f, 0});
  c->characterMovement->SetFPSMode();
  w.Frame();
  return c;
}

// Counts only shots still switched on. One that has hit something or outlived its time drops out,
// so tests that compare two counts need the earlier shots to be still in flight at the second.
size_t Shots(CombatWorld& w, const std::string& projectile) { return w.Named(projectile).size(); }

TEST(GunHeroes, HeavyTurnsItsBarrelsInOrderAtOneShotPerIntervalAndNeverReloads) {
  CombatWorld w;
  Character* c = FirstPerson(w, "Heavy");
  auto* heavy = dynamic_cast<HeavyController*>(c->characterController.get());
  ASSERT_NE(heavy, nullptr);
  ASSERT_EQ(heavy->shotPointsFPS.size(), 3u);
  std::vector<int> order;
  // A new shot is recognised by the controller's bullet pointer changing between frames. Two shots
  // within one frame would be seen as one; the sound count further down would expose that.
  BulletController* last = nullptr;
  heavy->UITouchFireDown();
  double start = w.Now();
  while (w.Now() < start + heavy->timeFireDelay + 2.0) {
    w.Frame();
    BulletController* b = heavy->bullet.get();
    if (!b || b == last) continue;
    last = b;
    // The barrel is found by distance, since the bullet itself is not asked where it came from.
    // The loop starts from barrel 0 and a tie keeps the lower index.
    int nearest = 0;
    for (int i = 1; i < 3; ++i)
      if (Distance(heavy->shotPointsFPS[size_t(i)]->position(), b->object().position()) <
          Distance(heavy->shotPointsFPS[size_t(nearest)]->position(), b->object().position()))
        nearest = i;
    // The tight limit holds because a shot is still at its muzzle in the frame where it first
    // appears. At 30 m/s one frame of flight would already be half a metre.
    EXPECT_LT(Distance(heavy->shotPointsFPS[size_t(nearest)]->position(), b->object().position()), 1e-3f);
    order.push_back(nearest);
    EXPECT_FALSE(heavy->isReloading);
  }
  heavy->UITouchFireUp();
  // 2 s at one shot per 0.1 s (frames of 1/60 s round each interval up to a frame).
  ASSERT_GE(order.size(), 17u);
  // At exactly 6 frames (0.1 s) per shot, 2 s give 20 shots plus the one at the start, 21. If each
  // interval slips to 7 frames (0.117 s), 17 remain.
  EXPECT_LE(order.size(), 21u);
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], int(i % 3)) << "shot " << i;
  EXPECT_EQ(w.audio().Count("Audio/shots/heavy"), int(order.size())) << "every shot sounds";
  int before = w.audio().Count("Audio/shots/heavy");
  w.Run(0.3);
  EXPECT_EQ(w.audio().Count("Audio/shots/heavy"), before) << "released: no more shots";
}

// `hero` names the template to spawn and also becomes the test's name suffix, so it must be unique
// and made of letters, digits or underscores. `projectile` is the object name that the shots are
// counted by.
struct ClipCase {
  std::string hero, projectile;
};

class ClipHeroes : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipHeroes, EmptyClipReloadsAndNothingFiresDuringTheReload) {
  CombatWorld w;
  Character* c = FirstPerson(w, GetParam().hero);
  CharacterControllerM* ctl = c->characterController.get();
  // Both the clip's size and its present content are set, so that two shots empty it whatever the
  // hero's own values are, and the reload has a known amount to refill to.
  ctl->clipBulletAmount = 2;
  ctl->bulletInClip = 2;
  auto count = [&] { return Shots(w, GetParam().projectile); };
  for (int i = 0; i < 2; ++i) {
    ctl->Fire();
    // Waits a little longer than the shot interval, so that the next Fire is not refused for
    // coming too early.
    w.Run(ctl->timeShot + 0.02);
  }
  EXPECT_EQ(count(), 2u);
  ASSERT_TRUE(ctl->isReloading);
  // The reload is timed from the second Fire, one wait ago. Run rounds up to whole frames, so this
  // may be late by up to a frame, which the 0.05 s tolerance below absorbs.
  double reloadStart = w.Now() - ctl->timeShot - 0.02;
  // Firing and asking for another reload during the reload change nothing.
  w.Run(ctl->timeReload / 2);
  ctl->Fire();
  ctl->Reload();
  w.Frame();
  EXPECT_EQ(count(), 2u);
  while (ctl->isReloading && w.Now() < reloadStart + ctl->timeReload + 1) w.Frame();
  // Had the Reload at half time started afresh, the end would come at about one and a half times
  // timeReload. The loop above gives up 1 s after the expected end, so a reload that hangs fails
  // here instead of blocking the run.
  EXPECT_NEAR(w.Now() - reloadStart, ctl->timeReload, 0.05) << "a second Reload must not restart it";
  EXPECT_EQ(ctl->bulletInClip, 2);
  ctl->Fire();
  w.Frame();
  EXPECT_EQ(count(), 3u);
}

INSTANTIATE_TEST_SUITE_P(All, ClipHeroes,
                         ::testing::Values(ClipCase{"Soldier", "Bullet"}, ClipCase{"Scout", "Bullet"},
                                           ClipCase{"Demoman", "Grenade"}),
                         [](const auto& i) { return i.param.hero; });

TEST(GunHeroes, SoldierWithAClipOfOneReloadsAfterEveryShot) {
  CombatWorld w;
  Character* c = FirstPerson(w, "Soldier");
  CharacterControllerM* ctl = c->characterController.get();
  ctl->clipBulletAmount = 1;
  ctl->bulletInClip = 1;
  int shots = 0;
  for (int i = 0; i < 3; ++i) {
    // Measured across a single frame for each shot, because earlier bullets may expire during the
    // reload wait and would spoil a running total.
    size_t before = Shots(w, "Bullet");
    ctl->Fire();
    w.Frame();
    shots += int(Shots(w, "Bullet") - before);
    EXPECT_TRUE(ctl->isReloading);
    w.Run(ctl->timeReload + 0.05);
  }
  EXPECT_EQ(shots, 3);
}

TEST(GunHeroes, SniperNeverReloadsWhateverItsClip) {
  CombatWorld w;
  Character* c = FirstPerson(w, "Sniper");
  CharacterControllerM* ctl = c->characterController.get();
  // Five shots outlast either clip: a clip of 1 would be empty after the first shot and a clip of
  // 3 after the third.
  for (int clip : {1, 3}) {
    ctl->clipBulletAmount = clip;
    ctl->bulletInClip = clip;
    for (int i = 0; i < 5; ++i) {
      ctl->Fire();
      w.Run(ctl->timeShot + 0.05);
      EXPECT_FALSE(ctl->isReloading);
    }
  }
  // Two clip sizes with five shots each. Sounds are counted since, unlike projectiles, they add up
  // over the whole test.
  EXPECT_EQ(w.audio().Count("Audio/shots/sniper"), 10);
}

TEST(GunHeroes, HoldToFireWaitsTheDelayAndStopsWithDeath) {
  CombatWorld w;
  Character* c = FirstPerson(w, "Heavy");
  auto* heavy = dynamic_cast<HeavyController*>(c->characterController.get());
  heavy->UITouchFireDown();
  // Stops 0.05 s short of the delay; the next 0.1 s carries the time about three frames past it.
  w.Run(heavy->timeFireDelay - 0.05);
  EXPECT_EQ(Shots(w, "HeavyBullet"), 0u) << "no shot before the fire delay";
  w.Run(0.1);
  EXPECT_GE(Shots(w, "HeavyBullet"), 1u);
  // Sets the flag directly, without any damage. The frame after it lets the firing routine notice,
  // and only then is the count taken that must not change.
  c->death = true;
  w.Frame();
  size_t n = Shots(w, "HeavyBullet");
  w.Run(0.5);
  EXPECT_EQ(Shots(w, "HeavyBullet"), n) << "dying while holding fire ends the routine";
  heavy->UITouchFireUp();
  heavy->UITouchFireDown();  // pressed while dead: nothing starts
  w.Run(0.5);
  EXPECT_EQ(Shots(w, "HeavyBullet"), n);
  EXPECT_FALSE(heavy->isShoting);
}

// A bot fires by its attack clip: the body's "Shoot" flag runs it and its events fire the gun,
// each shot with its sound.
TEST(GunHeroes, BotsFireAtTheRhythmOfTheirAttackClip) {
  struct Case {
    std::string hero, sound;
    double perSecond;  // shots per second of the clip
  };
  for (const Case& k : {Case{"Soldier", "Audio/shots/soldier", 1 / 0.6},
                        Case{"Heavy", "Audio/shots/heavy", 4 / 0.6},
                        Case{"Sniper", "Audio/shots/sniper", 1 / 1.5},
                        Case{"Scout", "Audio/shots/scout", 2 / 0.45},
                        Case{"Demoman", "Audio/shots/demoman", 1 / 1.4},
                        Case{"Robot", "Audio/shots/robot", 2 / 0.5}}) {
    CombatWorld w;
    Character* c = w.Spawn(k.hero, 1, {0, 0.05f, 0});
    // The fighter stays out of first-person mode and no fire button is pressed: aiming alone has
    // to keep the attack clip running.
    c->characterMovement->Aim();
    w.Run(3.0);
    // The tolerance allows one shot either way for where the 3 s cut the clip, plus a little for
    // rounding. The soldier's 3 / 0.6 = 5 accepts 4 to 6, the heavy's 20 accepts 19 to 21.
    EXPECT_NEAR(w.audio().Count(k.sound), 3.0 * k.perSecond, 1.01) << k.hero;
    c->characterMovement->EndAim();
    // A shot already under way when the aim ends may still sound in this 0.1 s; the count is taken
    // after it.
    w.Run(0.1);
    int after = w.audio().Count(k.sound);
    w.Run(1.0);
    EXPECT_EQ(w.audio().Count(k.sound), after) << k.hero << " stops with the aim";
  }
}

// --- projectiles ---

SceneObject* Shoot(CombatWorld& w, const std::string& projectile, Vec3 from, float yaw) {
  // Makes the projectile straight from its template, with no gun and no shot pool. Such a shot is
  // destroyed when it ends, whereas a pooled one is switched off and kept. Yaw 0 flies towards +z,
  // 180 towards -z.
  const Template* t = w.world().resources().LoadTemplate("projectiles/" + projectile);
  return w.world().Instantiate(*t, from, Quat::Euler(0, yaw, 0));
}

TEST(Projectiles, AWallStopsItTheImpactStaysForItsTimeAndTheShotIsGoneNextFrame) {
  CombatWorld w;
  SceneObject* wall = w.world().Create("Wall");
  wall->SetPosition({0, 1, 6});
  auto box = std::make_unique<BoxVolume>();
  box->size = {4, 4, 1};
  wall->AddComponent(std::move(box), true);
  // Held by Ref, which turns false once the object is destroyed; a plain pointer would be left
  // dangling and could not be tested.
  Ref<SceneObject> shot = Shoot(w, "Bullet", {0, 1, 0}, 0);
  double fired = w.Now();
  while (shot && w.Now() < fired + 1) w.Frame();
  ASSERT_FALSE(shot) << "the projectile is removed after its collision";
  // The wall is 1 m thick and centred at z = 6, so its near face is at 5.5, reached after about
  // 0.18 s.
  EXPECT_LT(w.Now() - fired, 0.3);  // 5.5 m at 30 m/s
  auto impacts = w.Named("Impact");
  ASSERT_EQ(impacts.size(), 1u);
  EXPECT_NEAR(impacts[0]->forward().z, -1, 1e-3) << "faces along the wall's normal, back to the shooter";
  w.Run(0.8);
  EXPECT_EQ(w.Named("Impact").size(), 1u);
  w.Run(0.3);
  EXPECT_EQ(w.Named("Impact").size(), 0u) << "the impact on scenery lasts timeVFX";
}

TEST(Projectiles, ShotsPassThroughEachOtherAndExpireAfterTheirLifetime) {
  CombatWorld w;
  Ref<SceneObject> a = Shoot(w, "Bullet", {0, 1, 0}, 0);
  // The two fly head on along one line and meet at z = 5 after about 0.17 s. By 0.6 s each has
  // covered some 18 m, to about z = 18 and z = -8. They pass because the world switches off
  // collisions of layer 2 with itself.
  Ref<SceneObject> b = Shoot(w, "Bullet", {0, 1, 10}, 180);
  w.Run(0.6);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(a->Get<BulletController>()->collided);
  EXPECT_GT(a->position().z, 15);  // flew on past the meeting point
  EXPECT_LT(b->position().z, -5);
  w.Run(1.3);  // 1.9 s: still alive for a 2 s life
  EXPECT_TRUE(a);
  w.Run(0.2);
  EXPECT_FALSE(a);
  EXPECT_FALSE(b);
}

TEST(Projectiles, AnImpactOnAFighterRidesOnItUnlessItLastsASecondOrMore) {
  // The second value sits exactly on the limit: an impact of 1.0 s must already stay off the
  // fighter, hence the strict `touch < 1` below.
  for (float touch : {0.1f, 1.0f}) {
    CombatWorld w;
    Character* target = w.Spawn("Heavy", 1, {0, 0.05f, 5});
    SceneObject* shot = Shoot(w, "Bullet", {0, 1, 0}, 0);
    shot->Get<BulletController>()->timeTouchTakeDamage = touch;
    Ref<SceneObject> s = shot;
    while (s) w.Frame();
    auto impacts = w.Named("Impact");
    ASSERT_EQ(impacts.size(), 1u);
    EXPECT_EQ(impacts[0]->parent() == &target->object(), touch < 1) << touch;
  }
}

// A shot that hit a wall is switched off and kept; the next shot of its template is that same
// object, as the template made it (full speed, not collided, at rest until it flies), and the
// life time the first shot was given does not cut the second one short. Its impact is reused
// the same way.
TEST(Projectiles, AShotFromThePoolFliesAsANewOneAndKeepsItsOwnLifeTime) {
  CombatWorld w;
  SceneObject* wall = w.world().Create("Wall");
  wall->SetPosition({0, 1, 6});
  auto box = std::make_unique<BoxVolume>();
  box->size = {4, 4, 1};
  wall->AddComponent(std::move(box), true);
  ShotPool& pool = ShotPool::Of(w.world());
  const Template* bullet = w.world().resources().LoadTemplate("projectiles/Bullet");
  ASSERT_NE(bullet, nullptr);

  Ref<SceneObject> first = pool.Take(*bullet, {0, 1, 0}, Quat::Identity());
  ASSERT_TRUE(first);
  // Read before the flight, as the reference for the reused shot, which must start with the same
  // speed.
  const float speed = first->Get<BulletController>()->speed;
  ASSERT_GT(speed, 0);
  const double fired = w.Now();
  while (first->activeInHierarchy() && w.Now() < fired + 1) w.Frame();
  ASSERT_FALSE(first->activeInHierarchy()) << "switched off by the wall";
  ASSERT_TRUE(first) << "kept, not destroyed";
  ASSERT_EQ(w.Named("Impact").size(), 1u);
  SceneObject* impact = w.Named("Impact")[0];
  w.Run(1.1);  // the impact's time on scenery is over
  ASSERT_EQ(w.Named("Impact").size(), 0u);

  const double again = w.Now();
  // Turned round to fly over open floor, where it meets nothing and only its life time can end it.
  SceneObject* second = pool.Take(*bullet, {0, 1, 0}, Quat::Euler(0, 180, 0));
  EXPECT_EQ(second, first.get()) << "the kept shot is reused";
  EXPECT_TRUE(second->activeInHierarchy());
  auto* b = second->Get<BulletController>();
  EXPECT_EQ(b->speed, speed);
  EXPECT_FALSE(b->collided);
  EXPECT_EQ(second->Get<BodyComponent>()->velocity(), Vec3{}) << "at rest until its first frame";
  w.Run(0.5);
  // After 0.5 s at 30 m/s it should be near z = -15; the 1 m of slack is about two frames of
  // flight.
  EXPECT_NEAR(second->position().z, -speed * 0.5f, 1.0f) << "flies away from the wall at full speed";
  // The first shot's life of 2 s, scheduled when it was fired, ends here: not this shot's.
  w.Run(fired + 2.1 - w.Now());
  // The second shot was taken about 1.3 s after the first was fired (0.18 s of flight and the 1.1
  // s wait), so it is only some 0.8 s old here.
  EXPECT_TRUE(second->activeInHierarchy());
  w.Run(again + 2.1 - w.Now());
  EXPECT_FALSE(second->activeInHierarchy()) << "its own life is over";

  // Back at the wall: the kept impact shows again.
  SceneObject* third = pool.Take(*bullet, {0, 1, 0}, Quat::Identity());
  EXPECT_EQ(third, first.get());
  while (third->activeInHierarchy() && w.Now() < again + 4) w.Frame();
  ASSERT_EQ(w.Named("Impact").size(), 1u);
  // The same address shows that the impact was switched on again and not made anew.
  EXPECT_EQ(w.Named("Impact")[0], impact);
  EXPECT_NEAR(impact->forward().z, -1, 1e-3) << "faces along the wall's normal, as a new one would";
}

TEST(Projectiles, TheMuzzlePoolGrowsWhenEveryObjectIsInUse) {
  CombatWorld w;
  SceneObject* o = w.world().Create("Pool");
  auto pool = std::make_unique<Pooling>();
  // The template and the amount are set before the component is added, because the pool has been
  // filled from them by the end of the frame below.
  pool->yellowBulletMizzulePrf.tmpl = w.world().resources().LoadTemplate("effects/Muzzle");
  pool->amountPool = 2;
  Pooling* p = static_cast<Pooling*>(o->AddComponent(std::move(pool), true));
  w.Frame();
  ASSERT_EQ(p->yellowBulletMizzule.size(), 2u);
  SceneObject* first = p->GetHeavyBullet({1, 2, 3}, Quat::Identity());
  SceneObject* second = p->GetHeavyBullet({0, 0, 0}, Quat::Identity());
  EXPECT_NE(first, second);
  EXPECT_NEAR(first->position().y, 2, 1e-5);
  SceneObject* third = p->GetHeavyBullet({0, 0, 0}, Quat::Identity());
  // Both prepared objects are still switched on, so the third request has to add one to the list.
  EXPECT_EQ(p->yellowBulletMizzule.size(), 3u);
  EXPECT_TRUE(third->activeSelf());
  p->DestroyLate(first, 0.5f);
  w.Run(0.6);
  EXPECT_FALSE(first->activeSelf());
  // The second and third are still in use, so the one switched off by DestroyLate is the only one
  // free to be handed out.
  EXPECT_EQ(p->GetHeavyBullet({}, Quat::Identity()), first) << "a switched-off object is reused";
}

}  // namespace
