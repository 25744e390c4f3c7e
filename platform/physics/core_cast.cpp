// A ray cast against the Minkowski difference of two cores (van den Bergen's GJK ray cast), with
// the two radii kept out of the support mappings: the ray stops where it comes within the sum of
// the radii of the difference. The cores are points, segments and boxes, so the difference is a
// polytope and GJK ends on exact support points, which gives exact normals and contact points
// where an iteration on distances alone would stop a millimetre early with a blurred normal.
// Worked in double: the differences of arena coordinates lose nothing, and the simplex tests
// stay sound for nearly flat triangles.
#include "platform/physics/core_cast.h"

#include <cmath>
#include <utility>

namespace sk::phys::detail {

namespace {

struct D3 {
  double x = 0, y = 0, z = 0;
  D3 operator+(const D3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  D3 operator-(const D3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  D3 operator-() const { return {-x, -y, -z}; }
  D3 operator*(double s) const { return {x * s, y * s, z * s}; }
  bool operator==(const D3&) const = default;
};
double Dot(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Cross(const D3& a, const D3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
D3 ToD(Vec3 v) { return {v.x, v.y, v.z}; }
Vec3 ToF(const D3& v) { return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)}; }

struct CoreD {
  Core::Kind kind;
  D3 centre;
  D3 axis[3];
  explicit CoreD(const Core& c) : kind(c.kind), centre(ToD(c.centre)) {
    for (int i = 0; i < 3; ++i) axis[i] = ToD(c.axis[i]);
  }
  // The core's point closest to p.
  D3 Closest(const D3& p) const {
    switch (kind) {
      case Core::Point:
        return centre;
      case Core::Segment: {
        const double aa = Dot(axis[0], axis[0]);
        double t = aa > 0 ? Dot(p - centre, axis[0]) / aa : 0;
        t = t < -1 ? -1 : (t > 1 ? 1 : t);
        return centre + axis[0] * t;
      }
      case Core::Box: {
        D3 q = centre;
        for (const D3& a : axis) {
          const double aa = Dot(a, a);
          double t = aa > 0 ? Dot(p - centre, a) / aa : 0;
          t = t < -1 ? -1 : (t > 1 ? 1 : t);
          q = q + a * t;
        }
        return q;
      }
    }
    return centre;
  }
  D3 Support(const D3& d) const {
    switch (kind) {
      case Core::Point:
        return centre;
      case Core::Segment:
        return Dot(d, axis[0]) >= 0 ? centre + axis[0] : centre - axis[0];
      case Core::Box: {
        D3 p = centre;
        for (const D3& a : axis) p = Dot(d, a) >= 0 ? p + a : p - a;
        return p;
      }
    }
    return centre;
  }
};

// A point of the difference (target minus mover) and the two points it came from.
struct Vertex {
  D3 p, onMover, onTarget;
};

struct Simplex {
  Vertex v[4];
  double weight[4] = {1, 0, 0, 0};
  int n = 0;
};

// The closest point to the origin of the triangle a, b, c, as weights of its corners.
void TriangleWeights(const D3& a, const D3& b, const D3& c, double w[3]) {
  const D3 ab = b - a, ac = c - a;
  const double d1 = Dot(ab, -a), d2 = Dot(ac, -a);
  w[0] = w[1] = w[2] = 0;
  if (d1 <= 0 && d2 <= 0) {
    w[0] = 1;
    return;
  }
  const double d3 = Dot(ab, -b), d4 = Dot(ac, -b);
  if (d3 >= 0 && d4 <= d3) {
    w[1] = 1;
    return;
  }
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) {
    double t = d1 / (d1 - d3);
    w[0] = 1 - t, w[1] = t;
    return;
  }
  const double d5 = Dot(ab, -c), d6 = Dot(ac, -c);
  if (d6 >= 0 && d5 <= d6) {
    w[2] = 1;
    return;
  }
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) {
    double t = d2 / (d2 - d6);
    w[0] = 1 - t, w[2] = t;
    return;
  }
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
    double t = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    w[1] = 1 - t, w[2] = t;
    return;
  }
  const double sum = va + vb + vc;
  if (!(sum > 0)) {  // flat to rounding: the best of the three edges
    double best = INFINITY;
    const D3* pts[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
      const D3& p = *pts[i];
      const D3& q = *pts[(i + 1) % 3];
      D3 e = q - p;
      double ee = Dot(e, e);
      double t = ee > 0 ? std::fmin(1.0, std::fmax(0.0, -Dot(p, e) / ee)) : 0;
      D3 z = p + e * t;
      double d = Dot(z, z);
      if (d < best) {
        best = d;
        w[0] = w[1] = w[2] = 0;
        w[i] = 1 - t;
        w[(i + 1) % 3] = t;
      }
    }
    return;
  }
  w[1] = vb / sum;
  w[2] = vc / sum;
  w[0] = 1 - w[1] - w[2];
}

// Replaces the simplex by the smallest part of it that holds its closest point to x, with the
// weights of that point, and returns the point minus x. False when x lies inside it.
bool Reduce(Simplex& s, const D3& x, D3& closest) {
  D3 y[4];
  for (int i = 0; i < s.n; ++i) y[i] = s.v[i].p - x;
  double w[4] = {0, 0, 0, 0};
  switch (s.n) {
    case 1:
      w[0] = 1;
      break;
    case 2: {
      D3 e = y[1] - y[0];
      double ee = Dot(e, e);
      double t = ee > 0 ? -Dot(y[0], e) / ee : 0;
      if (t <= 0) w[0] = 1;
      else if (t >= 1) w[1] = 1;
      else w[0] = 1 - t, w[1] = t;
      break;
    }
    case 3:
      TriangleWeights(y[0], y[1], y[2], w);
      break;
    case 4: {
      static const int faces[4][4] = {{0, 1, 2, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {1, 3, 2, 0}};
      double best = INFINITY;
      bool outside = false;
      for (const auto& f : faces) {
        const D3 &a = y[f[0]], &b = y[f[1]], &c = y[f[2]], &d = y[f[3]];
        D3 n = Cross(b - a, c - a);
        double sOrigin = Dot(-a, n), sOther = Dot(d - a, n);
        // The origin is beyond this face (or the tetrahedron is flat there): try the face.
        if (sOrigin * sOther > 0 && std::fabs(sOther) > 1e-14 * Dot(n, n)) continue;
        outside = true;
        double fw[3];
        TriangleWeights(a, b, c, fw);
        D3 z = a * fw[0] + b * fw[1] + c * fw[2];
        double dz = Dot(z, z);
        if (dz < best) {
          best = dz;
          w[0] = w[1] = w[2] = w[3] = 0;
          w[f[0]] = fw[0], w[f[1]] = fw[1], w[f[2]] = fw[2];
        }
      }
      if (!outside) return false;
      break;
    }
    default:
      return false;
  }
  Simplex out;
  closest = D3{};
  for (int i = 0; i < s.n; ++i) {
    if (w[i] <= 0) continue;
    out.v[out.n] = s.v[i];
    out.weight[out.n] = w[i];
    ++out.n;
    closest = closest + y[i] * w[i];
  }
  s = out;
  return true;
}

// Stop advancing once the ray is this close (metres) to the grown difference.
constexpr double kAdvanceTolerance = 1e-5;
// GJK has converged when the lower and upper bounds of the distance agree to this ratio.
constexpr double kConverged = 1e-9;
constexpr int kMaxIterations = 64;
constexpr double kApproach = 1.1920929e-7;  // the least closing speed along the normal that counts

enum class Outcome { Apart, Touching, Inside, Unsure };

struct Walk {
  Outcome outcome = Outcome::Unsure;
  double lambda = 0;
  D3 v;  // from the target's closest point to the mover's, at lambda
  Simplex simplex;
};

// Moves the mover along `motion` until the cores come within `reach`, or proves they never do.
// A zero motion only decides whether they are within reach now.
// With `seed`, the walk starts from a nearly closest pair of points (the target's point nearest
// the mover's centre, the mover's point nearest that, the target's nearest that), which is often
// the answer itself: a capsule over a floor is done in one or two steps. Contacts start from the
// centres instead, so that among equally close points of parallel features (a grenade lying on
// the floor) none is preferred.
Walk Advance(const CoreD& mover, const D3& motion, const CoreD& target, double reach, bool seed) {
  Walk r;
  D3 x;
  Simplex& s = r.simplex;
  D3 v = mover.centre - target.centre;  // x minus a point of the difference
  if (seed) {
    Vertex p;
    p.onMover = mover.Closest(target.Closest(mover.centre));
    p.onTarget = target.Closest(p.onMover);
    p.p = p.onTarget - p.onMover;
    if (!(Dot(p.p, p.p) == 0)) {
      s.v[0] = p;
      s.weight[0] = 1;
      s.n = 1;
      v = -p.p;
    }
  }
  if (Dot(v, v) == 0) v = D3{0, 1, 0};
  const double motionLen = std::sqrt(Dot(motion, motion));
  for (int it = 0; it < kMaxIterations; ++it) {
    Vertex p;
    p.onTarget = target.Support(v);
    p.onMover = mover.Support(-v);
    p.p = p.onTarget - p.onMover;
    const double vv = Dot(v, v), vlen = std::sqrt(vv);
    const double vw = Dot(v, x - p.p);
    bool moved = false;
    if (vw > (reach + kAdvanceTolerance) * vlen) {
      // The plane through p, grown by the reach, lies ahead: jump to it or prove a miss.
      const double closing = -Dot(v, motion) / vlen;
      if (closing <= kApproach * motionLen || motionLen == 0) {
        r.outcome = Outcome::Apart;
        return r;
      }
      r.lambda += (vw / vlen - reach) / closing;
      if (r.lambda > 1) {
        r.outcome = Outcome::Apart;
        return r;
      }
      x = motion * r.lambda;
      moved = true;
    } else if (vv - vw <= kConverged * vv) {
      r.outcome = Outcome::Touching;
      r.v = v;
      return r;
    }
    bool known = false;
    for (int i = 0; i < s.n; ++i) known = known || s.v[i].p == p.p;
    if (known && !moved) {  // no new support point: v is as close as it gets
      r.outcome = Outcome::Touching;
      r.v = v;
      return r;
    }
    if (!known) s.v[s.n++] = p;
    D3 z;
    if (!Reduce(s, x, z) || Dot(z, z) < 1e-24) {  // x lies in the difference: the cores overlap
      r.outcome = Outcome::Inside;
      return r;
    }
    v = -z;
  }
  return r;
}

}  // namespace

CastResult CastCores(const Core& moverF, Vec3 motionF, const Core& targetF) {
  const CoreD mover(moverF), target(targetF);
  const D3 motion = ToD(motionF);
  CastResult out;
  Walk w = Advance(mover, motion, target, static_cast<double>(moverF.radius) + targetF.radius, true);
  if (w.outcome == Outcome::Apart) return out;
  if (w.outcome == Outcome::Unsure || w.outcome == Outcome::Inside) {
    out.status = CastResult::Unsure;
    return out;
  }
  const D3 n = w.v * (1 / std::sqrt(Dot(w.v, w.v)));
  // Touching from the start: only a motion into the target is stopped.
  if (w.lambda == 0 && -Dot(motion, n) <= kApproach) return out;
  D3 onTarget;
  for (int i = 0; i < w.simplex.n; ++i) onTarget = onTarget + w.simplex.v[i].onTarget * w.simplex.weight[i];
  out.status = CastResult::Hit;
  out.fraction = static_cast<float>(w.lambda);
  out.normal = ToF(n);
  out.point = ToF(onTarget + n * targetF.radius);
  return out;
}

namespace {

// Squared distance between segments p0..p1 and q0..q1 (either may be a point).
double SegmentSegment2(const D3& p0, const D3& p1, const D3& q0, const D3& q1) {
  const D3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
  const double a = Dot(d1, d1), e = Dot(d2, d2), f = Dot(d2, r);
  double s = 0, t = 0;
  auto clamp01 = [](double v) { return v < 0 ? 0.0 : (v > 1 ? 1.0 : v); };
  if (a <= 1e-18 && e <= 1e-18) {
    // both points
  } else if (a <= 1e-18) {
    t = clamp01(f / e);
  } else {
    const double c = Dot(d1, r);
    if (e <= 1e-18) {
      s = clamp01(-c / a);
    } else {
      const double b = Dot(d1, d2), denom = a * e - b * b;
      s = denom > 0 ? clamp01((b * f - c * e) / denom) : 0;
      t = (b * s + f) / e;
      if (t < 0) {
        t = 0;
        s = clamp01(-c / a);
      } else if (t > 1) {
        t = 1;
        s = clamp01((b - c) / a);
      }
    }
  }
  const D3 gap = (p0 + d1 * s) - (q0 + d2 * t);
  return Dot(gap, gap);
}

// The two ends of a point or segment core.
void Ends(const CoreD& c, D3& e0, D3& e1) {
  if (c.kind == Core::Segment) {
    e0 = c.centre - c.axis[0];
    e1 = c.centre + c.axis[0];
  } else {
    e0 = e1 = c.centre;
  }
}

// A segment (or point) against a box, where it is plain: an end closer to the box than the
// reach, or the whole segment beyond one of the box's slabs grown by the reach. Empty otherwise.
std::optional<bool> SegmentBoxPlain(const CoreD& seg, const CoreD& box, double reach) {
  D3 e[2];
  Ends(seg, e[0], e[1]);
  double lo[3], hi[3], half[3];
  double d2[2] = {0, 0};
  for (int i = 0; i < 3; ++i) {
    const double len2 = Dot(box.axis[i], box.axis[i]);
    if (!(len2 > 0)) return std::nullopt;
    half[i] = std::sqrt(len2);
    for (int k = 0; k < 2; ++k) {
      const double t = Dot(e[k] - box.centre, box.axis[i]) / half[i];  // along the axis, metres
      const double out = std::fabs(t) - half[i];
      if (out > 0) d2[k] += out * out;
      lo[i] = k == 0 ? t : std::fmin(lo[i], t);
      hi[i] = k == 0 ? t : std::fmax(hi[i], t);
    }
  }
  if (d2[0] < reach * reach || d2[1] < reach * reach) return true;
  for (int i = 0; i < 3; ++i)
    if (lo[i] > half[i] + reach || hi[i] < -half[i] - reach) return false;
  return std::nullopt;
}

}  // namespace

std::optional<bool> CoresOverlap(const Core& a, const Core& b) {
  const double reach = static_cast<double>(a.radius) + b.radius;
  if (a.kind != Core::Box && b.kind != Core::Box) {
    // Points and segments: closest points in closed form.
    D3 a0, a1, b0, b1;
    Ends(CoreD(a), a0, a1);
    Ends(CoreD(b), b0, b1);
    return SegmentSegment2(a0, a1, b0, b1) < reach * reach;
  }
  if (a.kind != Core::Box || b.kind != Core::Box) {
    const bool aIsBox = a.kind == Core::Box;
    if (std::optional<bool> plain = SegmentBoxPlain(CoreD(aIsBox ? b : a), CoreD(aIsBox ? a : b), reach))
      return plain;
  }
  Walk w = Advance(CoreD(a), D3{}, CoreD(b), reach, true);
  switch (w.outcome) {
    case Outcome::Apart: return false;
    case Outcome::Inside: return true;
    case Outcome::Touching: return Dot(w.v, w.v) < reach * reach;
    case Outcome::Unsure: break;
  }
  return std::nullopt;
}

ClosestResult ClosestPoints(const Core& a, const Core& b, float maxGap) {
  const double radii = static_cast<double>(a.radius) + b.radius;
  Walk w = Advance(CoreD(a), D3{}, CoreD(b), radii + maxGap, false);
  ClosestResult out;
  switch (w.outcome) {
    case Outcome::Apart: return out;
    case Outcome::Inside: out.status = ClosestResult::Inside; return out;
    case Outcome::Unsure: out.status = ClosestResult::Unsure; return out;
    case Outcome::Touching: break;
  }
  const double len = std::sqrt(Dot(w.v, w.v));
  const D3 n = w.v * (1 / len);
  D3 onB;
  for (int i = 0; i < w.simplex.n; ++i) onB = onB + w.simplex.v[i].onTarget * w.simplex.weight[i];
  out.status = ClosestResult::Near;
  out.distance = static_cast<float>(len - radii);
  out.normal = ToF(n);
  out.onB = ToF(onB + n * b.radius);
  return out;
}

bool CoresApart(const Core& a, const Core& b, float gap) {
  Walk w = Advance(CoreD(a), D3{}, CoreD(b), static_cast<double>(a.radius) + b.radius + gap, true);
  return w.outcome == Outcome::Apart;
}

namespace {

// Where the ray o + t d (t >= 0) enters the ball around c, for an origin outside it.
bool RayBall(const D3& o, const D3& d, const D3& c, double r, double& t) {
  const D3 m = o - c;
  const double a = Dot(d, d), b = Dot(m, d), k = Dot(m, m) - r * r;
  if (!(a > 0) || b >= 0) return false;
  const double disc = b * b - a * k;
  if (disc < 0) return false;
  t = (-b - std::sqrt(disc)) / a;
  return t >= 0;
}

// Where the ray enters the round side of the cylinder of radius r around p..p+u, between its ends.
bool RayTube(const D3& o, const D3& d, const D3& p, const D3& u, double r, double& t) {
  const double uu = Dot(u, u);
  if (!(uu > 0)) return false;
  const D3 m = o - p;
  const D3 dp = d - u * (Dot(d, u) / uu), mp = m - u * (Dot(m, u) / uu);
  const double a = Dot(dp, dp), b = Dot(mp, dp), k = Dot(mp, mp) - r * r;
  if (!(a > 0) || b >= 0) return false;
  const double disc = b * b - a * k;
  if (disc < 0) return false;
  t = (-b - std::sqrt(disc)) / a;
  if (t < 0) return false;
  const double s = Dot(m + d * t, u) / uu;
  return s >= 0 && s <= 1;
}

// Where the ray enters the box |x_i| <= h_i of its own frame, and across which axis. Also true
// with a negative t when the origin is inside.
bool RaySlabs(const double o[3], const double d[3], const double h[3], double& t, int& axis) {
  double t0 = -INFINITY, t1 = INFINITY;
  axis = 0;
  for (int i = 0; i < 3; ++i) {
    if (d[i] == 0) {
      if (std::fabs(o[i]) > h[i]) return false;
      continue;
    }
    double a = (-h[i] - o[i]) / d[i], b = (h[i] - o[i]) / d[i];
    if (a > b) std::swap(a, b);
    if (a > t0) t0 = a, axis = i;
    t1 = std::fmin(t1, b);
    if (t0 > t1 || t1 < 0) return false;
  }
  t = t0;
  return true;
}

// A rounded box in its own frame (core half extents h, radius r), for an origin outside it.
bool RayRoundedBox(const double o[3], const double d[3], const double h[3], double r, double& t) {
  const double grown[3] = {h[0] + r, h[1] + r, h[2] + r};
  int axis;
  if (!RaySlabs(o, d, grown, t, axis)) return false;
  if (t >= 0) {
    // Entering through the flat of a face: the rounded box's surface there is the grown box's.
    bool flat = true;
    for (int j = 0; j < 3; ++j)
      if (j != axis && std::fabs(o[j] + d[j] * t) > h[j]) flat = false;
    if (flat) return true;
  }
  // Near an edge or a corner: the first of the three slabs grown one way each, the edges'
  // round sides and the corners' balls, which together make the shape.
  bool any = false;
  double best = INFINITY, c;
  for (int i = 0; i < 3; ++i) {
    double slab[3] = {h[0], h[1], h[2]};
    slab[i] += r;
    int unused;
    if (RaySlabs(o, d, slab, c, unused) && c >= 0 && c < best) best = c, any = true;
  }
  const D3 od{o[0], o[1], o[2]}, dd{d[0], d[1], d[2]};
  for (int corner = 0; corner < 8; ++corner) {
    const D3 p{corner & 1 ? h[0] : -h[0], corner & 2 ? h[1] : -h[1], corner & 4 ? h[2] : -h[2]};
    if (RayBall(od, dd, p, r, c) && c < best) best = c, any = true;
    // The edges leaving this corner in the positive directions.
    if (!(corner & 1) && RayTube(od, dd, p, D3{2 * h[0], 0, 0}, r, c) && c < best) best = c, any = true;
    if (!(corner & 2) && RayTube(od, dd, p, D3{0, 2 * h[1], 0}, r, c) && c < best) best = c, any = true;
    if (!(corner & 4) && RayTube(od, dd, p, D3{0, 0, 2 * h[2]}, r, c) && c < best) best = c, any = true;
  }
  t = best;
  return any;
}

}  // namespace

std::optional<RayResult> RayCore(const Core& targetF, Vec3 fromF, Vec3 deltaF) {
  const CoreD target(targetF);
  const D3 from = ToD(fromF), delta = ToD(deltaF);
  const double r = targetF.radius;
  RayResult out;
  // The box's frame, where its core is |x_i| <= h_i.
  double o[3], d[3], h[3];
  D3 unit[3];
  D3 off;  // from the core's closest point to the origin
  if (target.kind == Core::Box) {
    for (int i = 0; i < 3; ++i) {
      h[i] = std::sqrt(Dot(target.axis[i], target.axis[i]));
      if (!(h[i] > 0)) return std::nullopt;
      unit[i] = target.axis[i] * (1 / h[i]);
      o[i] = Dot(from - target.centre, unit[i]);
      d[i] = Dot(delta, unit[i]);
      off = off + unit[i] * (o[i] - std::fmax(-h[i], std::fmin(h[i], o[i])));
    }
  } else {
    off = from - target.Closest(from);
  }
  const double off2 = Dot(off, off);
  if (off2 < r * r) {
    // Starting inside: what Bullet's convex ray test answers there. On the core (to within
    // rounding) there is no outward direction, and no hit.
    if (off2 <= 1e-12 || Dot(off, delta) >= 0) return out;
    out.hit = true;
    out.fraction = 0;
    out.normal = ToF(off * (1 / std::sqrt(off2)));
    return out;
  }
  double t = 0;
  bool hit = false;
  switch (target.kind) {
    case Core::Point:
      hit = RayBall(from, delta, target.centre, r, t);
      break;
    case Core::Segment: {
      const D3 p = target.centre - target.axis[0], u = target.axis[0] * 2;
      double c;
      t = INFINITY;
      if (RayTube(from, delta, p, u, r, c)) t = c, hit = true;
      if (RayBall(from, delta, p, r, c) && c < t) t = c, hit = true;
      if (RayBall(from, delta, p + u, r, c) && c < t) t = c, hit = true;
      break;
    }
    case Core::Box:
      hit = RayRoundedBox(o, d, h, r, t);
      break;
  }
  if (!hit || !(t <= 1)) return out;
  const D3 at = from + delta * t;
  D3 n = at - target.Closest(at);
  double len = std::sqrt(Dot(n, n));
  if (!(len > 1e-12)) {
    // A shape with no radius: the face the ray crossed.
    if (target.kind != Core::Box) return std::nullopt;
    double best = -1;
    for (const D3& a : target.axis) {
      const double h2 = Dot(a, a);
      const double along = std::fabs(Dot(at - target.centre, a)) / h2;  // 1 on that face
      if (along > best) best = along, n = Dot(at - target.centre, a) >= 0 ? a : -a;
    }
    len = std::sqrt(Dot(n, n));
  }
  out.hit = true;
  out.fraction = static_cast<float>(t);
  out.normal = ToF(n * (1 / len));
  return out;
}

}  // namespace sk::phys::detail
