#include "platform/navigation/nav_scene.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/core/log.h"
#include "platform/physics/physics_scene.h"

namespace sk {

// ---------------------------------------------------------------- the service

NavigationService::NavigationService(World& world, std::string cacheDirectory)
    : world_(world), cacheDirectory_(std::move(cacheDirectory)), sceneStep_(world.time().stepCount) {}

NavigationService::~NavigationService() {
  // Agents that outlive the service (the world goes after it) must not reach a dead crowd.
  for (auto& a : agents_)
    if (a) a->Forget();
}

std::string NavigationService::DefaultCacheDirectory() {
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x) return std::string(x) + "/skirmish/navmesh";
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.cache/skirmish/navmesh";
  return {};
}

bool NavigationService::Rebuild() {
  for (auto& a : agents_)
    if (a) a->Forget();
  crowd_.reset();
  mesh_.reset();
  lastError_.clear();
  fromCache_ = false;
  auto* ps = world_.service<PhysicsScene>();
  if (!ps) {
    lastError_ = "navigation: no physics scene to take the floor from";
    LogError(lastError_);
    return false;
  }
  std::vector<Vec3> verts;
  std::vector<int> idx;
  ps->StaticTriangles(verts, idx, geometryMask);
  if (idx.empty()) {
    // Colliders enter the physics world at the first physics step after they are made, so a
    // scene just loaded shows none yet: try again next frame, and give up only once a step
    // has run and there still are none (a scene without a floor, like the home screen).
    lastError_ = "navigation: the scene has no static geometry on the navigation layers";
    if (world_.time().stepCount > sceneStep_) triedThisScene_ = true;
    return false;
  }
  triedThisScene_ = true;
  NavGeometry g;
  g.vertices = std::move(verts);
  g.indices.reserve(idx.size());
  for (int i : idx) g.indices.push_back(uint32_t(i));
  auto t0 = std::chrono::steady_clock::now();
  NavMeshBuildResult r = NavMesh::Build(g, settings, cacheDirectory_);
  lastBuildSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!r.cacheNote.empty()) LogWarning("navigation: " + r.cacheNote);
  if (!r.mesh) {
    lastError_ = "navigation: " + r.error;
    LogError(lastError_);
    return false;
  }
  fromCache_ = r.fromCache;
  mesh_ = std::move(r.mesh);
  crowd_ = std::make_unique<NavCrowd>(*mesh_, crowdSettings);
  LogInfo("navigation: " + std::to_string(mesh_->PolygonCount()) + " polygons " +
          (fromCache_ ? "from the cache" : "built") + " in " + std::to_string(int(lastBuildSeconds_ * 1000)) + " ms");
  return true;
}

bool NavigationService::EnsureMesh() {
  if (mesh_) return true;
  if (triedThisScene_) return false;
  return Rebuild();
}

void NavigationService::SceneUnloading() {
  for (auto& a : agents_)
    if (a) a->Forget();
  agents_.clear();
  crowd_.reset();
  mesh_.reset();
  triedThisScene_ = false;
  sceneStep_ = world_.time().stepCount;
}

std::optional<Vec3> NavigationService::NearestPoint(Vec3 p) const {
  return mesh_ ? mesh_->NearestPoint(p) : std::nullopt;
}

bool NavigationService::IsOnMesh(Vec3 p) const { return mesh_ && mesh_->IsOnMesh(p); }

void NavigationService::Attach(NavAgent* a) {
  for (auto& r : agents_)
    if (r == a) return;
  agents_.push_back(a);
}

void NavigationService::Detach(NavAgent* a) {
  agents_.erase(std::remove_if(agents_.begin(), agents_.end(), [a](auto& r) { return !r || r == a; }),
                agents_.end());
}

std::vector<NavAgent*> NavigationService::Agents() const {
  std::vector<NavAgent*> out;
  for (auto& r : agents_)
    if (r && r->IsActiveAndEnabled()) out.push_back(r.get());
  return out;
}

void NavigationService::BeforeFrame() {
  // The first frame of a scene: every static collider of the scene exists by now.
  EnsureMesh();
  float dt = world_.time().deltaTime;
  if (crowd_ && dt > 0) Step(dt);
}

void NavigationService::Step(float dt) {
  agents_.erase(std::remove_if(agents_.begin(), agents_.end(), [](auto& r) { return !r; }), agents_.end());
  sinceCrowd_ += dt;
  // The slack lets a whole number of frames make an interval despite rounding (every third frame
  // at 60 frames a second).
  if (sinceCrowd_ < crowdInterval - 1e-4f) {
    for (auto& r : agents_)
      if (r->IsActiveAndEnabled()) r->Glide(*crowd_, sinceCrowd_);
    return;
  }
  const float elapsed = sinceCrowd_;
  sinceCrowd_ = 0;
  for (auto& r : agents_)
    if (r->IsActiveAndEnabled()) r->SyncBefore(*crowd_);
  crowd_->Update(elapsed);
  for (auto& r : agents_)
    if (r && r->IsActiveAndEnabled()) r->SyncAfter(*crowd_, elapsed);
}

