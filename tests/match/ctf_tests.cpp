// Capture The Flag: the briefcase's states (pick-up, drop with the ground ray, the return home,
// delivery), the capture count with each team's pause, the bases' intruder memory, the HUD's
// arrows, and one whole seeded match in the real arena read back from its trace.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "session/sim_session.h"
#include "game/bots/ai_ctf_controller.h"
#include "game/bots/bot_movement.h"
#include "game/bots/field_of_view.h"
#include "game/heroes/character_controller_m.h"
#include "game/heroes/character_movement.h"
#include "game/match/arena_ctf_controller.h"
#include "game/match/arena_manager.h"
#include "game/match/ctf_check_win.h"
#include "game/match/gui_controller.h"
#include "game/match/home_conrtoller.h"
#include "game/match/home_ctf_controller.h"
#include "game/match/vali_controller.h"
#include "platform/ui/ui.h"
#include "tests/bots/bot_fixture.h"

namespace sk {
namespace {

constexpr int kObjectiveLayer = 13;

struct BriefcaseEvent {
  int team, state, by;
  std::string why;
};
struct CaptureEvent {
  int team, by;
  bool counted;
};

// Two bases 24 m apart on the bots' floor, each with its briefcase on the stand, the delivery
// volume around the stand and the intruder volume over the base, wired as the arena does, and
// the capture rules without an arena (the match never ends here).
struct CtfWorld : bottest::BotWorld {
  ArenaCTFController* mode = nullptr;
  std::array<ValiController*, 2> vali{};
  std::array<HomeCTFController*, 2> home{};
  std::array<Image*, 2> icon{};
  std::vector<BriefcaseEvent> briefcases;
  std::vector<CaptureEvent> captures;

  CtfWorld() {
    auto* ev = world->service<MatchEvents>();
    ev->onBriefcase = [this](int t, int s, int by, const std::string& why) { briefcases.push_back({t, s, by, why}); };
    ev->onCapture = [this](int t, int by, bool c) { captures.push_back({t, by, c}); };
    mode = world->Create("Mode")->Add<ArenaCTFController>();
    for (int t = 0; t < 2; ++t) {
      SceneObject* base = world->Create("Base" + std::to_string(t));
      base->SetPosition({t == 0 ? -12.0f : 12.0f, 0, 0});
      SceneObject* in = world->Create("Intruders", base);
      in->SetLayer(kObjectiveLayer);
      auto* box = in->Add<BoxVolume>();
      box->isTrigger = true;
      box->size = {8, 3, 8};
      box->center = {0, 1.6f, 0};
      home[size_t(t)] = in->Add<HomeCTFController>();
      home[size_t(t)]->team = t;
      home[size_t(t)]->boxCollider = box;
      SceneObject* d = world->Create("Delivery", base);
      d->SetLayer(kObjectiveLayer);
      auto* dbox = d->Add<BoxVolume>();
      dbox->isTrigger = true;
      dbox->size = {4, 2.5f, 4};
      dbox->center = {0, 1.35f, 0};
      d->Add<CTFCheckWin>()->team = t;
      SceneObject* v = world->Create("Vali", base);
      v->SetTag("Vali");
      v->SetLayer(kObjectiveLayer);
      v->SetLocalPosition({0, 0.28f, 0});
      auto* sphere = v->Add<SphereVolume>();
      sphere->isTrigger = true;
      sphere->radius = 1.2f;
      sphere->center = {0, 1, 0};
      SceneObject* model = world->Create("Model", v);
      vali[size_t(t)] = v->Add<ValiController>();
      vali[size_t(t)]->team = t;
      vali[size_t(t)]->visual = model;
      icon[size_t(t)] = world->Create("Icon" + std::to_string(t))->Add<Image>();
      mode->homes[size_t(t)] = home[size_t(t)];
      mode->valies[size_t(t)] = vali[size_t(t)];
      mode->valiStates[size_t(t)] = icon[size_t(t)];
    }
    const char* const sprites[3] = {"Sprites/ui/vali_home", "Sprites/ui/vali_carried", "Sprites/ui/vali_dropped"};
    for (size_t s = 0; s < 3; ++s) mode->statesSprite[s] = resources->LoadSprite(sprites[s]);
    // A ledge 2 m high in the south, for drops onto something other than the floor.
    Box("Ledge", {0, 1, -12}, {4, 2, 4});
    Frame();
  }

