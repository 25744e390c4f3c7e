#include "session/nav_watch.h"

#include <algorithm>
#include <cmath>

#include "game/heroes/character.h"
#include "game/match/arena_manager.h"
#include "game/match/match_properties.h"
#include "platform/core/world.h"
#include "platform/navigation/nav_scene.h"

namespace sk {

namespace {
constexpr float kPlayerReach = 0.7f;  // m, the capsule's radius and the mesh's clearance
}  // namespace

void NavWatch::AfterFrame() {
  ArenaManager* arena = ArenaManager::instan;
  MatchProperties* stats = MatchProperties::instance;
  auto* nav = world_.service<NavigationService>();
  double now = world_.time().time;
  if (!arena || !stats || !nav || !arena->startedGame || arena->endGame || now < next_) return;
  next_ = now + 1;
  for (auto& ref : stats->characters) {
    Character* c = ref.get();
    if (!c || c->playerID >= 10) continue;
    Track& t = tracks_[c->playerID];
    Fighter& f = fighters_[c->playerID];
    if (c->death) {
      t.alive = false;
      continue;
    }
    SceneObject* root = c->object().parent();
    NavAgent* agent = root ? root->Get<NavAgent>() : nullptr;
    Vec3 p = agent ? root->position() : c->object().position();
    // The player's capsule may stand closer to a wall than the mesh reaches (the mesh keeps an
    // agent's radius clear), or be in the air: near the mesh is on it.
    bool on = agent ? agent->IsOnMesh()
                    : nav->mesh() && nav->mesh()->NearestPoint(p, {kPlayerReach, 6, kPlayerReach}).has_value();
    if (!on) f.offMeshSeconds += 1;
    if (!t.alive || std::hypot(p.x - t.x, p.z - t.z) > 0.5f) {
      t.alive = true;
      t.x = p.x, t.z = p.z;
      t.stillSince = now;
    }
    f.longestStillSeconds = std::max(f.longestStillSeconds, now - t.stillSince);
  }
}

}  // namespace sk
