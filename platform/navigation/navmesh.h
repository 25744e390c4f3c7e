// Navigation mesh of one scene: built once from the scene's static walkable geometry, then
// queried by the bots' agents (crowd.h) and by game code that needs a point on the floor.
//
// All positions are world space, metres, Y up. Heights of points on the mesh sit up to one
// cell height (NavMeshSettings::cellHeight) above the real floor, because the mesh is made
// from voxels whose tops are rounded up.
//
// Not thread-safe: queries share one search state. Everything runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/math.h"

namespace sk {

// A world-space triangle soup: floors, ramps, walls and cover boxes of the scene's static
// colliders. The winding of the triangles does not matter unless
// NavMeshSettings::acceptDownwardFaces is switched off.
struct NavGeometry {
  std::vector<Vec3> vertices;
  std::vector<uint32_t> indices;  // three per triangle

  void AddTriangle(Vec3 a, Vec3 b, Vec3 c);
  // A planar quad with corners a, b, c, d in order around its edge.
  void AddQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d);
  // The six faces of a box, wound outwards.
  void AddBox(Vec3 center, Vec3 halfExtents, Quat rotation = Quat::Identity());
  void Append(const NavGeometry& other);
  size_t TriangleCount() const { return indices.size() / 3; }
};

struct NavMeshSettings {
  // The agent the mesh is carved for: the walkable area keeps agentRadius from every wall,
  // so crowd agents wider than this brush walls.
  float agentRadius = 0.4f;     // m
  float agentHeight = 1.8f;     // m, clearance needed under ceilings and overhangs
  float agentMaxClimb = 0.4f;   // m, highest step walked up or down
  float agentMaxSlope = 45.0f;  // degrees, steepest walkable ramp
  // Voxel size. Obstacles grow by up to one cell in the voxel grid, on top of the radius:
  // at 0.2 m a 1.2 m gap between two crates closes, at 0.1 m it stays open (0.2 m of room
  // for an agent's centre). An 80 x 60 m arena builds in about 0.3 s at 0.1 m, once: after
  // that it loads from the cache.
  float cellSize = 0.1f;     // m
  float cellHeight = 0.05f;  // m
  // Walkable islands smaller than this are dropped (tops of crates nobody can reach).
  float minIslandArea = 2.0f;  // m²
  // Scene meshes come from many sources and not all are wound with their normal up; a floor
  // wound the other way would otherwise vanish from the mesh.
  bool acceptDownwardFaces = true;
};

enum class NavPathStatus {
  kNone,      // start or end is not near the mesh, or nothing connects them
  kPartial,   // ends at the reachable point closest to the goal
  kComplete,  // ends at the goal (snapped onto the mesh)
};

struct NavPath {
  NavPathStatus status = NavPathStatus::kNone;
  // Straight-line corners from the (snapped) start to the (snapped) end, both included.
  std::vector<Vec3> corners;
  float Length() const;
};

struct NavRaycastHit {
  bool blocked = false;  // the ray met the mesh edge (a wall or a drop) before its end
  float fraction = 1;    // 0..1 along from -> to where the ray stopped
  Vec3 point;            // where the ray stopped, on the mesh surface
  Vec3 normal;           // normal of the edge that stopped it, horizontal; zero if not blocked
};

class NavMesh;

struct NavMeshBuildResult {
  std::unique_ptr<NavMesh> mesh;  // null when the build failed
  std::string error;              // why it failed, naming the bad value
  bool fromCache = false;         // loaded from the cache file instead of built
  std::string cacheFile;          // the cache file used, empty without a cache directory
  // Problems with the cache that did not stop the build: a file rejected (corrupt, foreign,
  // old version) and rebuilt, or a file that could not be written. Empty when all went well.
  std::string cacheNote;
};

class NavMesh {
 public:
  // Builds the mesh for `geometry`. With a cache directory, a file named after a hash of the
  // geometry and the settings is loaded when it is sound, and written (atomically) after a
  // build otherwise. A bad cache file never fails the build: it is reported in cacheNote and
  // replaced.
  static NavMeshBuildResult Build(const NavGeometry& geometry, const NavMeshSettings& settings = {},
                                  const std::string& cacheDirectory = {});

  ~NavMesh();
  NavMesh(const NavMesh&) = delete;
  NavMesh& operator=(const NavMesh&) = delete;

  // How far around a point the queries look for the mesh by default: generous vertically, so a
  // capsule centre or a point in mid-hop still finds the floor under it.
  static constexpr Vec3 kDefaultHalfExtents{1.0f, 2.0f, 1.0f};

  const NavMeshSettings& Settings() const;
  int PolygonCount() const;
  Vec3 BoundsMin() const;
  Vec3 BoundsMax() const;

  // Closest point of the mesh inside the box of `halfExtents` around p.
  std::optional<Vec3> NearestPoint(Vec3 p, Vec3 halfExtents = kDefaultHalfExtents) const;
  // True when p lies over a polygon (seen from above) and within maxHeightOffset of its surface.
  bool IsOnMesh(Vec3 p, float maxHeightOffset = 0.5f) const;
  NavPath FindPath(Vec3 from, Vec3 to) const;
  // Walks the surface from `from` towards `to` (height ignored) and stops at the first edge.
  // A start off the mesh gives blocked, fraction 0, point = from.
  NavRaycastHit Raycast(Vec3 from, Vec3 to) const;

  // `uniform` returns numbers from 0 to 1 (the seeded match generator); values outside are
  // clamped. The same sequence of numbers gives the same point.
  // Anywhere on the mesh, by area, including islands that cannot be walked to.
  std::optional<Vec3> RandomPoint(const std::function<float()>& uniform) const;
  // Within walking reach of `center` and roughly within `radius` of it.
  std::optional<Vec3> RandomPointNear(Vec3 center, float radius,
                                      const std::function<float()>& uniform) const;

  // Every polygon as its outline of world-space points, for top-down pictures.
  std::vector<std::vector<Vec3>> DebugPolygons() const;

  struct Impl;  // Detour objects; defined in navmesh_impl.h, which only this folder includes

 private:
  friend class NavCrowd;
  Impl& impl() const { return *impl_; }
  explicit NavMesh(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace sk
