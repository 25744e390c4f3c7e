// Where a moving convex shape first touches a resting one, for the shapes a character capsule
// meets most: spheres, capsules and boxes. Each is its core (a point, a segment or a box) grown
// by a radius, which is also how Bullet collides them: a box is its core grown by its collision
// margin, rounded at the edges. Only the physics .cpp files and their tests include this.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/core/math.h"

namespace sk::phys::detail {

struct Core {
  enum Kind : uint8_t { Point, Segment, Box };
  Kind kind = Point;
  Vec3 centre;
  // Segment: axis[0] runs from the centre to one end. Box: the three half-extent vectors.
  Vec3 axis[3];
  float radius = 0;

  static Core MakePoint(Vec3 c, float r) { return {Point, c, {}, r}; }
  static Core MakeSegment(Vec3 c, Vec3 halfAxis, float r) { return {Segment, c, {halfAxis, {}, {}}, r}; }
  static Core MakeBox(Vec3 c, Vec3 x, Vec3 y, Vec3 z, float r) { return {Box, c, {x, y, z}, r}; }
};

struct CastResult {
  enum Status : uint8_t {
    Miss,    // the motion never brings them closer than their radii
    Hit,     // first touch at `fraction` of the motion
    Unsure,  // the cores overlap at the start, or no answer within the iteration budget
  };
  Status status = Miss;
  float fraction = 1;
  Vec3 normal;  // unit, from the target towards the mover at the touch
  Vec3 point;   // on the target's surface
};

// `mover` moves by `motion` without turning. A start already touching counts as a hit at 0 only
// when the motion goes into the target; a motion leaving or grazing it is a miss.
CastResult CastCores(const Core& mover, Vec3 motion, const Core& target);

struct ClosestResult {
  enum Status : uint8_t {
    Apart,    // further apart than the gap asked about
    Near,     // within it: the fields below hold
    Inside,   // the cores overlap (a penetration deeper than the radii)
    Unsure,   // no answer within the iteration budget
  };
  Status status = Apart;
  float distance = 0;  // between the shapes' surfaces, negative when they overlap
  Vec3 normal;         // unit, from b towards a
  Vec3 onB;            // b's closest surface point
};

// The closest points of two shapes no further apart than `maxGap`.
ClosestResult ClosestPoints(const Core& a, const Core& b, float maxGap);

// Whether the two shapes overlap: their cores closer than the sum of the radii. Empty when no
// answer came within the iteration budget.
std::optional<bool> CoresOverlap(const Core& a, const Core& b);

// Whether the two shapes are apart by more than `gap` (their cores further apart than the two
// radii plus the gap). False also when unsure, so a caller can fall back to a full test.
bool CoresApart(const Core& a, const Core& b, float gap);

struct RayResult {
  bool hit = false;
  float fraction = 1;  // of the ray, where it meets the surface
  Vec3 normal;         // unit, the surface's outward normal there
};

// Where the ray from `from` to `from + delta` first meets the shape, in closed form. A ray starting
// inside the shape, off its core, hits it at once when it heads inwards and not at all when it
// heads out; one starting inside the core does not hit it. Empty for a shape it cannot answer
// (a flat box).
std::optional<RayResult> RayCore(const Core& target, Vec3 from, Vec3 delta);

}  // namespace sk::phys::detail
