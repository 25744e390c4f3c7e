// The small arena the navigation tests walk on: a 20 x 20 m floor, a wall across the middle
// (x = 0) with a 2 m gap at z = -1 .. 1, and a 1 m high box that nobody can climb.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>

#include "platform/navigation/navmesh.h"

namespace sk::navtest {

constexpr float kWallHalfThickness = 0.25f;
constexpr float kGapHalfWidth = 1.0f;
constexpr Vec3 kBoxCenter{5.0f, 0.5f, 5.0f};
constexpr float kBoxHalf = 1.5f;

inline NavGeometry FixtureGeometry() {
  NavGeometry g;
  g.AddBox({0, -0.1f, 0}, {10, 0.1f, 10});                                   // floor, top at y = 0
  g.AddBox({0, 1, -5.5f}, {kWallHalfThickness, 1, 4.5f});                    // wall, z -10 .. -1
  g.AddBox({0, 1, 5.5f}, {kWallHalfThickness, 1, 4.5f});                     // wall, z 1 .. 10
  g.AddBox(kBoxCenter, {kBoxHalf, 0.5f, kBoxHalf});                          // raised box
  return g;
}

// Built once for the whole test binary: every test only reads it.
inline const NavMesh& FixtureMesh() {
  static NavMeshBuildResult built = NavMesh::Build(FixtureGeometry());
  if (!built.mesh) {
    std::fprintf(stderr, "fixture navmesh failed: %s\n", built.error.c_str());
    std::abort();
  }
  return *built.mesh;
}

// Horizontal distance from p to the wall's solid footprint; 0 inside it.
inline float DistanceToWall(Vec3 p) {
  auto boxDist = [&](float zMin, float zMax) {
    const float dx = std::max(std::fabs(p.x) - kWallHalfThickness, 0.0f);
    const float dz = std::max({zMin - p.z, p.z - zMax, 0.0f});
    return std::sqrt(dx * dx + dz * dz);
  };
  return std::min(boxDist(-10.0f, -kGapHalfWidth), boxDist(kGapHalfWidth, 10.0f));
}

inline float Horizontal(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

}  // namespace sk::navtest