// ---------------------------------------------------------------- the agent

void NavAgent::Describe(Fields<NavAgent>& f) {
  f("speed", &NavAgent::speed)("acceleration", &NavAgent::acceleration)("angularSpeed", &NavAgent::angularSpeed)(
      "stoppingDistance", &NavAgent::stoppingDistance)("radius", &NavAgent::radius)("height", &NavAgent::height)(
      "updateRotation", &NavAgent::updateRotation);
}

NavCrowd* NavAgent::Crowd() const {
  auto* nav = world().service<NavigationService>();
  return nav ? nav->crowd() : nullptr;
}

NavAgentParams NavAgent::Params() const {
  NavAgentParams p;
  p.radius = radius;
  p.height = height;
  p.speed = speed;
  p.acceleration = acceleration;
  p.stoppingDistance = stoppingDistance;
  return p;
}

bool NavAgent::EnsureAgent() {
  auto* nav = world().service<NavigationService>();
  if (!nav) return false;
  if (!nav->crowd() && !nav->EnsureMesh()) return false;
  NavCrowd* crowd = nav->crowd();
  if (!crowd) return false;
  if (id_ && crowd->Contains(id_)) return true;
  id_ = {};
  try {
    id_ = crowd->Add(object().position(), Params());
  } catch (const std::invalid_argument& e) {
    LogError(object().name() + ": navigation agent: " + e.what());
    return false;
  }
  if (!id_) {
    LogError(object().name() + ": navigation agent: the crowd is full");
    return false;
  }
  crowd->SetStopped(id_, stopped_);
  pushed_ = Params();
  if (!IsActiveAndEnabled()) crowd->SetEnabled(id_, false);
  hasWritten_ = false;
  hasUpdated_ = false;
  nav->Attach(this);
  return true;
}

void NavAgent::OnEnabled() {
  auto* nav = world().service<NavigationService>();
  if (!nav) return;
  nav->Attach(this);
  stopped_ = false;
  NavCrowd* crowd = nav->crowd();
  if (id_ && crowd && crowd->Contains(id_)) {
    // Back where the object stands now (a respawn moves the root while the agent is off).
    crowd->SetPosition(id_, object().position());
    crowd->SetEnabled(id_, true);
    hasWritten_ = false;
    hasUpdated_ = false;
  }
}

void NavAgent::OnDisabled() {
  hasTarget_ = false;
  if (NavCrowd* crowd = Crowd(); crowd && id_) crowd->SetEnabled(id_, false);
}

void NavAgent::OnDestroyed() {
  if (NavCrowd* crowd = Crowd(); crowd && id_) crowd->Remove(id_);
  id_ = {};
  if (auto* nav = world().service<NavigationService>()) nav->Detach(this);
}

void NavAgent::SyncBefore(NavCrowd& crowd) {
  // The service hands in its own crowd: an agent already in it needs no look-up of the service.
  if (!(id_ && crowd.Contains(id_)) && !EnsureAgent()) return;
  // Moved by code since the agent last placed it: the agent follows, sliding along the mesh
  // for a short push and jumping for a long move.
  Vec3 p = object().position();
  if (hasWritten_ && !(p == written_)) {
    crowd.SetPosition(id_, p);
    hasUpdated_ = false;
  }
  // Content and code may have written the fields directly; the crowd hears of changes only
  // (a new stopping distance costs it a look along the path).
  if (speed != pushed_.speed) crowd.SetSpeed(id_, speed);
  if (acceleration != pushed_.acceleration) crowd.SetAcceleration(id_, acceleration);
  if (stoppingDistance != pushed_.stoppingDistance) crowd.SetStoppingDistance(id_, stoppingDistance);
  pushed_ = Params();
}

void NavAgent::SyncAfter(NavCrowd& crowd, float elapsed) {
  if (!(id_ && crowd.Contains(id_)) && !EnsureAgent()) return;
  // Rested through this update: it goes on gliding, and the next update advances it by both.
  if (crowd.Unadvanced(id_) > 0) {
    Glide(crowd, 0);
    return;
  }
  elapsed = crowd.LastAdvance(id_) > 0 ? crowd.LastAdvance(id_) : elapsed;
  const Vec3 p = crowd.Position(id_);
  // The motion to glide along is what the agent actually did, walls and neighbours included;
  // a move longer than its top speed allows was a placement, not a walk.
  motion_ = {};
  if (hasUpdated_ && elapsed > 0 && crowd.IsOnMesh(id_)) {
    const Vec3 moved = p - updatedAt_;
    if (moved.Magnitude() <= std::max(speed, 0.0f) * elapsed * 1.5f + 0.01f) motion_ = moved * (1.0f / elapsed);
  }
  updatedAt_ = p;
  hasUpdated_ = true;
  Place(p);
  Turn(crowd);
}