  // A fighter in battle (its walking speed taken) at a place.
  Character* Fighter(const std::string& hero, int team, Vec3 at) {
    Character* c = BotWorld::Fighter(hero, team, at);
    c->characterController->StartBattle();
    return c;
  }
  void Put(Character* c, Vec3 at) { c->object().Get<CapsuleMover>()->Teleport(at); }
  void Kill(Character* c, Character* by) {
    SceneObject* o = world->Create("Hit");
    Damage* d = o->Add<Damage>();
    d->character = by;
    d->damage = 10000;
    c->healthController->TakeDamage(d);
  }
  Vec3 Stand(int t) const { return {t == 0 ? -12.0f : 12.0f, 0, 0}; }

  // A capture-mode bot root as the arena's content makes one, and its fighter.
  AICTFController* CtfBot(const std::string& hero, int team, Vec3 pos, float yaw = 0) {
    SceneObject* root = world->Create("CtfBot" + std::to_string(bots.size()));
    root->SetLayer(2);
    root->SetPosition(pos);
    root->SetEuler({0, yaw, 0});
    auto* agent = root->Add<NavAgent>();
    auto* sphere = root->Add<SphereVolume>();
    sphere->isTrigger = true;
    sphere->center = {0, 2.6f, 0};
    auto* move = root->Add<BotMovement>();
    move->SetEnabled(false);
    move->isBot = true;
    auto* fov = root->Add<FieldOfView>();
    fov->viewRadius = 25;
    fov->viewAngle = 120;
    auto* brain = root->Add<AICTFController>();
    brain->agent = agent;
    brain->sphereCollider = sphere;
    brain->botMoment = move;
    move->aICTFController = brain;
    brain->CreateCharacter(*resources->LoadTemplate("heroes/" + hero), team);
    bots.push_back(brain);
    return brain;
  }
  const Sprite* IconOf(int t) const { return icon[size_t(t)]->sprite; }
};

TEST(Briefcase, OnlyALivingEnemyWithinReachTakesItAndItRidesWithTheCarrier) {
  CtfWorld w;
  ValiController* v = w.vali[0];
  EXPECT_EQ(w.IconOf(0), w.mode->statesSprite[0]);
  Character* mate = w.Fighter("Soldier", 0, w.Stand(0) + Vec3{0.5f, 0.05f, 0});
  Character* enemy = w.Fighter("Scout", 1, {0, 0.05f, 8});
  w.Run(0.5);
  EXPECT_EQ(v->state, ValiController::kHome) << "its own team cannot take it";
  enemy->death = true;
  w.Put(enemy, w.Stand(0) + Vec3{0, 0.05f, 0.8f});
  w.Run(0.5);
  EXPECT_EQ(v->state, ValiController::kHome) << "a dead fighter cannot take it";
  enemy->death = false;
  w.Run(0.1);
  ASSERT_EQ(v->state, ValiController::kCarried);
  EXPECT_EQ(v->hoilder.get(), enemy);
  EXPECT_FALSE(v->visual->activeSelf());
  EXPECT_EQ(w.IconOf(0), w.mode->statesSprite[1]);
  CharacterControllerM* ctl = enemy->characterController.get();
  EXPECT_TRUE(ctl->isHoldVali);
  EXPECT_TRUE(ctl->valiVisuals[0]->activeSelf()) << "a team 1 carrier shows team 0's briefcase";
  EXPECT_FALSE(ctl->valiVisuals[1]->activeSelf());
  EXPECT_FLOAT_EQ(enemy->characterMovement->speed, ctl->defaultSpeed * 0.75f);
  ASSERT_EQ(w.briefcases.size(), 1u);
  EXPECT_EQ(w.briefcases[0].why, "pickup");
  // It goes where the carrier goes, and is nobody's child.
  w.Put(enemy, {3, 0.05f, 6});
  w.Frame();
  EXPECT_LT(bottest::Flat(v->object().position(), enemy->object().position()), 0.01f);
  EXPECT_NE(v->object().parent(), &enemy->object());
  (void)mate;
}

TEST(Briefcase, ItFallsToTheGroundBelowAndGoesHomeAfterItsTimeOnTheGround) {
  CtfWorld w;
  ValiController* v = w.vali[0];
  Character* killer = w.Fighter("Soldier", 0, {0, 0.05f, 10});
  // Each starts (and would respawn) far from the briefcase, and is put where it is needed.
  Character* a = w.Fighter("Scout", 1, {16, 0.05f, 16});
  w.Put(a, w.Stand(0) + Vec3{0, 0.05f, 0.8f});
  ASSERT_TRUE(w.RunUntil(1, [&] { return v->state == ValiController::kCarried; }));

  // Over a drop deeper than the ray's 10 m: the briefcase rests at 0.28 m.
  w.Put(a, {5, 15, 5});
  w.Kill(a, killer);
  ASSERT_EQ(v->state, ValiController::kDropped);
  EXPECT_FALSE(a->characterController->isHoldVali);
  EXPECT_FLOAT_EQ(a->characterMovement->speed, a->characterController->defaultSpeed);
  EXPECT_NEAR(v->object().position().y, 0.28f, 1e-4);
  EXPECT_NEAR(v->object().position().x, 5, 1e-3);
  EXPECT_TRUE(v->visual->activeSelf());
  EXPECT_EQ(w.IconOf(0), w.mode->statesSprite[2]);
  EXPECT_EQ(w.briefcases.back().why, "death");

  // Taken again off the ground; dropped on the ledge it rests 0.28 m above the ledge's top.
  Character* b = w.Fighter("Soldier", 1, {16, 0.05f, 14});
  w.Put(b, {5, 0.05f, 5.5f});
  ASSERT_TRUE(w.RunUntil(1, [&] { return v->state == ValiController::kCarried; }));
  EXPECT_EQ(v->hoilder.get(), b);
  w.Put(b, {0, 2.05f, -12});
  w.Frame();
  w.Kill(b, killer);
  EXPECT_NEAR(v->object().position().y, 2.28f, 0.02f);

  // 20 s on the ground, picked up and dropped again: its ground time starts from 0.
  w.Put(b, {0, 0.05f, 10});
  w.Run(20);
  ASSERT_EQ(v->state, ValiController::kDropped);
  Character* c = w.Fighter("Pyro", 1, {16, 0.05f, 12});
  w.Put(c, v->object().position() + Vec3{0, 2, 0.5f});
  ASSERT_TRUE(w.RunUntil(2, [&] { return v->state == ValiController::kCarried; }));
  w.Kill(c, killer);
  w.Put(c, {16, 0.05f, 12});  // where its respawn will not find the briefcase
  double dropped = w.now();
  w.Run(34.8);
  EXPECT_EQ(v->state, ValiController::kDropped) << "back after " << w.now() - dropped << " s";
  ASSERT_TRUE(w.RunUntil(0.5, [&] { return v->state == ValiController::kHome; }));
  EXPECT_NEAR(w.now() - dropped, 35, 0.05);
  EXPECT_EQ(v->object().parent(), w.home[0]->object().parent());
  EXPECT_NEAR(Distance(v->object().position(), w.Stand(0) + Vec3{0, 0.28f, 0}), 0, 1e-4);
  EXPECT_EQ(w.IconOf(0), w.mode->statesSprite[0]);
  EXPECT_EQ(w.briefcases.back().why, "timeout");
  EXPECT_EQ(w.briefcases.back().by, -1);
}

// A death that skips the drop, or a carrier taken out of the match: the briefcase falls where
// the carrier was and stays in the match.
TEST(Briefcase, ACarrierThatIsDeadOrGoneWithoutADropLosesItThere) {
  CtfWorld w;
  ValiController* v = w.vali[1];
  Character* a = w.Fighter("Soldier", 0, w.Stand(1) + Vec3{0, 0.05f, 0.8f});
  ASSERT_TRUE(w.RunUntil(1, [&] { return v->state == ValiController::kCarried; }));
  w.Put(a, {2, 0.05f, 4});
  w.Frame();
  a->death = true;  // no death path ran
  w.Frame();
  EXPECT_EQ(v->state, ValiController::kDropped);
  EXPECT_FALSE(a->characterController->isHoldVali);
  EXPECT_NEAR(bottest::Flat(v->object().position(), {2, 0, 4}), 0, 0.05f);

  a->death = false;
  w.Put(a, v->object().position() + Vec3{0, 0.05f, 0.5f});
  ASSERT_TRUE(w.RunUntil(1, [&] { return v->state == ValiController::kCarried; }));
  w.Put(a, {-3, 0.05f, 6});
  w.Frame();
  w.world->Destroy(&a->object());
  w.Frame();
  w.Frame();
  ASSERT_FALSE(v->destroyed());
  EXPECT_EQ(v->state, ValiController::kDropped);
  EXPECT_NEAR(bottest::Flat(v->object().position(), {-3, 0, 6}), 0, 0.05f);
}

TEST(Capture, EveryDeliveryCountsAndACarrierWaitsOutItsTeamsPauseWithTheBriefcase) {
  CtfWorld w;
  Character* red = w.Fighter("Scout", 0, w.Stand(1) + Vec3{0, 0.05f, 0.8f});
  ASSERT_TRUE(w.RunUntil(1, [&] { return w.vali[1]->state == ValiController::kCarried; }));
  w.Put(red, w.Stand(0) + Vec3{0.5f, 0.05f, 0});
  ASSERT_TRUE(w.RunUntil(0.2, [&] { return !w.captures.empty(); }));
  double first = w.now();  // within a frame of the capture
  ASSERT_EQ(w.captures.size(), 1u);
  EXPECT_TRUE(w.captures[0].counted);
  EXPECT_EQ(w.captures[0].team, 0);
  EXPECT_EQ(w.mode->captureOfTeams[0], 1);
  EXPECT_EQ(w.vali[1]->state, ValiController::kHome);
  EXPECT_NEAR(Distance(w.vali[1]->object().position(), w.Stand(1) + Vec3{0, 0.28f, 0}), 0, 1e-4);
  EXPECT_FALSE(red->characterController->isHoldVali) << "the carrier is let go";
  EXPECT_FLOAT_EQ(red->characterMovement->speed, red->characterController->defaultSpeed);
  EXPECT_EQ(w.briefcases.back().why, "delivery");
  EXPECT_EQ(w.mode->teamWin, -1) << "one of two";
  // Its own briefcase on its stand, inside the same volume, counted nothing.
  EXPECT_EQ(w.mode->captureOfTeams[1], 0);

  // The other team delivers 4 s later: that counts too.
  w.Put(red, {0, 0.05f, 10});
  Character* blue = w.Fighter("Scout", 1, w.Stand(0) + Vec3{0, 0.05f, 0.8f});
  ASSERT_TRUE(w.RunUntil(1, [&] { return w.vali[0]->state == ValiController::kCarried; }));
  w.Run(3.5 - (w.now() - first));
  w.Put(blue, w.Stand(1) + Vec3{0.5f, 0.05f, 0});
  w.Run(0.1);
  ASSERT_EQ(w.captures.size(), 2u);
  EXPECT_TRUE(w.captures[1].counted);
  EXPECT_EQ(w.mode->captureOfTeams[1], 1);
  EXPECT_EQ(w.vali[0]->state, ValiController::kHome);
  EXPECT_FALSE(blue->characterController->isHoldVali);

  // Red is back home with the briefcase 6 s after its first capture: nothing is thrown away;
  // the carrier keeps it and it counts the moment red's pause is over.
  w.Put(blue, {0, 0.05f, -6});
  w.Put(red, w.Stand(1) + Vec3{0, 0.05f, 0.8f});
  ASSERT_TRUE(w.RunUntil(1, [&] { return w.vali[1]->state == ValiController::kCarried; }));
  w.Run(6 - (w.now() - first));
  w.Put(red, w.Stand(0) + Vec3{0.5f, 0.05f, 0});
  w.Run(3.8);
  EXPECT_EQ(w.captures.size(), 2u) << "nothing reported while it waits";
  EXPECT_EQ(w.vali[1]->state, ValiController::kCarried);
  EXPECT_EQ(w.vali[1]->hoilder.get(), red);
  EXPECT_TRUE(red->characterController->isHoldVali);
  ASSERT_TRUE(w.RunUntil(0.5, [&] { return w.captures.size() == 3; }));
  EXPECT_NEAR(w.now() - first, 10, 0.05);
  EXPECT_TRUE(w.captures[2].counted);
  EXPECT_EQ(w.mode->captureOfTeams[0], 2);
  EXPECT_EQ(w.mode->teamWin, 0);
  EXPECT_EQ(w.vali[1]->state, ValiController::kHome);
  for (const CaptureEvent& c : w.captures) EXPECT_TRUE(c.counted) << "team " << c.team;
}

// The pause counts game time from a team's own last counted capture; the other team's
// captures do not touch it. (The delivery volume waits the pause out; a report inside it is
// what a second report of one delivery would be.)
TEST(Capture, ThePauseIsEachTeamsOwnAndTheTargetWins) {
  struct {
    double after;  // s since the previous call
    int team;
    bool counted;
    int teamWin;
  } table[] = {{0, 0, true, -1}, {4, 1, true, -1}, {5.9, 0, false, -1}, {0.2, 1, false, -1},
               {3.9, 1, true, 1}};
  CtfWorld w;
  double last = w.now();
  for (auto& c : table) {
    w.Run(c.after - (w.now() - last));
    last = w.now();
    SCOPED_TRACE(testing::Message() << "at " << last << " s, team " << c.team);
    EXPECT_EQ(w.mode->OnCaptureDone(c.team), c.counted);
    EXPECT_EQ(w.mode->teamWin, c.teamWin);
  }
  EXPECT_EQ(w.mode->captureOfTeams[0], 1);
  EXPECT_EQ(w.mode->captureOfTeams[1], 2);
}

TEST(BaseIntruders, TheLastVisibleLivingEnemyInsideIsRemembered) {
  CtfWorld w;
  HomeCTFController* h = w.home[0];
  Character* mate = w.Fighter("Soldier", 0, w.Stand(0) + Vec3{2, 0.05f, 2});
  w.Run(0.1);
  EXPECT_EQ(h->Intruder(), nullptr) << "a teammate is no intruder";
  Character* spy = w.Fighter("Spy", 1, {0, 0.05f, 12});
  spy->healthController->hided = true;
  w.Put(spy, w.Stand(0) + Vec3{-2, 0.05f, 2});
  w.Run(0.1);
  EXPECT_EQ(h->Intruder(), nullptr) << "an invisible Spy is not seen coming in";
  Character* heavy = w.Fighter("Heavy", 1, w.Stand(0) + Vec3{2, 0.05f, -2});
  w.Run(0.1);
  EXPECT_EQ(h->Intruder(), heavy->healthController.get());
  // It leaves: forgotten; the visible Spy still inside is found again at the next step.
  spy->healthController->hided = false;
  w.Put(heavy, {0, 0.05f, 10});
  w.Run(0.1);
  EXPECT_EQ(h->Intruder(), spy->healthController.get());
  // Dead inside, it leaves no exit behind: it is forgotten all the same.
  w.Kill(spy, mate);
  EXPECT_EQ(h->Intruder(), nullptr);
}

// The bot walks from its first patrol point to the enemy stand facing away from an enemy, takes
// the briefcase, slows down, and walks home past the enemy without turning on it.
TEST(CaptureBot, ACarrierIgnoresEnemiesInViewAndTakesTheBriefcaseHome) {
  CtfWorld w;
  w.PatrolPath({{-4, 0, 0}});
  AICTFController* bot = w.CtfBot("Soldier", 1, {-4, 0, 0}, 270);
  Character* enemy = w.Fighter("Heavy", 0, {2, 0.05f, 3});
  enemy->healthController->isSuper = true;
  w.Run(2.5);  // the bot's waiting routine
  bot->StartBattle();
  ASSERT_TRUE(w.RunUntil(6, [&] { return w.vali[0]->state == ValiController::kCarried; }))
      << "the bot is in " << bot->routine() << " (" << bot->reason() << ")";
  EXPECT_EQ(w.vali[0]->hoilder.get(), bot->character.get());
  float stat = bot->character->characterStat->speed;
  EXPECT_NEAR(bot->agent->speed, stat * 0.75f * 0.9f, 1e-3);
  bool sawEnemy = false;
  ASSERT_TRUE(w.RunUntil(20, [&] {
    if (auto* fov = bot->Get<FieldOfView>(); fov && fov->LivingEnemy()) sawEnemy = true;
    EXPECT_NE(bot->routine(), "engage");
    return !w.captures.empty();
  })) << "no delivery; the bot is in " << bot->routine() << " (" << bot->reason() << ")";
  EXPECT_TRUE(sawEnemy) << "the enemy was never in view: the case shows nothing";
  EXPECT_TRUE(w.captures[0].counted);
  EXPECT_EQ(w.captures[0].team, 1);
  bool carried = false;
  for (auto& e : w.events) carried |= e.routine == "carry";
  EXPECT_TRUE(carried);
  // Let go: the agent is back to 0.9 of the stat speed.
  EXPECT_NEAR(bot->agent->speed, stat * 0.9f, 1e-3);
}

// The routines the bot went through, in order, without repeats.
std::vector<std::string> RoutinesOf(const CtfWorld& w, const AICTFController* bot) {
  std::vector<std::string> out;
  for (auto& e : w.events)
    if (e.id == (bot->character && bot->character->registered ? int(bot->character->playerID) : -1) &&
        (out.empty() || out.back() != e.routine))
      out.push_back(e.routine);
  return out;
}

// Behind the bot, out of its view: an enemy walks off with its briefcase, or stands in its base.
TEST(CaptureBot, ChasesTheCarrierOfItsBriefcaseAndGoesForAnUnseenIntruder) {
  struct {
    const char* what;
    Vec3 enemyAt;
    bool takesBriefcase;
    const char* objective;
  } cases[] = {{"a carrier", {-12, 0.05f, 0.8f}, true, "chase"}, {"an intruder", {-14, 0.05f, -3}, false, "defend"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    CtfWorld w;
    w.PatrolPath({{-6, 0, 10}});
    AICTFController* bot = w.CtfBot("Soldier", 0, {-6, 0, 10}, 0);  // facing north, away from its base
    w.Run(2.5);
    bot->StartBattle();
    w.Run(0.5);
    // The thief is an invisible Spy, so the base does not take it for an intruder; it shows
    // itself again outside the base.
    Character* enemy = w.Fighter(c.takesBriefcase ? "Spy" : "Heavy", 1, {14, 0.05f, 14});
    enemy->healthController->isSuper = true;
    enemy->healthController->hided = c.takesBriefcase;
    w.Put(enemy, c.enemyAt);
    if (c.takesBriefcase) {
      ASSERT_TRUE(w.RunUntil(1, [&] { return w.vali[0]->state == ValiController::kCarried; }));
      w.Put(enemy, {-14, 0.05f, -6});
      w.Frame();
      enemy->healthController->hided = false;
    }
    // Whether or not its view scan saw the enemy first, the bot ends up fighting it, and the
    // objective it held right before was to go for it.
    ASSERT_TRUE(w.RunUntil(10, [&] { return bot->routine() == "engage"; }))
        << "the bot is in " << bot->routine() << " (" << bot->reason() << ")";
    std::vector<std::string> seen = RoutinesOf(w, bot);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[seen.size() - 2], c.objective) << ::testing::PrintToString(seen);
    auto* fov = bot->Get<FieldOfView>();
    ASSERT_TRUE(fov && fov->LivingEnemy());
    EXPECT_EQ(fov->LivingEnemy(), enemy->healthController.get());
  }
}

TEST(BaseGate, OpeningHidesTheDoorAndSilencesTheBaseMusicAndAGateWithoutMusicOpensToo) {
  bottest::BotWorld w;
  for (bool withMusic : {true, false}) {
    SceneObject* g = w.world->Create("Gate");
    auto* gate = g->Add<HomeConrtoller>();
    SceneObject* door = w.Box("Door", {0, 2, 0}, {1, 4, 9}, 1);
    door->SetParent(g);
    gate->door = door;
    SceneObject* music = withMusic ? w.world->Create("Music", g) : nullptr;
    gate->music = music;
    w.Frame();
    gate->Open();
    EXPECT_TRUE(gate->opened);
    EXPECT_FALSE(door->activeSelf());
    if (music) {
      EXPECT_FALSE(music->activeSelf());
    }
  }
}

TEST(CaptureHud, ArrowsTurnLikeACompassNeedle) {
  struct {
    Vec3 local;
    float angle;
  } table[] = {{{1, 0, 0}, 0}, {{0, 0, 1}, 90}, {{-1, 0, 0}, 180}, {{0, 0, -1}, -90}};
  for (auto& c : table) EXPECT_NEAR(ArenaCTFController::ArrowAngle(c.local), c.angle, 1e-3) << c.local.x << "," << c.local.z;
}

// ---------------------------------------------------------------- a whole match

using nlohmann::json;

// Seeds 16 and 27 each lost deliveries to a pause shared by both teams (the player's own in
// 16; in 27 it turned a capture win into a draw at time-out): every delivery must count.
TEST(CaptureMatch, SeededMatchesPlayToTheirEndAndEveryDeliveryCounts) {
  struct {
    uint64_t seed;
    int playTo;
  } cases[] = {{12, 2}, {16, 3}, {27, 3}};
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed);
    SimOptions o;
    o.contentDir = SK_CONTENT_DIR;
    o.mode = 1;
    o.seed = c.seed;
    o.autopilot = true;
    o.navCacheDir = ::testing::TempDir() + "/ctf-navmesh";
    SimSession s(o);
    std::string err;
    ASSERT_TRUE(s.Start(err)) << err;
    ASSERT_NE(ArenaCTFController::instan, nullptr);
    EXPECT_EQ(ArenaCTFController::instan->playTo, 3) << "the arena's target";
    ArenaCTFController::instan->playTo = c.playTo;
    while (!s.ended() && s.SceneTime() < o.maxGameSeconds) s.Frame();
    // The board's hint states the arena's target, and stays what it was at the first fill
    // when the board fills again a second later.
    ASSERT_TRUE(ArenaManager::instan && ArenaManager::instan->gUIController);
    Label* hint = ArenaManager::instan->gUIController->txtHint.get();
    ASSERT_NE(hint, nullptr);
    std::string firstHint = hint->text;
    EXPECT_NE(firstHint.find(std::to_string(c.playTo) + " times"), std::string::npos) << firstHint;
    s.RunToEnd();
    EXPECT_TRUE(ArenaManager::instan->gUIController->endGamePanel->activeSelf());
    EXPECT_EQ(hint->text, firstHint);
    SimSummary sum = s.Summary();
    ASSERT_TRUE(sum.end == "capture" || sum.end == "timeout") << sum.end;
    EXPECT_EQ(sum.fighters.size(), 10u);

