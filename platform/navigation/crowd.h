// Agents walking on a NavMesh: paths, steering, and avoidance of each other and of walls.
//
// One NavCrowd per scene, advanced by Update(dt) once per frame. The mesh must outlive it.
// An agent is addressed by a NavAgentId; an id whose agent was removed is stale, and every
// call with it does nothing (getters return zero / false).
//
// Arrival: an agent with a destination brakes (within its acceleration) so as to stand still
// once the distance left along its path is its stopping distance, and HasArrived() turns true
// when it is within that distance (plus 5 cm). It keeps its destination and path while it
// stands; if the destination moves away or it is pushed away by more than 25 cm, it walks on.
// Positions are on the mesh surface: up to one mesh cell height above the real floor.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/math.h"

namespace sk {

class NavMesh;

struct NavAgentId {
  uint32_t slot = UINT32_MAX;
  uint32_t generation = 0;
  explicit operator bool() const { return slot != UINT32_MAX; }
  bool operator==(const NavAgentId&) const = default;
};

struct NavAgentParams {
  float radius = 0.4f;            // m; keep at or under the mesh's agentRadius to clear walls
  float height = 1.8f;            // m
  float speed = 3.5f;             // m/s, top speed
  float acceleration = 8.0f;      // m/s², also the braking rate
  float stoppingDistance = 0.0f;  // m, along the path
};

struct NavCrowdSettings {
  int maxAgents = 32;           // agents that exist at once, enabled or not
  float maxAgentRadius = 0.6f;  // m, the widest agent; sizes the neighbour grid
  // How far from the mesh an agent's position or a destination may be and still be placed
  // on it (box half-size).
  Vec3 placementHalfExtents{1.0f, 2.0f, 1.0f};
};

class NavCrowd {
 public:
  // Throws std::invalid_argument for settings out of range.
  explicit NavCrowd(const NavMesh& mesh, const NavCrowdSettings& settings = {});
  ~NavCrowd();
  NavCrowd(const NavCrowd&) = delete;
  NavCrowd& operator=(const NavCrowd&) = delete;

  // An enabled agent at `position`, snapped onto the mesh when it is within the placement
  // box; otherwise it stands where it is, not on the mesh, until teleported or moved onto it.
  // Returns a false id when maxAgents exist already or radius/height are not positive.
  NavAgentId Add(Vec3 position, const NavAgentParams& params = {});
  void Remove(NavAgentId id);
  bool Contains(NavAgentId id) const;
  int AgentCount() const;

  // Starts walking to the mesh point nearest `target`. False (and nothing changes) when the
  // agent is disabled or off the mesh, or no mesh is near the target.
  bool SetDestination(NavAgentId id, Vec3 target);
  void ClearDestination(NavAgentId id);
  bool HasDestination(NavAgentId id) const;
  // Where the agent is going, on the mesh: once the path is known and does not reach the
  // target, the end of that path. Without a destination, the agent's own position.
  Vec3 Destination(NavAgentId id) const;

  // A stopped agent brakes and stands but keeps its destination; clearing the flag walks on.
  void SetStopped(NavAgentId id, bool stopped);
  bool IsStopped(NavAgentId id) const;
  void SetSpeed(NavAgentId id, float metresPerSecond);
  float Speed(NavAgentId id) const;
  void SetAcceleration(NavAgentId id, float metresPerSecondSquared);
  void SetStoppingDistance(NavAgentId id, float metres);
  float StoppingDistance(NavAgentId id) const;

  // A disabled agent leaves the crowd: it does not move, others walk through its place, and
  // it loses its destination. Enabling puts it back at its current position (moved there by
  // SetPosition or Teleport meanwhile, if at all), with no destination and not stopped; speed,
  // acceleration and stopping distance are kept.
  void SetEnabled(NavAgentId id, bool enabled);
  bool IsEnabled(NavAgentId id) const;

  // Teleports onto the mesh point nearest `position` (respawn), keeping destination and
  // stopped flag. False, and nothing changes, when no mesh is within the placement box.
  bool Teleport(NavAgentId id, Vec3 position);
  // The owner moved the agent (its body was pushed). A short move slides along the mesh from
  // the current place, stopping at walls, and keeps the path; a long one (over 1.5 m, or a
  // change of floor) is placed like Teleport, or off the mesh if none is near.
  void SetPosition(NavAgentId id, Vec3 position);

  Vec3 Position(NavAgentId id) const;
  Vec3 Velocity(NavAgentId id) const;         // m/s, horizontal
  Vec3 DesiredVelocity(NavAgentId id) const;  // along the path, before avoidance
  // Distance left along the path to Destination(); 0 without a destination, +infinity while
  // the path is still being searched.
  float RemainingDistance(NavAgentId id) const;
  bool HasPath(NavAgentId id) const;      // a path to the destination is known
  bool IsSearchingPath(NavAgentId id) const;  // a destination was set and its path is being searched
  bool HasArrived(NavAgentId id) const;   // has a path and stands within stopping distance
  bool IsOnMesh(NavAgentId id) const;     // enabled and placed on a polygon
  // Straight-line corners from the agent to its destination, for debug pictures.
  std::vector<Vec3> PathCorners(NavAgentId id) const;

  // An agent walking alone may rest through an update and be advanced by two at the next:
  // the game time the crowd owes it now (zero when it was advanced by the last update), and
  // the time the last Update advanced it by (what it owed included).
  float Unadvanced(NavAgentId id) const;
  float LastAdvance(NavAgentId id) const;

  // Advances every enabled agent. Long frames are split into steps of at most 0.1 s, so a
  // hitch does not let agents tunnel through each other. dt <= 0 does nothing.
  void Update(float dt);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sk
