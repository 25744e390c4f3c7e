// Detour side of NavMesh, shared by the files of this folder only: nothing outside
// platform/navigation includes it, so Recast and Detour headers stay out of game code.
#pragma once

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <memory>
#include <vector>

#include "platform/navigation/navmesh.h"

namespace sk {

namespace navdetail {

// Every polygon gets these. The default query filter rejects polygons whose flags are 0, which
// is what Recast leaves behind, so forgetting them gives empty paths.
constexpr unsigned short kPolyWalkable = 0x01;
constexpr unsigned char kAreaGround = 0;

// Search nodes for path queries; an 80 x 60 m arena has a few thousand polygons at most.
constexpr int kQueryNodes = 4096;
constexpr int kMaxPathPolys = 512;
constexpr int kMaxCorners = 256;

struct NavMeshDeleter {
  void operator()(dtNavMesh* m) const { dtFreeNavMesh(m); }
};
struct QueryDeleter {
  void operator()(dtNavMeshQuery* q) const { dtFreeNavMeshQuery(q); }
};

inline const float* F(const Vec3& v) { return &v.x; }
inline float* F(Vec3& v) { return &v.x; }
inline Vec3 V(const float* f) { return {f[0], f[1], f[2]}; }

}  // namespace navdetail

struct NavMesh::Impl {
  NavMeshSettings settings;
  std::vector<unsigned char> tile;  // Detour tile data; dtNavMesh points into it, declared first
  std::unique_ptr<dtNavMesh, navdetail::NavMeshDeleter> nav;
  // mutable state of searches; NavMesh's const queries share it
  std::unique_ptr<dtNavMeshQuery, navdetail::QueryDeleter> query;
  dtQueryFilter filter;
};

}  // namespace sk