    std::array<int, 2> counted{0, 0};
    std::array<int, 2> carrier{-1, -1};       // by briefcase team: who carries it now
    std::array<double, 2> lastCounted{-100, -100};  // by capturing team
    int deliveries = 0;
    std::map<std::string, int> routines, whys;
    for (auto& line : s.trace()) {
      json e = json::parse(line);
      if (e["event"] == "briefcase") {
        int t = e["team"];
        whys[e["why"]]++;
        if (e["why"] == "delivery") {
          ++deliveries;
          EXPECT_EQ(carrier[size_t(t)], int(e["by"])) << line << ": delivered by someone else than its carrier";
        }
        carrier[size_t(t)] = e["state"] == "carried" ? int(e["by"]) : -1;
        if (e["state"] == "carried") {
          EXPECT_NE(int(e["by"]) / 5, t) << line << ": taken by its own team";
        }
      } else if (e["event"] == "capture") {
        EXPECT_TRUE(e["counted"]) << line << ": a delivery thrown away";
        int t = e["team"];
        EXPECT_EQ(int(e["by"]) / 5, t) << line;
        EXPECT_GE(double(e["t"]) - lastCounted[size_t(t)], 9.9) << line << ": within the team's pause";
        lastCounted[size_t(t)] = e["t"];
        counted[size_t(t)]++;
      } else if (e["event"] == "bot") {
        routines[e["routine"]]++;
      }
    }
    EXPECT_EQ(counted[0], sum.captures[0]);
    EXPECT_EQ(counted[1], sum.captures[1]);
    EXPECT_EQ(deliveries, sum.captures[0] + sum.captures[1]) << "every delivery is a capture";
    EXPECT_EQ(sum.playTo, c.playTo);
    for (const char* r : {"patrol", "steal", "carry", "chase", "engage", "parked"}) EXPECT_GT(routines[r], 0) << r;
    EXPECT_GT(whys["pickup"], 0);
    EXPECT_GT(whys["death"] + whys["delivery"], 0);

