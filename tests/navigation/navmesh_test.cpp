/*
 * Checks path finding, point and ray queries, random sampling, polygon coverage and building of
 * the navigation mesh. The path, query and coverage tests read the arena mesh from FixtureMesh()
 * and compare answers with the fixture's wall, gap and box dimensions. Tolerances allow for voxel
 * rounding, so results are mostly bounded rather than matched exactly. The build tests call
 * NavMesh::Build themselves and look at either the resulting mesh or the error text.
 */
#include "platform/navigation/navmesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "tests/navigation/arena_fixture.h"

namespace sk {
namespace {

using navtest::FixtureGeometry;
using navtest::FixtureMesh;
using navtest::Horizontal;

TEST(NavMeshPath, CrossesTheWallThroughTheGap) {
  const Vec3 from{-5, 0, 6}, to{5, 0, -6};
  const NavPath path = FixtureMesh().FindPath(from, to);
  ASSERT_EQ(path.status, NavPathStatus::kComplete);
  ASSERT_GE(path.corners.size(), 3u);  // it has to bend at the gap
  EXPECT_LT(Horizontal(path.corners.front(), from), 0.05f);
  EXPECT_LT(Horizontal(path.corners.back(), to), 0.05f);
  int crossings = 0;
  for (size_t i = 1; i < path.corners.size(); ++i) {
    const Vec3 a = path.corners[i - 1], b = path.corners[i];
    // A corner exactly on x = 0 counts as the positive side, so x values of -1, 0, 1 give one
    // crossing, not two. Differing sides also guarantee that b.x - a.x below is not zero.
    if ((a.x < 0) == (b.x < 0)) continue;
    ++crossings;
    // Interpolates the segment to x = 0: from (x -1, z 0.5) to (x 1, z -0.5) it gives 0.5 - 1 * 1
    // / 2 = 0, the middle of the gap.
    const float zAtWall = a.z + (b.z - a.z) * (0 - a.x) / (b.x - a.x);
    EXPECT_GT(zAtWall, -navtest::kGapHalfWidth);
    EXPECT_LT(zAtWall, navtest::kGapHalfWidth);
  }
  EXPECT_EQ(crossings, 1);
  // The straight line is sqrt(10² + 12²), about 15.6, so the path must be longer than that but
  // under about 18.6, which rules out a needless detour.
  EXPECT_GT(path.Length(), Horizontal(from, to));
  EXPECT_LT(path.Length(), Horizontal(from, to) + 3.0f);
}

TEST(NavMeshPath, UnclimbableBoxTopGivesAPartialPathToItsFoot) {
  const NavPath path = FixtureMesh().FindPath({8, 0, -5}, {5, 1, 5});
  ASSERT_EQ(path.status, NavPathStatus::kPartial);
  const Vec3 end = path.corners.back();
  EXPECT_LT(end.y, 0.3f);  // still on the floor
  // Somewhere along the foot of the box: at most the corner of its walkable margin.
  const float margin = navtest::kBoxHalf + FixtureMesh().Settings().agentRadius + FixtureMesh().Settings().cellSize;
  // The margin is half the side of a square around the box, and the corner of that square is
  // sqrt(2) times as far from its centre.
  EXPECT_LT(Horizontal(end, navtest::kBoxCenter), margin * std::sqrt(2.0f) + 0.05f);
}

TEST(NavMeshPath, NoPathFromOffTheMesh) {
  EXPECT_EQ(FixtureMesh().FindPath({50, 0, 50}, {-5, 0, 0}).status, NavPathStatus::kNone);
  EXPECT_TRUE(FixtureMesh().FindPath({-5, 0, 0}, {50, 0, 50}).corners.empty());
}

TEST(NavMeshQueries, OnMeshTest) {
  // The cases bracket the default vertical tolerance: 0.3 above the floor is accepted, while the
  // point inside the box, about 0.9 below its top, is not. That point is also only 0.1 above floor
  // level, so it fails only if no walkable floor is left under the box.
  struct Case {
    const char* what;
    Vec3 p;
    bool onMesh;
  } cases[] = {
      {"open floor", {-5, 0, 0}, true},
      {"a little above the floor", {-5, 0.3f, 0}, true},
      {"in the gap", {0, 0, 0}, true},
      {"on the raised box", {5, 1, 5}, true},
      {"inside the wall", {0, 0, 5}, false},
      {"touching the wall, closer than the agent radius", {0.45f, 0, 5}, false},
      {"outside the arena", {15, 0, 0}, false},
      {"high above the floor", {-5, 3, 0}, false},
      {"under the floor", {-5, -1.5f, 0}, false},
      {"inside the raised box, below its top", {5, 0.1f, 5}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(FixtureMesh().IsOnMesh(c.p), c.onMesh) << c.what;
}

TEST(NavMeshQueries, NearestPoint) {
  const NavMesh& m = FixtureMesh();
  const auto floor = m.NearestPoint({-5, 1.5f, 0});
  ASSERT_TRUE(floor);
  EXPECT_NEAR(floor->y, 0.0f, m.Settings().cellHeight + 0.05f);
  EXPECT_LT(Horizontal(*floor, {-5, 0, 0}), 0.01f);

  const auto besideWall = m.NearestPoint({0, 0, 5});
  ASSERT_TRUE(besideWall);
  // The query starts midway through the wall, so either side is an equally good answer and only
  // the distance from x = 0 is checked.
  EXPECT_GE(std::fabs(besideWall->x), navtest::kWallHalfThickness + 0.3f);

  EXPECT_FALSE(m.NearestPoint({50, 0, 0}));
  EXPECT_TRUE(m.NearestPoint({12, 0, 0}, {3, 1, 3}));  // a wider box reaches the edge
}

TEST(NavMeshQueries, Raycast) {
  const NavMesh& m = FixtureMesh();
  const NavRaycastHit wall = m.Raycast({-5, 0, 5}, {5, 0, 5});
  EXPECT_TRUE(wall.blocked);
  // Voxels grow obstacles by up to a cell, so the edge lies between one and two radii of cells.
  EXPECT_LE(wall.point.x, -(navtest::kWallHalfThickness + m.Settings().agentRadius) + 0.02f);
  EXPECT_GE(wall.point.x, -(navtest::kWallHalfThickness + m.Settings().agentRadius + m.Settings().cellSize) - 0.02f);
  EXPECT_NEAR(wall.normal.x, -1.0f, 0.05f);
  // The ray is 10 long and starts at x = -5, so a hit at x = -1 would be fraction 0.4.
  EXPECT_NEAR(wall.fraction, (wall.point.x + 5) / 10, 0.01f);

  const NavRaycastHit gap = m.Raycast({-5, 0, 0}, {5, 0, 0});
  EXPECT_FALSE(gap.blocked);
  EXPECT_EQ(gap.fraction, 1.0f);
  EXPECT_LT(Horizontal(gap.point, {5, 0, 0}), 0.01f);

  // A ray that starts off the mesh counts as blocked at fraction 0, so it cannot be mistaken for a
  // clear line.
  const NavRaycastHit offMesh = m.Raycast({50, 0, 0}, {-5, 0, 0});
  EXPECT_TRUE(offMesh.blocked);
  EXPECT_EQ(offMesh.fraction, 0.0f);
}

TEST(NavMeshQueries, RandomPointsAreReproducibleAndOnTheMesh) {
  const NavMesh& m = FixtureMesh();
  // Gives the points for a seed, or an empty list as soon as one draw fails. The size checks below
  // must therefore come before the comparisons, since two empty lists would compare equal.
  auto draw = [&](unsigned seed, bool near) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::function<float()> source = [&] { return u(rng); };
    std::vector<Vec3> pts;
    for (int i = 0; i < 100; ++i) {
      // A radius of 100 exceeds the whole arena, so only reachability limits where these points
      // fall.
      const auto p = near ? m.RandomPointNear({-5, 0, 0}, 100.0f, source) : m.RandomPoint(source);
      if (!p) return std::vector<Vec3>{};
      pts.push_back(*p);
    }
    return pts;
  };
  const auto a = draw(7, false);
  ASSERT_EQ(a.size(), 100u);
  EXPECT_EQ(a, draw(7, false));
  EXPECT_NE(a, draw(8, false));
  for (const Vec3& p : a) EXPECT_TRUE(m.IsOnMesh(p, 0.05f)) << p.x << " " << p.y << " " << p.z;

  // Points within reach never land on the box top, which cannot be walked to.
  const auto reach = draw(7, true);
  ASSERT_EQ(reach.size(), 100u);
  for (const Vec3& p : reach) EXPECT_LT(p.y, 0.5f);

  // Both ends of the generator's range, and nonsense, are accepted.
  for (float edge : {0.0f, 1.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
    const auto p = m.RandomPoint([edge] { return edge; });
    ASSERT_TRUE(p) << edge;
    EXPECT_TRUE(m.IsOnMesh(*p, 0.05f)) << edge;
  }
}

// Shoelace formula on the x and z coordinates; heights are ignored and fabs makes the winding
// irrelevant. A 2 by 2 square sums to 8 or -8 and gives 4.
float PolygonArea(const std::vector<Vec3>& poly) {
  float a = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    const Vec3 p = poly[i], q = poly[(i + 1) % poly.size()];
    a += p.x * q.z - q.x * p.z;
  }
  return std::fabs(a) * 0.5f;
}

// Overlapping polygons would add to the summed area and holes would take from it, so the two
// bounds at the end catch both.
TEST(NavMeshDebug, PolygonsCoverTheErodedFloor) {
  const NavMesh& m = FixtureMesh();
  const auto polys = m.DebugPolygons();
  ASSERT_EQ(static_cast<int>(polys.size()), m.PolygonCount());
  float area = 0;
  for (const auto& poly : polys) {
    ASSERT_GE(poly.size(), 3u);
    for (const Vec3& p : poly) {
      EXPECT_GE(p.x, m.BoundsMin().x - 1e-3f);
      EXPECT_LE(p.x, m.BoundsMax().x + 1e-3f);
      EXPECT_GE(navtest::DistanceToWall(p), 0.3f);  // kept an agent radius off the wall
    }
    area += PolygonArea(poly);
  }
  // Floor less a margin at the edges, the wall band, the box with its margin; plus the box
  // top less its margin. The margin is the agent radius, plus up to one cell by which voxels
  // grow obstacles.
  auto expectedArea = [](float margin) {
    const float side = 20 - 2 * margin;
    // The band's length stays at 20 - 2 * kGapHalfWidth for any margin: what the margin takes off
    // at the outer ends it adds again at the gap. Only the band's thickness grows.
    const float wallBand =
        2 * (navtest::kWallHalfThickness + margin) * (side - 2 * (navtest::kGapHalfWidth - margin));
    const float boxFoot = std::pow(2 * (navtest::kBoxHalf + margin), 2.0f);
    const float boxTop = std::pow(2 * (navtest::kBoxHalf - margin), 2.0f);
    return side * side - wallBand - boxFoot + boxTop;
  };
  const float r = m.Settings().agentRadius, cs = m.Settings().cellSize;
  // A larger margin leaves less area, so the bare agent radius gives the upper bound and the
  // radius plus a cell the lower one, each with 1% slack.
  EXPECT_LE(area, expectedArea(r) * 1.01f);
  EXPECT_GE(area, expectedArea(r + cs) * 0.99f);
}

TEST(NavMeshBuild, SameInputGivesTheSameMesh) {
  const auto again = NavMesh::Build(FixtureGeometry());
  ASSERT_TRUE(again.mesh) << again.error;
  // Comparing the nested lists makes the order of polygons and vertices count, not just the area
  // covered.
  EXPECT_EQ(again.mesh->DebugPolygons(), FixtureMesh().DebugPolygons());
}

TEST(NavMeshBuild, EitherWindingMakesAFloor) {
  NavGeometry up, down;
  // The first three corners give edges (0, 0, 10) and (10, 0, 10), whose cross product points to
  // +y; the second quad runs the other way round and points to -y.
  up.AddQuad({-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}, {5, 0, -5});
  down.AddQuad({-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5});
  for (const NavGeometry* g : {&up, &down}) {
    const auto r = NavMesh::Build(*g);
    ASSERT_TRUE(r.mesh) << r.error;
    EXPECT_TRUE(r.mesh->IsOnMesh({0, 0, 0}));
  }
  NavMeshSettings strict;
  strict.acceptDownwardFaces = false;
  EXPECT_TRUE(NavMesh::Build(up, strict).mesh);
  const auto r = NavMesh::Build(down, strict);
  EXPECT_FALSE(r.mesh);
  EXPECT_NE(r.error.find("no walkable surface"), std::string::npos) << r.error;
}

// The error must identify the offending value or condition, so the expected text includes details
// such as the vertex number. It is searched for as a substring, leaving the surrounding wording
// free.
TEST(NavMeshBuild, BadInputIsRejectedByName) {
  const NavGeometry empty;
  NavGeometry floor;
  floor.AddQuad({-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}, {5, 0, -5});
  NavGeometry wallsOnly;
  wallsOnly.AddQuad({0, 0, 0}, {0, 2, 0}, {0, 2, 5}, {0, 0, 5});
  NavGeometry ragged = floor;
  // Whole triangles less one index can never be a multiple of 3.
  ragged.indices.pop_back();
  NavGeometry outOfRange = floor;
  outOfRange.indices[4] = 99;
  NavGeometry nan = floor;
  nan.vertices[2].y = std::numeric_limits<float>::quiet_NaN();
  NavGeometry huge;
  huge.AddQuad({-5000, 0, -5000}, {-5000, 0, 5000}, {5000, 0, 5000}, {5000, 0, -5000});
  NavMeshSettings zeroCell;
  zeroCell.cellSize = 0;
  NavMeshSettings steep;
  steep.agentMaxSlope = 90;

  struct Case {
    const char* what;
    // Held by reference, so the geometries above must outlive the table; settings are held by
    // value so that {} can stand for the defaults.
    const NavGeometry& g;
    NavMeshSettings s;
    const char* message;
  } cases[] = {
      {"no triangles", empty, {}, "no triangles"},
      {"index count", ragged, {}, "not a multiple of 3"},
      {"index out of range", outOfRange, {}, "uses vertex 99"},
      {"NaN vertex", nan, {}, "vertex 2 is not finite"},
      {"only walls", wallsOnly, {}, "no walkable surface"},
      {"zero cell size", floor, zeroCell, "cellSize = 0"},
      {"slope 90", floor, steep, "agentMaxSlope = 90"},
      {"too big", huge, {}, "too many cells"},
  };
  for (const Case& c : cases) {
    const auto r = NavMesh::Build(c.g, c.s);
    EXPECT_FALSE(r.mesh) << c.what;
    EXPECT_NE(r.error.find(c.message), std::string::npos) << c.what << ": " << r.error;
  }
}

}  // namespace
}  // namespace sk
