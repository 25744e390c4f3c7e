// Navigation costs at arena scale: building the mesh (fresh and from the cache) and one crowd
// step with the ten fighters of a match.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "platform/navigation/crowd.h"
#include "platform/navigation/navmesh.h"

namespace sk {
namespace {

// An 80 x 60 m arena: floor, outer walls, a middle wall with three gaps, forty cover crates,
// and two raised platforms with ramps.
NavGeometry ArenaGeometry() {
  NavGeometry g;
  g.AddBox({0, -0.25f, 0}, {40, 0.25f, 30});
  g.AddBox({0, 2, 30.25f}, {40.5f, 2, 0.25f});
  g.AddBox({0, 2, -30.25f}, {40.5f, 2, 0.25f});
  g.AddBox({40.25f, 2, 0}, {0.25f, 2, 30});
  g.AddBox({-40.25f, 2, 0}, {0.25f, 2, 30});
  // Middle wall at x = 0, gaps at z = -20, 0, 20 (3 m wide).
  for (float z0 : {-30.0f, -18.5f, 1.5f, 21.5f}) {
    const float z1 = z0 == -30.0f ? -21.5f : (z0 == 21.5f ? 30.0f : z0 + 17.0f);
    g.AddBox({0, 1.5f, (z0 + z1) / 2}, {0.3f, 1.5f, (z1 - z0) / 2});
  }
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> x(-36, 36), z(-26, 26), size(0.5f, 1.5f), yaw(0, 90);
  for (int i = 0; i < 40; ++i) {
    const float s = size(rng);
    float cx = x(rng);
    if (std::fabs(cx) < 3) cx += 6;
    g.AddBox({cx, s / 2 + 0.3f, z(rng)}, {s, s / 2 + 0.3f, s}, Quat::Euler(0, yaw(rng), 0));
  }
  for (float side : {-1.0f, 1.0f}) {
    g.AddBox({side * 25, 1, side * 15}, {5, 1, 4});  // platform, top at 2 m
    // Ramp up to it: 8 m long, rising 2 m (about 14 degrees).
    const float angle = std::atan2(2.0f, 8.0f) * kRad2Deg;
    g.AddBox({side * 25, 1, side * 15 - side * 8}, {1.5f, 0.1f, 4.2f}, Quat::Euler(-side * angle, 0, 0));
  }
  return g;
}

const NavGeometry& Arena() {
  static const NavGeometry g = ArenaGeometry();
  return g;
}

std::string TempCacheDir() {
  return (std::filesystem::temp_directory_path() / ("sk-nav-bench-" + std::to_string(::getpid()))).string();
}

void BM_BuildArena(benchmark::State& state) {
  NavMeshSettings s;
  s.cellSize = static_cast<float>(state.range(0)) / 100.0f;
  s.cellHeight = static_cast<float>(state.range(1)) / 100.0f;
  int polys = 0;
  for (auto _ : state) {
    auto r = NavMesh::Build(Arena(), s);
    if (!r.mesh) {
      state.SkipWithError(r.error.c_str());
      return;
    }
    polys = r.mesh->PolygonCount();
  }
  state.counters["polygons"] = polys;
}
// Arguments: cell size and cell height in centimetres; the defaults are 10 and 5.
BENCHMARK(BM_BuildArena)->Args({10, 5})->Args({20, 10})->Unit(benchmark::kMillisecond);

void BM_BuildArenaFromCache(benchmark::State& state) {
  const std::string dir = TempCacheDir();
  auto first = NavMesh::Build(Arena(), {}, dir);
  if (!first.mesh || !first.cacheNote.empty()) {
    state.SkipWithError((first.error + first.cacheNote).c_str());
    return;
  }
  for (auto _ : state) {
    auto r = NavMesh::Build(Arena(), {}, dir);
    if (!r.fromCache) {
      state.SkipWithError(r.cacheNote.c_str());
      break;
    }
    benchmark::DoNotOptimize(r.mesh);
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(first.cacheFile));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_BuildArenaFromCache)->Unit(benchmark::kMillisecond);

const NavMesh& ArenaMesh() {
  static auto built = NavMesh::Build(Arena());
  if (!built.mesh) {
    std::fprintf(stderr, "arena navmesh failed: %s\n", built.error.c_str());
    std::abort();
  }
  // The figures mean little if the ramps or gaps were lost: every corner must be reachable.
  for (Vec3 goal : {Vec3{35, 0, 25}, Vec3{-25, 2, -15}, Vec3{25, 2, 15}}) {
    if (built.mesh->FindPath({-35, 0, -25}, goal).status != NavPathStatus::kComplete) {
      std::fprintf(stderr, "arena navmesh does not connect (%g, %g, %g)\n", goal.x, goal.y, goal.z);
      std::abort();
    }
  }
  return *built.mesh;
}

void BM_FindPathAcrossArena(benchmark::State& state) {
  const NavMesh& m = ArenaMesh();
  for (auto _ : state) benchmark::DoNotOptimize(m.FindPath({-35, 0, -25}, {35, 0, 25}));
}
BENCHMARK(BM_FindPathAcrossArena)->Unit(benchmark::kMicrosecond);

// Ten fighters patrolling between random points: what one frame of a match costs.
void BM_CrowdUpdateTenAgents(benchmark::State& state) {
  const NavMesh& m = ArenaMesh();
  NavCrowd crowd(m);
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  const std::function<float()> uniform = [&] { return u(rng); };
  std::vector<NavAgentId> ids;
  for (int i = 0; i < 10; ++i) {
    NavAgentParams p;
    p.stoppingDistance = 2.0f;
    ids.push_back(crowd.Add(*m.RandomPointNear({-20, 0, 0}, 100, uniform), p));
    crowd.SetDestination(ids.back(), *m.RandomPointNear({-20, 0, 0}, 100, uniform));
  }
  // Warm up past the first path searches.
  for (int i = 0; i < 50; ++i) crowd.Update(0.02f);
  for (auto _ : state) {
    crowd.Update(0.02f);
    state.PauseTiming();
    for (NavAgentId id : ids) {
      if (crowd.HasArrived(id)) crowd.SetDestination(id, *m.RandomPointNear(crowd.Position(id), 100, uniform));
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CrowdUpdateTenAgents)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sk

BENCHMARK_MAIN();
