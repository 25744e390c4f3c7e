// One physics step of a full arena: a static arena mesh of a few thousand triangles, ten walkers
// moved with Move (a horizontal and a gravity move each, as the fighters do), each with a hit
// volume trigger that follows it, a few static triggers on the floor, and fifty small fast
// projectiles (continuous dynamic spheres) that are removed when they hit something and fired
// anew, as the game creates and destroys shots.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/physics/physics.h"


namespace {

using namespace sk;
using namespace sk::phys;

constexpr float kDt = 0.02f;
constexpr int kWalkers = 10;
constexpr int kProjectiles = 50;
constexpr int kLayerFighter = 8, kLayerShot = 9, kLayerHitVolume = 10;

// A 60 m square floor in 1.5 m cells (3200 triangles) plus 60 closed blocks (720 triangles).
ColliderDesc ArenaMesh() {
  std::vector<Vec3> v;
  std::vector<uint32_t> idx;
  const int cells = 40;
  const float size = 60, step = size / cells, o = -size / 2;
  for (int j = 0; j <= cells; ++j)
    for (int i = 0; i <= cells; ++i)
      v.push_back({o + i * step, 0.05f * std::sin(i * 0.7f) * std::cos(j * 0.5f), o + j * step});
  auto at = [&](int i, int j) { return static_cast<uint32_t>(j * (cells + 1) + i); };
  for (int j = 0; j < cells; ++j)
    for (int i = 0; i < cells; ++i) {
      idx.insert(idx.end(), {at(i, j), at(i, j + 1), at(i + 1, j)});
      idx.insert(idx.end(), {at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)});
    }
  for (int b = 0; b < 60; ++b) {
    float cx = -25 + (b % 10) * 5.5f, cz = -25 + (b / 10) * 9.0f;
    float hx = 0.5f + (b % 3) * 0.5f, hz = 0.5f + (b % 4) * 0.4f, h = 1 + (b % 5) * 0.8f;
    uint32_t base = static_cast<uint32_t>(v.size());
    for (int k = 0; k < 8; ++k)
      v.push_back({cx + (k & 1 ? hx : -hx), k & 2 ? h : 0.0f, cz + (k & 4 ? hz : -hz)});
    const uint32_t faces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                                   {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    for (auto& f : faces) idx.insert(idx.end(), {base + f[0], base + f[1], base + f[2]});
  }
  return ColliderDesc::Mesh(std::move(v), std::move(idx));
}

struct Arena {
  World w;
  std::vector<CharacterId> walkers;
  std::vector<ColliderId> hitVolumes;
  struct Shot {
    BodyId body;
    ColliderId collider;
    int age = 0;
  };
  std::vector<Shot> shots;
  uint32_t rng = 12345;
  int frame = 0;
  int triangles = 0;

  float Rand() {  // deterministic, cheap
    rng = rng * 1664525u + 1013904223u;
    return static_cast<float>(rng >> 8) / 16777216.0f;
  }

  Arena() {
    ColliderDesc mesh = ArenaMesh();
    triangles = static_cast<int>(mesh.indices.size() / 3);
    w.CreateCollider(mesh);
    w.SetLayersCollide(kLayerShot, kLayerShot, false);  // shots pass through each other
    // Hit volumes care about shots, pickups and bases, not the scenery they walk through.
    w.SetLayersCollide(kLayerHitVolume, 0, false);
    for (int i = 0; i < 4; ++i) {  // bases and pickups
      ColliderDesc t = ColliderDesc::Box({3, 1.5f, 3});
      t.trigger = true;
      t.pose.position = {-20.0f + 13 * i, 1.5f, 2};
      w.CreateCollider(t);
    }
    for (int i = 0; i < kWalkers; ++i) {
      CharacterDesc d;
      d.radius = 0.4f;
      d.height = 1.8f;
      d.center = {0, 0.9f, 0};
      d.layer = kLayerFighter;
      d.position = {-18.0f + 4 * i, 0.3f, -2.0f + (i % 3)};
      walkers.push_back(w.CreateCharacter(d));
      ColliderDesc hv = ColliderDesc::Capsule(0.5f, 2.0f);
      hv.trigger = true;
      hv.layer = kLayerHitVolume;
      hv.center = {0, 1, 0};
      hv.pose.position = d.position;
      hitVolumes.push_back(w.CreateCollider(hv));
    }
    for (int i = 0; i < kProjectiles; ++i) shots.push_back(Fire(i));
    for (int i = 0; i < 50; ++i) Frame();  // settle, fill the caches
  }

