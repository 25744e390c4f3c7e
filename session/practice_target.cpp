#include "session/practice_target.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "game/common/match_events.h"
#include "game/common/types.h"
#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
#include "game/heroes/character_movement.h"
#include "game/heroes/health_controller.h"
#include "game/match/arena_manager.h"
#include "game/match/match_properties.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/physics/physics_scene.h"

namespace sk {

namespace {

// Waits for the battle, then stands the targets up and starts them as the arena starts a fighter.
class PracticeTargets : public Component {
 public:
  std::vector<int> heroes;
  std::vector<Ref<Character>> targets;

  void OnFrame() override {
    ArenaManager* arena = ArenaManager::instan;
    if (placed_ || !arena || !arena->startedGame || !arena->playerCharacter) return;
    placed_ = true;
    // In front of the player as it stands at the battle start: near its spawn, which the bots
    // waiting there may have jostled it from, and along its view, so held fire reaches the target.
    SceneObject* me = &arena->playerCharacter->object();
    Vec3 fwd = me->forward();
    fwd.y = 0;
    fwd = fwd.Magnitude() > 1e-5f ? fwd.Normalized() : Vec3::Forward();
    Vec3 side = Cross(Vec3::Up(), fwd);
    int team = EnemyTeamOf(arena->playerTeam);
    for (size_t i = 0; i < heroes.size(); ++i) {
      float across = (float(i) - float(heroes.size() - 1) / 2) * kPracticeTargetSpacing;
      Vec3 at = me->position() + fwd * kPracticeTargetDistance + side * across;
      // Facing the player.
      SceneObject* o = world().Instantiate(*arena->heroes[size_t(heroes[i])].tmpl, at, Quat::LookRotation(-fwd));
      Character* c = o ? o->Get<Character>() : nullptr;
      if (!c) {
        LogError("practice target: hero " + std::to_string(heroes[i]) + " has no fighter");
        continue;
      }
      // No capsule mover walks it: its body is the plain capsule, as for a bot.
      if (auto* mover = o->Get<CapsuleMover>()) mover->SetEnabled(false);
      if (c->capsuleCollider) c->capsuleCollider->SetEnabled(true);
      c->SetTeam(team);
      c->SetInfor("Target" + std::to_string(i + 1));
      if (c->characterController) c->characterController->StartBattle();
      targets.push_back(c);
    }
  }

 private:
  bool placed_ = false;
};

double Round1(double t) { return std::round(t * 10.0) / 10.0; }

}  // namespace

bool StartPracticeTargets(World& w, const std::vector<int>& heroes, std::string& error) {
  ArenaManager* arena = ArenaManager::instan;
  if (!arena) {
    error = "--target: the scene has no arena";
    return false;
  }
  for (int h : heroes) {
    if (h < 0 || h >= int(arena->heroes.size()) || !arena->heroes[size_t(h)]) {
      error = "--target " + std::to_string(h) + ": the arena has heroes 0 to " +
              std::to_string(int(arena->heroes.size()) - 1);
      return false;
    }
  }
  auto* holder = w.Create("PracticeTargets")->Add<PracticeTargets>();
  holder->heroes = heroes;
  return true;
}

void TraceKillMessages(World& w, std::function<void(const std::string&)> trace) {
  if (auto* ev = Events(w)) {
    auto before = ev->onDeath;
    ev->onDeath = [before, &w, trace = std::move(trace)](int victim, int killer) {
      if (before) before(victim, killer);
      MatchProperties* stats = MatchProperties::instance;
      const Character* k = killer != kEnemyBaseKillerId && stats ? stats->getCharacter(killer) : nullptr;
      if (!k && killer != kEnemyBaseKillerId) return;  // a killer that has left the match
      // The scene's own time, as every line of the trace.
      double t = w.time().time - w.sceneStartTime();
      nlohmann::ordered_json j = {{"t", Round1(t)}, {"event", "killed"}, {"victim", victim},
                                  {"text", HealthController::KilledByText(k)}};
      trace(j.dump());
    };
  }
}

}  // namespace sk