void NavAgent::Glide(NavCrowd& crowd, float ahead) {
  if (!(id_ && crowd.Contains(id_)) || !hasWritten_) return;
  // Placed by code since: it stays there, and the next update takes it from there.
  if (!(object().position() == written_)) return;
  ahead += crowd.Unadvanced(id_);  // an agent that rested glides on from its last update
  if (hasUpdated_ && !(motion_ == Vec3{})) Place(updatedAt_ + motion_ * ahead);
  Turn(crowd);
}

void NavAgent::Place(Vec3 p) {
  object().SetPosition(p);
  written_ = object().position();
  hasWritten_ = true;
}

void NavAgent::Turn(NavCrowd& crowd) {
  if (!updateRotation) return;
  Vec3 v = crowd.Velocity(id_);
  v.y = 0;
  if (v.SqrMagnitude() > 0.01f) {
    float dt = world().time().deltaTime;
    Quat want = Quat::LookRotation(v.Normalized());
    object().SetRotation(Quat::RotateTowards(object().rotation(), want, angularSpeed * dt));
  }
}

bool NavAgent::SetDestination(Vec3 target) {
  if (!IsActiveAndEnabled() || !EnsureAgent()) return false;
  NavCrowd* c = Crowd();
  // A chase sets the destination every frame; a target that has barely moved keeps the path
  // (the crowd would only slide its end by as much).
  if (c->HasDestination(id_) && hasTarget_ && Distance(target, target_) < kSameTarget) return true;
  if (!c->SetDestination(id_, target)) return false;
  target_ = target;
  hasTarget_ = true;
  return true;
}

void NavAgent::ClearDestination() {
  hasTarget_ = false;
  if (NavCrowd* c = Crowd(); c && id_) c->ClearDestination(id_);
}

Vec3 NavAgent::destination() const {
  NavCrowd* c = Crowd();
  if (!c || !id_ || !IsActiveAndEnabled()) return object().position();
  return c->Destination(id_);
}

Vec3 NavAgent::velocity() const {
  NavCrowd* c = Crowd();
  return c && id_ && IsActiveAndEnabled() ? c->Velocity(id_) : Vec3{};
}

float NavAgent::RemainingDistance() const {
  NavCrowd* c = Crowd();
  return c && id_ && IsActiveAndEnabled() ? c->RemainingDistance(id_) : 0.0f;
}

bool NavAgent::HasPath() const {
  NavCrowd* c = Crowd();
  return c && id_ && IsActiveAndEnabled() && c->HasPath(id_);
}

bool NavAgent::PathPending() const {
  NavCrowd* c = Crowd();
  return c && id_ && IsActiveAndEnabled() && c->IsSearchingPath(id_);
}

std::vector<Vec3> NavAgent::PathCorners() const {
  NavCrowd* c = Crowd();
  return c && id_ && IsActiveAndEnabled() ? c->PathCorners(id_) : std::vector<Vec3>{};
}

void NavAgent::SetSpeed(float s) {
  speed = std::isfinite(s) ? std::max(0.0f, s) : 0.0f;
  if (NavCrowd* c = Crowd(); c && id_ && speed != pushed_.speed) {
    c->SetSpeed(id_, speed);
    pushed_.speed = speed;
  }
}

void NavAgent::SetStoppingDistance(float d) {
  stoppingDistance = std::isfinite(d) ? std::max(0.0f, d) : 0.0f;
  if (NavCrowd* c = Crowd(); c && id_ && stoppingDistance != pushed_.stoppingDistance) {
    c->SetStoppingDistance(id_, stoppingDistance);
    pushed_.stoppingDistance = stoppingDistance;
  }
}

void NavAgent::SetStopped(bool s) {
  stopped_ = s;
  if (NavCrowd* c = Crowd(); c && id_) c->SetStopped(id_, s);
}

bool NavAgent::IsOnMesh() const {
  NavCrowd* c = Crowd();
  return c && id_ && IsActiveAndEnabled() && c->IsOnMesh(id_);
}

bool NavAgent::Teleport(Vec3 p) {
  if (!EnsureAgent()) return false;
  NavCrowd* c = Crowd();
  if (!c->Teleport(id_, p)) return false;
  Place(c->Position(id_));
  hasUpdated_ = false;
  return true;
}

}  // namespace sk
