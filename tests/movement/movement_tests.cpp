// Fighter movement, the battle camera and the camera shake, run in the real arena on the
// virtual clock; and the trigger and contact callbacks as components receive them.
#include <gtest/gtest.h>

#include "session/sim_session.h"
#include "game/camera/camera_controller.h"
#include "game/heroes/character.h"
#include "game/heroes/character_movement.h"
#include "game/heroes/health_controller.h"
#include "game/match/arena_manager.h"
#include "game/match/gui_controller.h"
#include "platform/core/world.h"
#include "platform/physics/physics_scene.h"

using namespace sk;

namespace {

struct Arena : ::testing::Test {
  std::unique_ptr<SimSession> s;
  Character* player = nullptr;
  CharacterMovement* move = nullptr;
  void Start(const std::string& script = "") {
    SimOptions o;
    o.contentDir = SK_CONTENT_DIR;
    o.testArena = true;
    o.matchTime = 60;
    o.hero = 1;
    o.team = 0;
    if (!script.empty()) {
      o.inputFile = ::testing::TempDir() + "/script.txt";
      FILE* f = fopen(o.inputFile.c_str(), "w");
      fputs(script.c_str(), f);
      fclose(f);
    }
    s = std::make_unique<SimSession>(o);
    std::string err;
    ASSERT_TRUE(s->Start(err)) << err;
    Run(0.5);
    player = ArenaManager::instan->playerCharacter.get();
    ASSERT_NE(player, nullptr);
    move = player->characterMovement.get();
  }
  void Run(double seconds) {
    double until = s->SceneTime() + seconds;
    while (s->SceneTime() < until) s->Frame();
  }
  std::vector<std::string> PlayerTrace() const {
    std::vector<std::string> out;
    for (auto& l : s->trace())
      if (l.find("\"event\":\"player\"") != std::string::npos) out.push_back(l);
    return out;
  }
};

TEST_F(Arena, JumpOnlyFromTheGroundAndLedgesCountAsJumps) {
  Start();
  Run(0.5);
  ASSERT_TRUE(move->isGrounded);
  float y0 = player->object().position().y;
  move->Jump();
  EXPECT_NEAR(move->velocity.y, std::sqrt(move->jumpHeight * 2 * 25), 1e-3);
  Run(0.2);
  EXPECT_GT(player->object().position().y, y0 + 0.5f * move->jumpHeight);
  float vy = move->velocity.y;
  move->Jump();  // in the air: ignored
  EXPECT_FLOAT_EQ(move->velocity.y, vy);
  Run(2);
  EXPECT_TRUE(move->isGrounded);
  EXPECT_FALSE(move->isJump);
  EXPECT_NEAR(player->object().position().y, y0, 0.1);

  // Walking off the ledge of a platform counts as a jump, so a jump pressed while falling is ignored.
  auto* mover = player->Get<CapsuleMover>();
  mover->Teleport({-20, 1.3f, 23});  // on the west platform (top at 1.2 m)
  Run(0.5);
  ASSERT_TRUE(move->isGrounded);
  // Face north-west out of the platform and walk until the ground is gone.
  move->Look({0, 0, 0});
  player->object().SetEuler({0, 270, 0});
  bool fell = false;
  for (int i = 0; i < 120 && !fell; ++i) {
    move->Move({0, 0, 1});
    s->Frame();
    if (!move->isGrounded) fell = true;
  }
  ASSERT_TRUE(fell);
  EXPECT_TRUE(move->isJump);
  move->Jump();
  EXPECT_LE(move->velocity.y, 0.0f);
  Run(1.5);
  EXPECT_TRUE(move->isGrounded);
  EXPECT_FALSE(move->isJump);
}

TEST_F(Arena, LookClampsPitchAndDeadFightersOnlyFall) {
  Start();
  GUIController* hud = ArenaManager::instan->gUIController.get();
  PointerEvent e;
  e.delta = {12, -3};
  float yaw0 = move->amountX, pitch0 = move->amountY;
  hud->roateCharacter->Aim(e);  // a drag of (12, -3) pixels
  EXPECT_FLOAT_EQ(move->amountX, yaw0 + 12 * move->rotationSpeed);
  EXPECT_FLOAT_EQ(move->amountY, pitch0 + 3 * move->rotationSpeed);
  for (float dy : {10000.0f, -10000.0f}) {
    e.delta = {0, dy};
    hud->roateCharacter->Aim(e);
    EXPECT_FLOAT_EQ(std::fabs(move->amountY), 80.0f);
  }
  e.delta = {100000, 0};
  hud->roateCharacter->Aim(e);  // yaw is unbounded
  EXPECT_GT(move->amountX, 1000);

  // Dead: lifted into the air, it falls back but neither walks nor turns.
  auto* mover = player->Get<CapsuleMover>();
  mover->Teleport({-38, 3, 0});
  player->death = true;
  Vec3 p0 = player->object().position();
  float yaw = player->object().euler().y;
  for (int i = 0; i < 90; ++i) {
    move->Move({1, 0, 1});
    move->Look({50, 0, 0});
    s->Frame();
  }
  Vec3 p1 = player->object().position();
  EXPECT_NEAR(p1.x, p0.x, 1e-3);
  EXPECT_NEAR(p1.z, p0.z, 1e-3);
  EXPECT_LT(p1.y, 0.45f);  // within the ground test radius of the floor
  EXPECT_NEAR(player->object().euler().y, yaw, 1e-3);
}

TEST_F(Arena, ScriptedWalkSlidesAlongAWallJumpsAndLands) {
  // Out through the opened gate, a quarter turn right, then diagonally into the lane divider
  // (its north face at z = -9.5): the capsule slides along it, then a jump.
  Start(
      "31 joystick 0 1\n"
      "35 look 360 0\n"
      "35 joystick -0.5 1\n"
      "40 jump\n"
      "42 joystick 0 0\n");
  // The walk is the capsule's, not the fight's: the bots' shots must not end it early (they
  // may reach the player on the way, as the seed and their steering have it).
  ASSERT_TRUE(player->healthController);
  player->healthController->isSuper = true;
  Run(40.25 - s->SceneTime());
  EXPECT_GT(player->object().position().y, 0.5f);  // in the air
  EXPECT_TRUE(move->isJump);
  Run(4);
  struct P { double t; float x, y, z; bool grounded; };
  std::vector<P> ps;
  for (auto& l : PlayerTrace()) {
    P p;
    p.t = std::stod(l.substr(l.find("\"t\":") + 4));
    auto q = l.find("\"pos\":[") + 7;
    p.x = std::stof(l.substr(q));
    q = l.find(',', q) + 1;
    p.y = std::stof(l.substr(q));
    q = l.find(',', q) + 1;
    p.z = std::stof(l.substr(q));
    p.grounded = l.find("\"grounded\":true") != std::string::npos;
    ps.push_back(p);
  }
  ASSERT_GE(ps.size(), 40u);
  // Walked east through the gate.
  EXPECT_GT(ps[35].x, -20.0f);
  // Two consecutive seconds pinned to the divider's face while moving along it.
  bool slid = false;
  for (size_t i = 1; i < ps.size(); ++i)
    if (std::fabs(ps[i].z + 9.08f) < 0.06f && std::fabs(ps[i - 1].z + 9.08f) < 0.06f && ps[i].x - ps[i - 1].x > 1.0f)
      slid = true;
  EXPECT_TRUE(slid);
  // ... and landed again.
  EXPECT_TRUE(ps.back().grounded);
  EXPECT_FALSE(move->isJump);
  EXPECT_NEAR(ps.back().y, 0.0f, 0.1f);
}

TEST_F(Arena, CameraJumpsInFrontOfAWallAndEasesBack) {
  Start();
  CameraController* rig = ArenaManager::instan->cameraController.get();
  ASSERT_TRUE(rig && rig->cameraC && rig->cameraChild);
  // Target in the open: the camera rests at its point.
  Run(1);
  EXPECT_LT(rig->cameraC->localPosition().Magnitude(), 0.05f);
  // A wall between the rest point and the target's head: put the rig behind the divider.
  SceneObject* target = s->world().Create("Target");
  target->SetPosition({-14, 0, -12});  // just south of the west-north divider? no: divider at z = -10
  target->SetRotation(Quat::Euler(0, 180, 0));  // facing -z: the rest point is 4.5 m to +z
  rig->targetLook = target;
  rig->object().SetPosition(target->position());
  rig->object().SetRotation(target->rotation());
  s->Frame();
  float z = rig->cameraC->localPosition().z;
  EXPECT_GT(z, 2.0f) << "camera should jump past the wall at once";
  // Just clear of the wall on the target's side: not inside it, and it sees the target.
  auto* ps = s->world().service<PhysicsScene>();
  ASSERT_NE(ps, nullptr);
  const Vec3 eye = rig->cameraC->position();
  EXPECT_TRUE(ps->OverlapSphere(eye, 0.1f, uint32_t(rig->layerMask), false).empty()) << "the camera is inside the wall";
  EXPECT_FALSE(ps->Linecast(eye, target->position() + Vec3{0, 2, 0}, uint32_t(rig->layerMask)))
      << "the wall still hides the target";
  // The wall goes: the camera eases back, not at once.
  SceneObject* wall = s->world().Find("Geometry/DividerWestS");
  ASSERT_NE(wall, nullptr);
  wall->SetActive(false);
  s->Frame();
  s->Frame();
  float z1 = rig->cameraC->localPosition().z;
  EXPECT_GT(z1, 0.5f);
  EXPECT_LT(z1, z);
  Run(2);
  EXPECT_LT(rig->cameraC->localPosition().Magnitude(), 0.05f);
  // Free camera: follows the position, keeps its rotation.
  rig->freeCamera = true;
  Quat keep = Quat::Euler(0, 33, 0);
  rig->object().SetRotation(keep);
  target->SetPosition({-10, 0, -12});
  Run(2);
  EXPECT_LT(Quat::Angle(rig->object().rotation(), keep), 0.01f);
  EXPECT_LT(Distance(rig->object().position(), target->position()), 0.1f);
}

// A fighter standing where the camera rests: the camera steps past the body towards the target
// (the lens never shows a fighter's inside), and goes back once the fighter has gone.
TEST_F(Arena, CameraStepsOutOfAFighterStandingAtItsRestPoint) {
  Start();
  CameraController* rig = ArenaManager::instan->cameraController.get();
  ASSERT_TRUE(rig && rig->cameraC && rig->cameraChild);
  ASSERT_NE(rig->fighterMask, 0) << "the arena's rig keeps out of nobody";
  SceneObject* target = s->world().Create("Target");
  target->SetPosition({-18, 0, 5});  // open floor, a patrol point
  rig->targetLook = target;
  rig->object().SetPosition(target->position());
  rig->object().SetRotation(target->rotation());
  Run(1);
  ASSERT_LT(rig->cameraC->localPosition().Magnitude(), 0.05f) << "the camera is not at rest in the open";
  const Vec3 rest = rig->cameraC->position();
  const float reach = Distance(rig->cameraChild->position(), target->position() + Vec3{0, 2, 0});

  SceneObject* body = s->world().Create("Passer");
  body->SetLayer(8);
  body->SetPosition(rest);
  auto* capsule = body->Add<CapsuleVolume>();
  capsule->radius = 0.4f;
  capsule->height = 1.8f;
  s->Frame();
  s->Frame();
  auto* ps = s->world().service<PhysicsScene>();
  ASSERT_NE(ps, nullptr);
  ASSERT_FALSE(ps->OverlapSphere(rest, 0.1f, 1u << 8, false).empty()) << "the fighter is not at the rest point";
  const Vec3 eye = rig->cameraC->position();
  EXPECT_TRUE(ps->OverlapSphere(eye, 0.25f, 1u << 8, false).empty()) << "the camera is inside the fighter";
  float z = rig->cameraC->localPosition().z;
  EXPECT_GT(z, 0.3f);
  EXPECT_LT(z, reach) << "the camera went past its target";

  body->SetActive(false);
  Run(2);
  EXPECT_LT(rig->cameraC->localPosition().Magnitude(), 0.05f) << "the camera did not go back to rest";
}

TEST_F(Arena, ShakeStaysInBoundsAndReturnsToRest) {
  Start();
  SceneObject* cam = s->world().Find("CameraRig/Rest/Camera/Lens");
  ASSERT_NE(cam, nullptr);
  auto* shake = cam->Get<StressReceiver>();
  ASSERT_NE(shake, nullptr);
  Vec3 restPos = cam->localPosition();
  shake->InduceStress(0.5f);
  shake->InduceStress(0.5f);
  EXPECT_FLOAT_EQ(shake->trauma(), 1);
  shake->InduceStress(0.5f);
  EXPECT_FLOAT_EQ(shake->trauma(), 1);
  shake->StartShake();
  bool moved = false;
  for (int i = 0; i < 70; ++i) {
    s->Frame();
    Vec3 d = cam->localPosition() - restPos;
    EXPECT_LE(std::fabs(d.x), 0.75f + 1e-4f);
    EXPECT_LE(std::fabs(d.y), 0.75f + 1e-4f);
    EXPECT_LE(std::fabs(d.z), 0.75f + 1e-4f);
    if (d.Magnitude() > 0.01f) moved = true;
  }
  EXPECT_TRUE(moved);
  EXPECT_FLOAT_EQ(shake->trauma(), 0);  // gone within a second
  EXPECT_LT(Distance(cam->localPosition(), restPos), 1e-4f);
  EXPECT_LT(Quat::Angle(cam->localRotation(), Quat::Identity()), 0.05f);
}

// Triggers and contacts as components see them.
struct Recorder : Component {
  std::vector<std::string> log;
  void OnTriggerBegin(ColliderComponent& o) override { log.push_back("begin " + o.object().name()); }
  void OnTriggerStay(ColliderComponent& o) override { log.push_back("stay " + o.object().name()); }
  void OnTriggerEnd(ColliderComponent& o) override { log.push_back("end " + o.object().name()); }
  void OnContactBegin(const ContactInfo& c) override {
    log.push_back("contact " + c.other->object().name());
    normal = c.normal;
  }
  Vec3 normal;
  int Count(const std::string& what) const { return int(std::count(log.begin(), log.end(), what)); }
};

TEST_F(Arena, TriggersReachBothSidesAndRebuildWhenSwitchedOffAndOn) {
  Start();
  World& w = s->world();
  // Made inactive so the volume's settings are in place before it enters the world.
  SceneObject* zone = w.Create("Zone");
  zone->SetActive(false);
  zone->SetPosition({0, 5, 20});
  auto* vol = zone->Add<BoxVolume>();
  vol->isTrigger = true;
  vol->size = {4, 4, 4};
  zone->SetActive(true);
  auto* zr = zone->Add<Recorder>();
  SceneObject* ball = w.Create("Ball");
  ball->SetPosition({0, 5, 20});
  ball->Add<SphereVolume>()->radius = 0.3f;
  auto* br = ball->Add<Recorder>();
  Run(0.1);
  EXPECT_EQ(zr->Count("begin Ball"), 1);
  EXPECT_EQ(br->Count("begin Zone"), 1);
  EXPECT_GE(zr->Count("stay Ball"), 3);
  // Off: no end. On again: a fresh begin.
  zone->Get<BoxVolume>()->SetEnabled(false);
  Run(0.1);
  EXPECT_EQ(zr->Count("end Ball"), 0);
  zone->Get<BoxVolume>()->SetEnabled(true);
  Run(0.05);
  EXPECT_EQ(zr->Count("begin Ball"), 2);
  // Moving out ends it.
  ball->SetPosition({0, 5, 10});
  Run(0.05);
  EXPECT_EQ(zr->Count("end Ball"), 1);
  EXPECT_EQ(br->Count("end Zone"), 1);

  // A dynamic ball dropped on the floor reports a contact with an upward normal.
  SceneObject* drop = w.Create("Drop");
  drop->SetPosition({0, 3, 22});
  drop->Add<BodyComponent>();
  drop->Add<SphereVolume>()->radius = 0.25f;
  auto* dr = drop->Add<Recorder>();
  Run(1.5);
  EXPECT_EQ(dr->Count("contact Floor"), 1);
  EXPECT_GT(dr->normal.y, 0.9f);
  EXPECT_NEAR(drop->position().y, 0.25f, 0.05f);
}

}  // namespace
