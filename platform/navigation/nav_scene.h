// Navigation for scene objects: the service that makes a scene's navigation mesh from its
// static solid colliders and walks the crowd once per frame, and the NavAgent component that
// moves its object (a bot root) along the mesh.
//
// The frame, as the service sees it (World::Tick calls BeforeFrame before the fixed steps):
//   1. if the scene has no mesh yet, it is built from PhysicsScene::StaticTriangles of the
//      layers in geometryMask (or loaded from the disk cache, keyed by that geometry). The
//      colliders of a scene enter physics at its first step, so this is the second frame;
//   2. agents whose objects were moved by code since the last frame (a respawn) are placed
//      where their objects now are;
//   3. the crowd advances by the frame's game time;
//   4. each enabled agent's object takes the agent's position and, with updateRotation, turns
//      towards its walking direction at angularSpeed.
// Destinations set during a frame are planned at the next crowd step, so an agent starts to
// walk one frame after it is told where to go. At time scale 0 nobody walks.
//
// Game code includes this header only: no Recast or Detour type appears in it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/content.h"
#include "platform/core/world.h"
#include "platform/navigation/crowd.h"
#include "platform/navigation/navmesh.h"

namespace sk {

class NavAgent;

class NavigationService : public Service {
 public:
  // cacheDirectory: where built meshes are kept between runs; empty keeps none.
  explicit NavigationService(World& world, std::string cacheDirectory = DefaultCacheDirectory());
  ~NavigationService() override;

  // $XDG_CACHE_HOME/skirmish/navmesh, else ~/.cache/skirmish/navmesh, else empty (no cache).
  static std::string DefaultCacheDirectory();

  // Layers whose static solid colliders make the walkable floor and its obstacles. Layer 0
  // (world geometry) by default; a base gate lives on another layer so that the mesh runs
  // through it and the bots walk out once it opens.
  uint32_t geometryMask = 1u << 0;
  NavMeshSettings settings;
  // The crowd steers and moves its agents this often (seconds of game time), not every frame:
  // its update is the dearest part of a frame, and twenty times a second steers well at a
  // walk (17 cm of it between two updates). On the frames between, each object goes on along
  // its agent's last motion, so it still moves every frame. Zero updates the crowd every frame.
  float crowdInterval = 1.0f / 20.0f;
  // How many agents the crowd holds, set before the mesh is built (a match's ten fighters and
  // its few other walkers fit the default with room; a benchmark filling the arena raises it).
  NavCrowdSettings crowdSettings;

  void BeforeFrame() override;
  void SceneUnloading() override;

  // Builds the mesh of the scene now, from the colliders in the physics world at this moment;
  // true when a mesh was made. Done by itself early in a scene (see above); tests and tools that
  // change the geometry call it again.
  bool Rebuild();
  // Builds the mesh if the scene has none yet. False when there is no mesh after trying.
  bool EnsureMesh();

  const NavMesh* mesh() const { return mesh_.get(); }
  NavCrowd* crowd() { return crowd_.get(); }
  // The last build: where it came from and what went wrong, for logs and tools.
  bool fromCache() const { return fromCache_; }
  const std::string& lastError() const { return lastError_; }
  double lastBuildSeconds() const { return lastBuildSeconds_; }
  const std::string& cacheDirectory() const { return cacheDirectory_; }

  // Queries on the current mesh (none or false without one).
  std::optional<Vec3> NearestPoint(Vec3 p) const;
  bool IsOnMesh(Vec3 p) const;

  // The agents enabled now, in the order they were first enabled.
  std::vector<NavAgent*> Agents() const;

  // NavAgent calls these.
  void Attach(NavAgent* a);
  void Detach(NavAgent* a);

 private:
  void Step(float dt);
  World& world_;
  std::string cacheDirectory_;
  std::unique_ptr<NavMesh> mesh_;
  std::unique_ptr<NavCrowd> crowd_;
  bool triedThisScene_ = false;
  uint64_t sceneStep_ = 0;  // the physics step count when the scene began
  bool fromCache_ = false;
  std::string lastError_;
  double lastBuildSeconds_ = 0;
  std::vector<Ref<NavAgent>> agents_;
  float sinceCrowd_ = 0;  // game time since the crowd was last updated
};

// Walks its object along the navigation mesh, avoiding walls and the other agents. The object
// should be a scene root (or have an unrotated parent at the origin): the agent writes world
// positions.
//
// The crowd agent is taken when the component is enabled and the scene has a mesh, let go of
// (others walk through its place) when it is disabled, and removed when it is destroyed.
// Enabling puts it back where its object is, without a destination and not stopped, so a bot
// disabled at death and moved to its start walks again after its respawn.
class NavAgent : public Component {
 public:
  // Content values.
  float speed = 3.5f;            // m/s, top walking speed
  float acceleration = 12.0f;    // m/s², also the braking rate
  float angularSpeed = 540.0f;   // degrees/s, turn towards the walking direction
  float stoppingDistance = 0.0f;  // m, along the path
  float radius = 0.35f;          // m; at most the mesh's agent radius, or it brushes walls
  float height = 1.8f;           // m
  bool updateRotation = true;    // turn the object towards where it walks

  static void Describe(Fields<NavAgent>& f);

  void OnEnabled() override;
  void OnDisabled() override;
  void OnDestroyed() override;

  // False (and nothing changes) while disabled, off the mesh, or when no mesh is near target.
  // A target within kSameTarget of the one being walked to keeps the current path.
  bool SetDestination(Vec3 target);
  static constexpr float kSameTarget = 0.2f;  // m
  void ClearDestination();
  // Where it goes, on the mesh; its own position without a destination (or while disabled).
  Vec3 destination() const;
  // m/s, horizontal; zero while disabled.
  Vec3 velocity() const;
  // Distance left along the path; 0 without a destination, +infinity while it is planned.
  float RemainingDistance() const;
  bool HasPath() const;
  bool PathPending() const;
  std::vector<Vec3> PathCorners() const;

  void SetSpeed(float metresPerSecond);
  void SetStoppingDistance(float metres);
  // A stopped agent brakes and stands but keeps its destination.
  void SetStopped(bool stopped);
  bool isStopped() const { return stopped_; }
  // Enabled and standing on a polygon of the mesh.
  bool IsOnMesh() const;
  // Jumps to the mesh point nearest p (and the object with it). False when none is near.
  bool Teleport(Vec3 p);

  // For the service: before a crowd update (code's moves and field changes go to the crowd),
  // after it (the object goes where the agent is, `elapsed` seconds after the last update),
  // and on the frames between (the object goes on along that motion for `ahead` seconds).
  void SyncBefore(NavCrowd& crowd);
  void SyncAfter(NavCrowd& crowd, float elapsed);
  void Glide(NavCrowd& crowd, float ahead);
  void Forget() { id_ = {}; }

 private:
  NavCrowd* Crowd() const;
  bool EnsureAgent();
  NavAgentParams Params() const;
  NavAgentId id_;
  NavAgentParams pushed_;  // what the crowd agent was last given
  Vec3 target_;            // the last destination asked for
  bool hasTarget_ = false;
  bool stopped_ = false;
  void Place(Vec3 p);
  void Turn(NavCrowd& crowd);
  Vec3 written_;  // the position this agent last gave its object
  bool hasWritten_ = false;
  Vec3 updatedAt_;  // where the crowd put the agent at its last update
  Vec3 motion_;     // m/s, how it moved over that update; zero after a jump
  bool hasUpdated_ = false;
};

}  // namespace sk