    int mine = sum.playerTeam;
    if (sum.end == "capture") {
      int winner = sum.captures[0] >= sum.playTo ? 0 : 1;
      EXPECT_GE(sum.captures[size_t(winner)], sum.playTo);
      EXPECT_EQ(sum.result, winner == mine ? "Victory" : "Defeated");
    } else {
      EXPECT_LT(std::max(sum.captures[0], sum.captures[1]), sum.playTo);
      int a = sum.scores[mine], b = sum.scores[1 - mine];
      EXPECT_EQ(sum.result, a == b ? "Match Draw" : a > b ? "Victory" : "Defeated");
    }
    // The HUD's counters and icons say the same.
    ArenaCTFController* mode = ArenaCTFController::instan;
    ASSERT_NE(mode, nullptr);
    for (size_t t = 0; t < 2; ++t) {
      ASSERT_TRUE(mode->txtCaptureTeam[t]);
      EXPECT_EQ(mode->txtCaptureTeam[t]->text, std::to_string(sum.captures[t]));
      ASSERT_TRUE(mode->valiStates[t] && mode->valies[t]);
      EXPECT_EQ(mode->valiStates[t]->sprite, mode->statesSprite[size_t(mode->valies[t]->state)]);
    }
    json j = json::parse(s.SummaryJson());
    EXPECT_EQ(j["captures"], json::array({sum.captures[0], sum.captures[1]}));
    EXPECT_EQ(j["play_to"], c.playTo);
  }
}

}  // namespace
}  // namespace sk