  Shot Fire(int i) {
    CharacterId from = walkers[i % kWalkers];
    Vec3 p = w.CharacterPosition(from) + Vec3{0, 1.4f, 0};
    float a = Rand() * 2 * kPi;
    Vec3 dir{std::cos(a), (Rand() - 0.5f) * 0.1f, std::sin(a)};
    BodyDesc bd;
    bd.pose.position = p + dir * 0.8f;
    bd.useGravity = false;
    bd.continuous = true;
    bd.mass = 0.1f;
    bd.linearVelocity = dir * 40.0f;
    BodyId b = w.CreateBody(bd);
    ColliderDesc cd = ColliderDesc::Sphere(0.1f);
    cd.body = b;
    cd.layer = kLayerShot;
    return Shot{b, w.CreateCollider(cd), 0};
  }

  void Frame() {
    ++frame;
    for (int i = 0; i < kWalkers; ++i) {
      float a = frame * 0.03f + i;
      w.Move(walkers[i], {std::cos(a) * 0.12f, 0, std::sin(a) * 0.12f});
      w.Move(walkers[i], {0, -0.04f, 0});
      w.SetColliderPose(hitVolumes[i], {w.CharacterPosition(walkers[i]), {}});
    }
    w.Step(kDt);
    for (size_t i = 0; i < shots.size(); ++i) {
      Shot& s = shots[i];
      bool spent = ++s.age > 60;
      for (const Event& e : w.Events())
        if (e.kind == EventKind::CollisionEnter && (e.a == s.collider || e.b == s.collider))
          spent = true;
      if (spent) {
        w.RemoveCollider(s.collider);
        w.RemoveBody(s.body);
        s = Fire(static_cast<int>(i));
      }
    }
  }
};

void BM_ArenaStep(benchmark::State& state) {
  Arena arena;
  int events = 0;
  for (auto _ : state) {
    arena.Frame();
    events += static_cast<int>(arena.w.Events().size());
  }
  state.counters["triangles"] = arena.triangles;
  state.counters["events/step"] =
      benchmark::Counter(events, benchmark::Counter::kAvgIterations);
  state.counters["narrowphase/step"] = arena.w.Stats().narrowphaseTests;
}
BENCHMARK(BM_ArenaStep)->Unit(benchmark::kMicrosecond);

// The walkers alone: twenty Move calls.
void BM_ArenaWalkers(benchmark::State& state) {
  Arena arena;
  int frame = 0;
  for (auto _ : state) {
    ++frame;
    for (int i = 0; i < kWalkers; ++i) {
      float a = frame * 0.03f + i;
      arena.w.Move(arena.walkers[i], {std::cos(a) * 0.12f, 0, std::sin(a) * 0.12f});
      arena.w.Move(arena.walkers[i], {0, -0.04f, 0});
    }
  }
}
BENCHMARK(BM_ArenaWalkers)->Unit(benchmark::kMicrosecond);

// What the game asks of the world between steps: the camera line, a ground test per walker and
// one bot view scan.
void BM_ArenaQueries(benchmark::State& state) {
  Arena arena;
  QueryFilter ground{LayerBit(0)};
  for (auto _ : state) {
    for (int i = 0; i < kWalkers; ++i) {
      Vec3 feet = arena.w.CharacterPosition(arena.walkers[i]);
      benchmark::DoNotOptimize(arena.w.CheckSphere(feet, 0.4f, ground));
    }
    benchmark::DoNotOptimize(arena.w.Linecast({0, 8, -12}, {0, 2, 0}, ground));
    benchmark::DoNotOptimize(arena.w.OverlapSphere({0, 1, 0}, 20, {LayerBit(kLayerFighter)}));
  }
}
BENCHMARK(BM_ArenaQueries)->Unit(benchmark::kMicrosecond);

}  // namespace
