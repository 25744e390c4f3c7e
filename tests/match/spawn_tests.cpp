// Where the match puts everyone before the battle: the player, the bots who join and those who
// wander in the base must not stand in each other, and the player must not start with a wall
// in the face.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "game/heroes/character.h"
#include "game/match/arena_manager.h"
#include "game/match/match_properties.h"
#include "platform/core/world.h"
#include "platform/physics/physics_scene.h"
#include "session/sim_session.h"

using namespace sk;

namespace {

constexpr float kApart = 1.2f;   // m between two fighters' centres: clear of both 0.4 m capsules
constexpr float kOpenAhead = 6;  // m of open space in front of the player's camera
constexpr uint32_t kWalls = 1u | (1u << 1);  // the scene's geometry and the closed gates

TEST(SpawnLayout, AtTheBattleStartNobodyStandsInAnotherAndThePlayerLooksIntoTheBase) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    SimOptions o;
    o.contentDir = SK_CONTENT_DIR;
    o.mode = mode;
    o.seed = 3;
    o.navCacheDir = ::testing::TempDir() + "/spawn-navmesh";
    SimSession s(o);
    std::string err;
    ASSERT_TRUE(s.Start(err)) << err;
    auto* ps = s.world().service<PhysicsScene>();
    ASSERT_NE(ps, nullptr);
    // The gates go at the battle start: the view is looked at in the countdown's last frame,
    // with the door still there.
    std::optional<PhysicsHit> ahead;
    Vec3 eye;
    bool looked = false;
    while (!s.ended() && !(ArenaManager::instan && ArenaManager::instan->startedGame) && s.SceneTime() < 60) {
      if (ArenaManager::instan && ArenaManager::instan->camFPS && ArenaManager::instan->playerCharacter) {
        SceneObject& cam = *ArenaManager::instan->camFPS;
        eye = cam.position();
        ahead = ps->Raycast(eye, cam.forward(), kOpenAhead, kWalls);
        looked = true;
      }
      s.Frame();
    }
    ArenaManager* arena = ArenaManager::instan;
    ASSERT_TRUE(arena && arena->startedGame);
    ASSERT_TRUE(looked);
    EXPECT_FALSE(ahead) << "the camera at " << eye.x << ", " << eye.z << " looks at "
                        << (ahead && ahead->collider ? ahead->collider->object().name() : std::string("?")) << " "
                        << (ahead ? ahead->distance : 0) << " m ahead";
    ASSERT_NE(MatchProperties::instance, nullptr);

    std::vector<Character*> fighters;
    for (auto& c : MatchProperties::instance->characters)
      if (c) fighters.push_back(c.get());
    ASSERT_EQ(fighters.size(), 10u);
    for (size_t i = 0; i < fighters.size(); ++i)
      for (size_t j = i + 1; j < fighters.size(); ++j) {
        Vec3 a = fighters[i]->object().position(), b = fighters[j]->object().position();
        float d = std::hypot(a.x - b.x, a.z - b.z);
        EXPECT_GE(d, kApart) << fighters[i]->object().name() << " (team " << fighters[i]->team << ") at " << a.x
                             << ", " << a.z << " and " << fighters[j]->object().name() << " (team "
                             << fighters[j]->team << ") at " << b.x << ", " << b.z;
      }
  }
}

}  // namespace
