// Small helpers shared by the physics suites: event filtering and simple geometry.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/physics/physics.h"

namespace sk::phys::test {

constexpr float kDt = 0.02f;

inline std::vector<Event> EventsOf(const World& w, EventKind kind) {
  std::vector<Event> out;
  for (const Event& e : w.Events())
    if (e.kind == kind) out.push_back(e);
  return out;
}

// The kind of the one event this step between a and b (in either order), or none.
inline std::optional<EventKind> PairEvent(const World& w, ColliderId a, ColliderId b) {
  std::optional<EventKind> found;
  for (const Event& e : w.Events()) {
    if ((e.a == a && e.b == b) || (e.a == b && e.b == a)) {
      EXPECT_FALSE(found) << "two events for one pair in one step";
      found = e.kind;
    }
  }
  return found;
}

inline ColliderId StaticBox(World& w, Vec3 center, Vec3 half, int layer = 0, bool trigger = false) {
  ColliderDesc d = ColliderDesc::Box(half);
  d.pose.position = center;
  d.layer = layer;
  d.trigger = trigger;
  return w.CreateCollider(d);
}

// A flat square grid of triangles centred on the origin at height y, facing up.
inline ColliderDesc GridMesh(int cells, float size, float y = 0) {
  std::vector<Vec3> v;
  std::vector<uint32_t> idx;
  float step = size / cells, o = -size / 2;
  for (int j = 0; j <= cells; ++j)
    for (int i = 0; i <= cells; ++i) v.push_back({o + i * step, y, o + j * step});
  auto at = [&](int i, int j) { return static_cast<uint32_t>(j * (cells + 1) + i); };
  for (int j = 0; j < cells; ++j)
    for (int i = 0; i < cells; ++i) {
      idx.insert(idx.end(), {at(i, j), at(i, j + 1), at(i + 1, j)});
      idx.insert(idx.end(), {at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)});
    }
  return ColliderDesc::Mesh(std::move(v), std::move(idx));
}

}  // namespace sk::phys::test
