/*
 * Reads the live game singletons and scene objects to tell which camera is in use, which fighters
 * it sees and whether home is up. Nothing is cached, so each call reflects the scene at that
 * moment, and a singleton that does not exist yet gives an empty answer. The camera from
 * ActiveCamera can go straight into FightersInView, which returns an empty array for null.
 */
#include "session/client_view.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
#include "game/match/arena_manager.h"
#include "game/match/match_properties.h"
#include "game/profile/game_manager_all.h"
#include "game/profile/login_manager.h"
#include "platform/core/visual.h"
#include "platform/core/world.h"
#include "platform/physics/physics_scene.h"

namespace sk {

const SceneObject* ActiveCamera(World& w) {
  ArenaManager* arena = ArenaManager::instan;
  if (arena && arena->playerCharacter && arena->playerCharacter->FPSMode && arena->camFPS &&
      arena->camFPS->activeInHierarchy())
    return arena->camFPS.get();
  if (const SceneObject* lens = w.Find("CameraRig/Rest/Camera/Lens"); lens && lens->activeInHierarchy()) return lens;
  for (const char* name : {"MainCamera", "Main Camera", "HomeCamera", "Camera"})
    if (const SceneObject* c = w.Find(name); c && c->activeInHierarchy()) return c;
  return nullptr;
}

const Character* Fighter(int id) {
  MatchProperties* mp = MatchProperties::instance;
  if (!mp || id < 0 || size_t(id) >= mp->characters.size()) return nullptr;
  return mp->characters[size_t(id)].get();
}

namespace {
bool Shown(const ObjRef& o) { return o && o->activeInHierarchy(); }
}  // namespace

bool HomeReady(World& w) {
  LoginManager* login = LoginManager::instan;
  return w.sceneIndex() == 0 && login && GameManagerAll::instan && GameManagerAll::instan->user.matchs &&
         Shown(login->topPanel) && Shown(login->bottomPanel);
}

void SetHomeMatchTime(World& w, int seconds) {
  // Outside scene 0, or before the game manager exists, nothing is stored, so the call has to be
  // repeated once home is up.
  if (w.sceneIndex() != 0 || !GameManagerAll::instan) return;
  for (auto& t : GameManagerAll::instan->matchTime) t = seconds;
}

nlohmann::json FightersInView(World& w, const SceneObject* camera, float aspect) {
  nlohmann::json out = nlohmann::json::array();
  auto* physics = w.service<PhysicsScene>();
  ArenaManager* arena = ArenaManager::instan;
  if (!camera || !physics || !arena) return out;
  float fov = 60;
  if (auto* cv = camera->Get<CameraView>()) fov = cv->fieldOfView;
  // Half the view's height and width at depth 1, so an offset divided by depth times these runs
  // from -1 to 1. With fov 60 tanV is about 0.577 and at aspect 2 tanH is 1.155: a chest 10 deep
  // and 5.77 to the right gets x = 0.5, reported as 0.75.
  float tanV = std::tan(fov * kDeg2Rad / 2), tanH = tanV * aspect;
  Vec3 eye = camera->position(), fwd = camera->forward(), up = camera->up(), right = camera->right();
  const SceneObject* playerRoot = arena->playerCharacter ? arena->playerCharacter->object().Root() : nullptr;
  for (auto& op : w.objects()) {
    const SceneObject* o = op.get();
    if (o->destroyed() || !o->activeInHierarchy()) continue;
    auto* c = o->Get<Character>();
    if (!c || c == arena->playerCharacter.get()) continue;
    // Where its body is drawn: the figure of its visual (a dead or hidden fighter has none shown;
    // the first-person arms are not a body).
    MeshVisual* body = nullptr;
    std::vector<MeshVisual*> visuals;
    op->GetAllInChildren<MeshVisual>(visuals);
    for (MeshVisual* v : visuals)
      if (v->shape.rfind("figure:", 0) == 0 && v->shape != "figure:Arms" && v->visible && v->IsActiveAndEnabled())
        body = v;
    if (!body) continue;
    const SceneObject& bo = body->object();
    // A figure stands on its origin, its chest about a metre up.
    Vec3 chest = bo.position() + bo.up() * (1.1f * bo.lossyScale().y), d = chest - eye;
    // Depth along the view axis, not straight-line length. The lower bound drops fighters behind
    // the eye and keeps the divisions below away from zero.
    float z = Dot(d, fwd);
    if (z < 0.5f || z > 80) continue;
    float x = Dot(d, right) / (z * tanH), y = Dot(d, up) / (z * tanV);
    if (std::fabs(x) > 0.95f || std::fabs(y) > 0.95f) continue;
    // The first thing on the line, the player's own body aside, must be this fighter.
    const SceneObject* first = nullptr;
    float nearest = 1e9f;
    // The smallest distance is searched for, so the order of the hits does not matter. Roots are
    // compared because a collider may sit on a child object. With no hit, first stays null and the
    // fighter counts as seen.
    for (const PhysicsHit& h : physics->RaycastAll(eye, d.Normalized(), d.Magnitude())) {
      if (!h.collider) continue;
      const SceneObject* root = h.collider->object().Root();
      if (root == playerRoot || h.distance >= nearest) continue;
      nearest = h.distance;
      first = root;
    }
    if (first && first != op->Root()) continue;
    // The y axis is turned over: 0.5 above the centre becomes 0.25.
    out.push_back({{"x", (x + 1) / 2}, {"y", (1 - y) / 2}, {"team", c->team}, {"distance", z}});
  }
  return out;
}

}  // namespace sk
