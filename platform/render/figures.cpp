/*
 * Builds the triangle meshes of figures and models from simple solids, and computes the bone
 * matrices that pose a figure. Load reads a description file; each part becomes a matrix, and
 * AddShape appends its triangles to a fine and a coarse mesh, in the rest pose and tagged with a
 * bone number. At run time PoseFromAnimator turns an animator's layers into a Pose, calling Clip
 * to compute each motion from formulas, and SkinMatrices turns that Pose into one matrix per bone.
 * The vertices, the pivots and the matrices must share the same rest pose, and pose angles are in
 * degrees.
 */
#include "platform/render/figures.h"

#include <cmath>
#include <fstream>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/euler_angles.hpp>

#include "platform/animation/animator.h"
#include "platform/core/strict_reader.h"

namespace sk::render {

namespace {

constexpr float kPi = 3.14159265f;

// Appends three unshared vertices, so neighbouring faces can have different normals at the same
// corner. m moves positions and nm turns normals; the caller passes the two as a matching pair.
void Tri(std::vector<Vertex>& out, const glm::mat4& m, const glm::mat3& nm, glm::vec3 a, glm::vec3 b,
         glm::vec3 c, glm::vec3 na, glm::vec3 nb, glm::vec3 nc, glm::vec4 col, int bone, float glow) {
  auto put = [&](glm::vec3 p, glm::vec3 n) {
    Vertex v;
    v.pos = glm::vec3(m * glm::vec4(p, 1));
    v.nrm = glm::normalize(nm * n);
    v.col = col;
    v.bone = float(bone);
    v.glow = glow;
    out.push_back(v);
  };
  put(a, na);
  put(b, nb);
  put(c, nc);
}

// The corners must run in order round the edge, since the quad is split along the diagonal from a
// to c.
void Quad(std::vector<Vertex>& out, const glm::mat4& m, const glm::mat3& nm, glm::vec3 a, glm::vec3 b,
          glm::vec3 c, glm::vec3 d, glm::vec3 n, glm::vec4 col, int bone, float glow) {
  Tri(out, m, nm, a, b, c, n, n, n, col, bone, glow);
  Tri(out, m, nm, a, c, d, n, n, n, col, bone, glow);
}

// Counter-clockwise seen from outside, in a right-handed reading of the coordinates; the
// renderer's view flips handedness and sets the front face to match.
void Box(std::vector<Vertex>& out, const glm::mat4& m, const glm::mat3& nm, glm::vec4 col, int bone, float glow) {
  const glm::vec3 n[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (auto nn : n) {
    // The helper axis must not be parallel to the normal, or the cross product would be zero. For
    // the top face, n = (0, 1, 0), it is x; for a side face it is y. Since a, b and n form a
    // right-handed set, the corner order below winds counter-clockwise on all six faces.
    glm::vec3 a = std::fabs(nn.y) > 0.5f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
    glm::vec3 b = glm::cross(nn, a);
    glm::vec3 c0 = nn * 0.5f;
    Quad(out, m, nm, c0 + (a + b) * 0.5f, c0 + (-a + b) * 0.5f, c0 + (-a - b) * 0.5f, c0 + (a - b) * 0.5f, nn, col,
         bone, glow);
  }
}

// A sphere, or only its upper half: latitude rings by longitude sectors.
void Sphere(std::vector<Vertex>& out, const glm::mat4& m, const glm::mat3& nm, glm::vec4 col, int bone, float glow,
            int rings, int sectors, bool upperHalf = false) {
  // A point on the unit sphere, which serves unchanged as the normal and, halved, as the position,
  // giving a diameter of 1. Ring 0 is the top pole; the last ring is the bottom pole, or the
  // equator for a half sphere.
  auto P = [&](int r, int s) {
    float th = (upperHalf ? 0.5f : 1.0f) * kPi * float(r) / float(rings), ph = 2 * kPi * float(s) / float(sectors);
    return glm::vec3(std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph));
  };
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < sectors; ++s) {
      glm::vec3 a = P(r, s), b = P(r + 1, s), c = P(r + 1, s + 1), d = P(r, s + 1);
      // At the top pole a and d are the same point, so this triangle would have no area.
      if (r != 0) Tri(out, m, nm, a * 0.5f, d * 0.5f, c * 0.5f, a, d, c, col, bone, glow);
      // Likewise b and c meet at the bottom pole. A half sphere ends at the equator, where they
      // differ, so its last ring keeps both triangles.
      if (upperHalf || r != rings - 1) Tri(out, m, nm, a * 0.5f, c * 0.5f, b * 0.5f, a, c, b, col, bone, glow);
    }
}

// Height 1 and diameter 1, centred on the origin with the axis along y. A cone takes the same path
// with both top points moved to the apex.
void Cylinder(std::vector<Vertex>& out, const glm::mat4& m, const glm::mat3& nm, glm::vec4 col, int bone,
              float glow, bool cone, int sides, bool ends = true) {
  for (int s = 0; s < sides; ++s) {
    float a0 = 2 * kPi * float(s) / float(sides), a1 = 2 * kPi * float(s + 1) / float(sides);
    glm::vec3 p0(std::cos(a0) * 0.5f, 0, std::sin(a0) * 0.5f), p1(std::cos(a1) * 0.5f, 0, std::sin(a1) * 0.5f);
    glm::vec3 up(0, 0.5f, 0);
    // A cone's side rises 1 while going in 0.5, so its normal leans up by half its outward length:
    // p0 has length 0.5 outward, hence 0.25 for y.
    glm::vec3 n0 = glm::normalize(glm::vec3(p0.x, cone ? 0.25f : 0, p0.z));
    glm::vec3 n1 = glm::normalize(glm::vec3(p1.x, cone ? 0.25f : 0, p1.z));
    glm::vec3 t0 = cone ? up : p0 + up, t1 = cone ? up : p1 + up;
    Tri(out, m, nm, p0 - up, t1, p1 - up, n0, n1, n1, col, bone, glow);
    // On a cone t0 and t1 are both the apex, so this second half of the side would have no area.
    if (!cone) Tri(out, m, nm, p0 - up, t0, t1, n0, n0, n1, col, bone, glow);
    if (ends) Tri(out, m, nm, -up, p0 - up, p1 - up, {0, -1, 0}, {0, -1, 0}, {0, -1, 0}, col, bone, glow);
    if (ends && !cone) Tri(out, m, nm, up, t1, t0, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, col, bone, glow);
  }
}

// Applied to a point from right to left: scale, then turn about z, x and y, then move. Scaling has
// to come first, or a turned part with uneven sizes would be sheared.
glm::mat4 PartMatrix(glm::vec3 at, glm::vec3 rotDeg, glm::vec3 size) {
  glm::mat4 m = glm::translate(glm::mat4(1), at);
  m *= glm::eulerAngleYXZ(glm::radians(rotDeg.y), glm::radians(rotDeg.x), glm::radians(rotDeg.z));
  return glm::scale(m, size);
}

}  // namespace

// On an unknown name s is left as it was.
bool ShapeByName(std::string_view n, Shape& s) {
  if (n == "box") s = Shape::Box;
  else if (n == "sphere") s = Shape::Sphere;
  else if (n == "cylinder") s = Shape::Cylinder;
  else if (n == "cone") s = Shape::Cone;
  else if (n == "capsule") s = Shape::Capsule;
  else return false;
  return true;
}

// Appends to out without clearing it, which lets a figure collect its parts through repeated
// calls. Every solid fits a unit cube round the origin, so the scale in m is the part's full size,
// not its radius.
void AddShape(std::vector<Vertex>& out, Shape s, const glm::mat4& m, glm::vec4 color, int bone, float glow,
              Detail detail) {
  // The inverse transpose keeps normals perpendicular to the surface under uneven scaling; m
  // itself would tilt them. Their length is restored in Tri.
  glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(m)));
  // Round shapes by detail: the facets a fighter shows near by, and what reads the same far
  // away or as a shadow.
  const bool fine = detail == Detail::Fine;
  const int rings = fine ? 7 : 4, sectors = fine ? 10 : 6, sides = fine ? 10 : 6;
  switch (s) {
    case Shape::Box: Box(out, m, nm, color, bone, glow); break;
    case Shape::Sphere: Sphere(out, m, nm, color, bone, glow, rings, sectors); break;
    case Shape::Cylinder: Cylinder(out, m, nm, color, bone, glow, false, sides); break;
    case Shape::Cone: Cylinder(out, m, nm, color, bone, glow, true, sides); break;
    case Shape::Capsule: {
      // A unit capsule: a tube of half the height between two half-height domes (the tube's
      // ends and the domes' inner halves would only be hidden inside).
      glm::mat4 c = m * glm::scale(glm::mat4(1), {1, 0.5f, 1});
      // The tube now spans y from -0.25 to 0.25. Since c has its own scale, it needs its own
      // normal matrix; nm belongs to m only.
      Cylinder(out, c, glm::transpose(glm::inverse(glm::mat3(c))), color, bone, glow, false, sides, false);
      for (float y : {-0.25f, 0.25f}) {
        // The lower dome turned over (not mirrored, which would turn its faces inside out).
        glm::mat4 e = m * glm::translate(glm::mat4(1), {0, y, 0}) *
                      glm::rotate(glm::mat4(1), y > 0 ? 0.0f : kPi, glm::vec3(1, 0, 0)) *
                      glm::scale(glm::mat4(1), {1, 0.5f, 1});
        // A dome of height 0.5 is squashed to 0.25 and starts at y = 0.25 or -0.25, so the capsule
        // ends at 0.5 and -0.5. A dome covers half the arc and gets about half the rings: 7 gives
        // 4, and 4 gives 2.
        Sphere(out, e, glm::transpose(glm::inverse(glm::mat3(e))), color, bone, glow, (rings + 1) / 2, sectors, true);
      }
      break;
    }
  }
}

// Blends each angle as a plain number and does not look for the shorter way round: halfway between
// 350 and 10 degrees is 180. t is not clamped here.
Pose Lerp(const Pose& a, const Pose& b, float t) {
  Pose r;
  for (int i = 0; i < kBoneCount; ++i) r.rot[i] = glm::mix(a.rot[i], b.rot[i], t);
  r.pelvis = glm::mix(a.pelvis, b.pelvis, t);
  r.body = glm::mix(a.body, b.body, t);
  r.lift = a.lift + (b.lift - a.lift) * t;
  return r;
}

// Read fills the members as it goes, so after a false return the library still holds whatever was
// read before the error.
bool FigureLibrary::Load(const std::string& path, std::string& error) {
  StrictReader r;
  if (!r.Load(path, error)) return false;
  if (!Read(r)) {
    error = r.error();
    return false;
  }
  return true;
}

// The order matters: colours need the palette, models are checked against the figure names already
// stored, and the gallery looks up both. The first error stops the reading.
bool FigureLibrary::Read(StrictReader& r) {
  const Value& doc = r.root();
  if (!r.Object(doc, "", {"palette", "figures", "models", "gallery"}, {"description", "teamColors"})) return false;
  std::map<std::string, glm::vec3, std::less<>> palette;
  // Dereferenced without a null check, relying on the Object call above, which names this key
  // among the required ones. The same holds for figures, models and gallery below.
  const Value& pal = *doc.Find("palette");
  if (!r.Table(pal, "palette")) return false;
  for (const auto& [k, v] : pal.AsObject()) {
    float c[3];
    if (!r.Vec3Value(v, StrictReader::Join("palette", k), c, 0, 10)) return false;
    palette[k] = {c[0], c[1], c[2]};
  }
  if (const Value* tc = doc.Find("teamColors")) {
    if (!r.Array(*tc, "teamColors", 2, 2)) return false;
    for (size_t i = 0; i < 2; ++i) {
      float c[3];
      if (!r.Vec3Value(tc->AsArray()[i], StrictReader::Index("teamColors", i), c, 0, 10)) return false;
      team_[i] = {c[0], c[1], c[2]};
    }
  }
  // A colour is [r, g, b], a palette name, or the team's colour ("team", or "teamDark").
  auto color = [&](const Value& part, const std::string& where, const char* key, const char* byDefault,
                   glm::vec4& out) -> bool {
    const Value* c = part.Find(key);
    std::string at = StrictReader::Join(where, key);
    if (c && c->IsArray()) {
      float v[3];
      if (!r.Vec3Value(*c, at, v, 0, 10)) return false;
      // The fourth component tells the kinds of colour apart in the vertex: 0 for a fixed colour,
      // 1 for the two team names below.
      out = {v[0], v[1], v[2], 0};
      return true;
    }
    // The default goes through the same lookup as a written name. A part without a colour
    // therefore needs "grey" in the palette, or loading fails.
    std::string n = byDefault;
    if (c && !r.StringValue(*c, at, n)) return false;
    // The team names are tested before the palette, so a palette entry called "team" or "teamDark"
    // cannot be reached by name.
    if (n == "team") out = {1, 1, 1, 1};
    else if (n == "teamDark") out = {0.5f, 0.5f, 0.55f, 1};
    else if (auto it = palette.find(n); it != palette.end()) out = glm::vec4(it->second, 0);
    else return r.Fail(at, "unknown colour \"" + n + "\" (a palette name, team, teamDark or [r, g, b])");
    return true;
  };
  // Two numbers, [a, b].
  auto pair = [&](const Value& obj, const std::string& where, const char* key, glm::vec3& out) -> bool {
    // A missing key is no error and leaves the caller's default in out.
    const Value* v = obj.Find(key);
    if (!v) return true;
    std::string at = StrictReader::Join(where, key);
    if (!r.Array(*v, at, 2, 2)) return false;
    float a, b;
    if (!r.NumberValue(v->AsArray()[0], StrictReader::Index(at, 0), a, 0, 10) ||
        !r.NumberValue(v->AsArray()[1], StrictReader::Index(at, 1), b, 0, 10))
      return false;
    out = {a, b, 0};
    return true;
  };
  auto vec = [&](const Value& obj, const std::string& where, const char* key, glm::vec3& out, double lo,
                 double hi) -> bool {
    // Starts from the present value of out, so that whatever Vec3 does not overwrite keeps the
    // caller's default.
    float v[3] = {out.x, out.y, out.z};
    if (!r.Vec3(obj, where, key, v, lo, hi)) return false;
    out = {v[0], v[1], v[2]};
    return true;
  };
  // The position in this list is used directly as the bone number, and the position in the next
  // one is cast to Shape, so both must keep the order of their enums.
  static const std::vector<std::string_view> kBones = {"pelvis", "torso", "head", "armL", "armR", "legL", "legR"};
  static const std::vector<std::string_view> kShapes = {"box", "sphere", "cylinder", "cone", "capsule"};
  auto addParts = [&](FigureModel& f, const Value& parts, const std::string& where) -> bool {
    if (!r.Array(parts, where, 1)) return false;
    for (size_t i = 0; i < parts.AsArray().size(); ++i) {
      const Value& p = parts.AsArray()[i];
      std::string at = StrictReader::Index(where, i);
      if (!r.Object(p, at, {"shape"}, {"bone", "size", "at", "rot", "color", "glow"})) return false;
      // A figure's part that names no bone goes on the torso.
      int shape = 0, bone = kTorso;
      if (!r.OneOf(p, at, "shape", kShapes, shape)) return false;
      if (f.rigged) {
        if (!r.OneOf(p, at, "bone", kBones, bone)) return false;
      } else if (p.Find("bone")) {
        return r.Fail(StrictReader::Join(at, "bone"), "a model has no bones (only figures do)");
      } else {
        bone = 0;
      }
      glm::vec3 pos(0), rot(0), size(0.1f);
      float glow = 0;
      glm::vec4 c;
      if (!vec(p, at, "at", pos, -100, 100) || !vec(p, at, "rot", rot, -720, 720) || !vec(p, at, "size", size, 0, 100) ||
          !r.Number(p, at, "glow", glow, 0, 10) || !color(p, at, "color", "grey", c))
        return false;
      glm::mat4 m = PartMatrix(pos, rot, size);
      // Both meshes get the same matrix, colour and bone, so the coarse one can stand in for the
      // fine one under the same pose.
      AddShape(f.vertices, Shape(shape), m, c, bone, glow, Detail::Fine);
      AddShape(f.coarse, Shape(shape), m, c, bone, glow, Detail::Coarse);
    }
    return true;
  };
  const Value& figures = *doc.Find("figures");
  if (!r.Table(figures, "figures")) return false;
  if (figures.AsObject().empty()) return r.Fail("figures", "no figures: fighters would not be drawn");
  for (const auto& [name, d] : figures.AsObject()) {
    FigureModel f;
    f.name = name;
    std::string where = StrictReader::Join("figures", name);
    if (!r.Object(d, where, {}, {"description", "build", "parts", "fighter"}) || !r.Bool(d, where, "fighter", f.fighter))
      return false;
    // A build and parts may be combined: the parts are added to the built body. Only Build sets
    // the pivots, so a figure made of parts alone keeps those FigureModel starts with.
    if (const Value* b = d.Find("build")) {
      std::string bw = where + ".build";
      if (!r.Object(*b, bw, {}, {"hip", "stance", "leg", "torso", "shoulder", "arm", "head", "neck", "skin", "pants",
                                 "boots", "shirt", "hands"}))
        return false;
      // With these defaults the shoulders' top is at 0.9 + 0.58 = 1.48 and the head's centre at
      // 1.48 + 0.05 + 0.13 = 1.66. In leg, x is the width and y the depth; in arm, x is the
      // thickness and y the length.
      float H = 0.9f, st = 0.12f, sh = 0.3f, hr = 0.13f, neck = 0.05f;
      glm::vec3 leg{0.15f, 0.16f, 0}, torso{0.46f, 0.58f, 0.3f}, arm{0.12f, 0.64f, 0};
      glm::vec4 skin, pants, boots, shirt, hands;
      if (!r.Number(*b, bw, "hip", H, 0, 10) || !r.Number(*b, bw, "stance", st, 0, 10) ||
          !r.Number(*b, bw, "shoulder", sh, 0, 10) || !r.Number(*b, bw, "head", hr, 0, 10) ||
          !r.Number(*b, bw, "neck", neck, 0, 10) || !pair(*b, bw, "leg", leg) || !vec(*b, bw, "torso", torso, 0, 10) ||
          !pair(*b, bw, "arm", arm) || !color(*b, bw, "skin", "skin", skin) || !color(*b, bw, "pants", "grey", pants) ||
          !color(*b, bw, "boots", "black", boots) || !color(*b, bw, "shirt", "team", shirt) ||
          !color(*b, bw, "hands", "skin", hands))
        return false;
      Build(f, H, st, leg, torso, sh, hr, neck, arm, skin, pants, boots, shirt, hands);
    }
    if (const Value* parts = d.Find("parts"); parts && !addParts(f, *parts, where + ".parts")) return false;
    if (f.vertices.empty()) return r.Fail(where, "neither a build nor parts: nothing to draw");
    models_[name] = std::move(f);
  }
  const Value& models = *doc.Find("models");
  if (!r.Table(models, "models")) return false;
  for (const auto& [name, parts] : models.AsObject()) {
    FigureModel f;
    f.name = name;
    // Must be set before addParts, which uses it to decide whether a part may name a bone.
    f.rigged = false;
    // Figures and models share one map, so without this check a model would silently replace a
    // figure.
    if (models_.count(name)) return r.Fail(StrictReader::Join("models", name), "a figure has this name already");
    if (!addParts(f, parts, StrictReader::Join("models", name))) return false;
    models_[name] = std::move(f);
  }
  // The heroes' gallery: each a figure with the model it holds.
  const Value& gallery = *doc.Find("gallery");
  if (!r.Array(gallery, "gallery")) return false;
  for (size_t i = 0; i < gallery.AsArray().size(); ++i) {
    const Value& g = gallery.AsArray()[i];
    std::string at = StrictReader::Index("gallery", i);
    std::string figure, weapon;
    if (!r.Array(g, at, 2, 2) || !r.StringValue(g.AsArray()[0], at + "[0]", figure) ||
        !r.StringValue(g.AsArray()[1], at + "[1]", weapon))
      return false;
    // Find searches figures and models alike; rigged tells them apart, so a pair in the wrong
    // order is refused.
    const FigureModel* f = Find(figure);
    const FigureModel* w = Find(weapon);
    if (!f || !f->rigged) return r.Fail(at + "[0]", "no figure \"" + figure + "\"");
    if (!w || w->rigged) return r.Fail(at + "[1]", "no model \"" + weapon + "\"");
    gallery_.emplace_back(figure, weapon);
  }
  return true;
}

// Lays the body out standing on y = 0 with the arms hanging and the toes towards +z. H is the hip
// height, st and sh the sideways distances of legs and shoulders from the middle, and r the head's
// radius.
void FigureLibrary::Build(FigureModel& f, float H, float st, glm::vec3 leg, glm::vec3 torso, float sh, float r,
                          float neck, glm::vec3 arm, glm::vec4 skin, glm::vec4 pants, glm::vec4 boots, glm::vec4 shirt,
                          glm::vec4 hands) {
  float top = H + torso.y;
  f.pivot[kPelvis] = {0, H, 0};
  // The torso bends at the hip, the same point the pelvis turns about.
  f.pivot[kTorso] = {0, H, 0};
  f.pivot[kHead] = {0, top + neck, 0};
  f.pivot[kArmL] = {-sh, top - 0.07f, 0};
  f.pivot[kArmR] = {sh, top - 0.07f, 0};
  f.pivot[kLegL] = {-st, H, 0};
  f.pivot[kLegR] = {st, H, 0};
  auto part = [&](Shape s, glm::vec3 at, glm::vec3 size, glm::vec4 c, int bone) {
    glm::mat4 m = PartMatrix(at, {}, size);
    AddShape(f.vertices, s, m, c, bone, 0, Detail::Fine);
    AddShape(f.coarse, s, m, c, bone, 0, Detail::Coarse);
  };
  for (int side : {-1, 1}) {
    int lb = side < 0 ? kLegL : kLegR;
    // The leg runs from 0.1 up to the hip. The boot reaches from the ground to 0.12 and so covers
    // the leg's lower end.
    part(Shape::Box, {side * st, (H + 0.1f) / 2, 0}, {leg.x, H - 0.1f, leg.y}, pants, lb);
    part(Shape::Box, {side * st, 0.06f, 0.04f}, {leg.x + 0.04f, 0.12f, leg.y + 0.12f}, boots, lb);
    int ab = side < 0 ? kArmL : kArmR;
    glm::vec3 ap = f.pivot[ab];
    // As fractions of the arm's length, the sleeve runs from 0.01 above the shoulder to 0.55 below
    // it and the forearm from 0.53 to 0.99, so they overlap and leave no gap.
    part(Shape::Box, {ap.x, ap.y - arm.y * 0.27f, 0}, {arm.x + 0.025f, arm.y * 0.56f, arm.x + 0.025f}, shirt, ab);
    part(Shape::Box, {ap.x, ap.y - arm.y * 0.76f, 0}, {arm.x, arm.y * 0.46f, arm.x}, skin, ab);
    part(Shape::Sphere, {ap.x, ap.y - arm.y - 0.03f, 0}, glm::vec3(arm.x * 1.35f), hands, ab);
    // The shoulder ball belongs to the torso, not the arm: it stays in place and covers the joint
    // while the arm swings.
    part(Shape::Sphere, {ap.x, ap.y + 0.02f, 0}, glm::vec3(arm.x * 1.5f), shirt, kTorso);
  }
  part(Shape::Box, {0, H, 0}, {torso.x * 0.9f, 0.2f, torso.z * 0.95f}, pants, kPelvis);
  part(Shape::Box, {0, H + torso.y * 0.5f, 0}, torso, shirt, kTorso);
  part(Shape::Box, {0, top - 0.04f, 0}, {2 * sh, 0.1f, torso.z * 1.02f}, shirt, kTorso);
  // The extra 0.06 sinks the neck 0.03 into both the body and the head, which hides the seams when
  // the head turns.
  part(Shape::Cylinder, {0, top + neck * 0.5f, 0}, {0.11f, neck + 0.06f, 0.11f}, skin, kHead);
  // A head size of 0 leaves the head out, so that parts can supply another.
  if (r > 0) part(Shape::Sphere, {0, top + neck + r, 0}, {2 * r, 2.1f * r, 2 * r}, skin, kHead);
}

// Returns null for an unknown name. The pointer refers to the entry inside models_ and is good
// only as long as that entry is.
const FigureModel* FigureLibrary::Find(std::string_view name) const {
  auto it = models_.find(name);
  return it == models_.end() ? nullptr : &it->second;
}

// Each matrix takes a rest-pose vertex to its posed place. With an all-zero pose each one comes
// out as the identity.
void SkinMatrices(const FigureModel& f, const Pose& p, glm::mat4 out[kBoneCount]) {
  auto R = [](glm::vec3 e) {
    return glm::eulerAngleYXZ(glm::radians(e.y), glm::radians(e.x), glm::radians(e.z));
  };
  // The whole body turns about the origin, at the feet, and is lifted afterwards, so lift stays
  // vertical even when the figure has tipped over.
  glm::mat4 body = glm::translate(glm::mat4(1), {0, p.lift, 0}) * R(p.body);
  glm::mat4 M[kBoneCount];
  M[kPelvis] = body * glm::translate(glm::mat4(1), f.pivot[kPelvis] + p.pelvis) * R(p.rot[kPelvis]);
  // The offset between the pivots is applied in the parent's turned frame, so a child follows its
  // parent. The parent's matrix must already be computed, which fixes the order of the calls
  // below.
  auto child = [&](int b, int parent) {
    M[b] = M[parent] * glm::translate(glm::mat4(1), f.pivot[b] - f.pivot[parent]) * R(p.rot[b]);
  };
  child(kTorso, kPelvis);
  child(kHead, kTorso);
  child(kArmL, kTorso);
  child(kArmR, kTorso);
  child(kLegL, kPelvis);
  child(kLegR, kPelvis);
  // Moving the pivot to the origin first makes each bone turn about its own joint.
  for (int b = 0; b < kBoneCount; ++b) out[b] = M[b] * glm::translate(glm::mat4(1), -f.pivot[b]);
}

namespace {

// Bones a layer's clip moves: layers above the base replace only these.
constexpr unsigned kArms = (1u << kArmL) | (1u << kArmR);
constexpr unsigned kUpper = kArms | (1u << kTorso) | (1u << kHead);
constexpr unsigned kAll = (1u << kBoneCount) - 1;

float Wave(double t, double hz) { return float(std::sin(t * hz * 2 * 3.14159265358979)); }

// The two-handed hold every hero keeps its weapon in.
void Hold(Pose& p) {
  // An arm hangs down at 0, and a negative x angle raises it forward: -78 is about 12 degrees
  // short of level. The left arm's 38 about y brings it across towards the right hand.
  p.rot[kArmR] = {-78, -4, 6};
  p.rot[kArmL] = {-70, 38, -4};
}

struct ClipOut {
  Pose pose;
  // One bit per bone that the clip moves. Bit 0, the pelvis, also stands for the pelvis offset,
  // body turn and lift.
  unsigned mask = 0;
};

// u counts passes through the clip, while sec is running time for movements that should not depend
// on the clip's length. At u = 2.25, f is 0.25 and once is 1: looping motions use f, and those
// that play through and stop use once.
ClipOut Clip(Motion n, double u, double sec, float runSpeed) {
  ClipOut c;
  Pose& p = c.pose;
  float f = float(u - std::floor(u));  // phase in the current pass
  float once = float(std::min(u, 1.0));
  c.mask = kAll;
  if (n == Motion::Stand || n == Motion::Rest) {
    Hold(p);
    float b = Wave(sec, 0.4);
    p.rot[kTorso].x = 1.5f * b;
    // Cancels the torso's sway so that the head stays level.
    p.rot[kHead].x = -1.5f * b;
    p.pelvis.y = -0.008f * (b + 1);
    // An empty mask makes Rest change nothing on an upper layer. The base layer ignores the mask
    // and shows the standing pose.
    if (n == Motion::Rest) c.mask = 0;
  } else if (n == Motion::Run) {
    Hold(p);
    // Slower running shortens the stride, but never below 0.3 of it: the legs swing between 11.4
    // and 38 degrees at most.
    float s = Wave(f, 1) * std::clamp(runSpeed, 0.3f, 1.0f);
    p.rot[kLegL].x = -38 * s;
    p.rot[kLegR].x = 38 * s;
    p.rot[kTorso].x = 7;
    p.rot[kTorso].y = 6 * s;
    p.rot[kArmL].x += 6 * s;
    p.pelvis.y = -0.035f * std::fabs(Wave(f, 2));
  } else if (n == Motion::Jump) {
    Hold(p);
    p.rot[kLegL].x = -42;
    p.rot[kLegR].x = 14;
    p.rot[kTorso].x = 4;
    p.pelvis.y = 0.04f;
  } else if (n == Motion::Fall || n == Motion::Burn) {
    // Falls over in the first third of the clip, then lies still.
    float k = std::min(once * 3.0f, 1.0f);
    // Eases in and out: a sixth of the way through the clip k is 0.5, and from a third on it stays
    // 1.
    k = k * k * (3 - 2 * k);
    bool burn = n == Motion::Burn;
    p.body.x = (burn ? 88.0f : -88.0f) * k;
    // Tipped over about its feet, the body's middle line would lie almost at ground level; the
    // lift keeps less of it below.
    p.lift = 0.12f * k;
    p.rot[kArmL] = {burn ? -150.0f * k : -40.0f * k, 0, -50 * k};
    p.rot[kArmR] = {burn ? -150.0f * k : -20.0f * k, 0, 60 * k};
    p.rot[kLegL].x = -15 * k;
    p.rot[kLegR].x = 10 * k;
    p.rot[kHead].x = (burn ? 20.0f : -25.0f) * k;
    // The arms thrash only once the body is down, at slightly different rates so that they drift
    // out of step.
    if (burn && k >= 1) {
      p.rot[kArmL].z += 15 * Wave(sec, 3);
      p.rot[kArmR].z += 15 * Wave(sec, 3.4);
    }
  } else if (n == Motion::ArmsUp) {
    // f jumps from 1 back to 0 at each new pass. A whole number of waves per pass, two here, lets
    // the loop close without a jerk.
    float w = Wave(f * 2, 1);
    p.rot[kArmL] = {-165.0f + 12 * w, 0, -18};
    p.rot[kArmR] = {-165.0f - 12 * w, 0, 18};
    p.pelvis.x = 0.06f * w;
    p.rot[kTorso].z = -6 * w;
    p.rot[kHead].z = 8 * w;
    p.rot[kLegL].z = -4 * w;
    p.rot[kLegR].z = -4 * w;
  } else if (n == Motion::Spin) {
    p.body.y = 360.0f * f;
    p.rot[kArmL] = {0, 0, -85.0f + 10 * Wave(f * 4, 1)};
    p.rot[kArmR] = {0, 0, 85.0f + 10 * Wave(f * 4, 1)};
    p.rot[kLegL].x = -20 * Wave(f * 4, 1);
    p.rot[kLegR].x = 20 * Wave(f * 4, 1);
  } else if (n == Motion::Hop) {
    // Two full waves made positive give four hops in each pass.
    float h = std::fabs(Wave(f * 2, 1));
    p.lift = 0.22f * h;
    p.rot[kArmL] = {0, 0, -160 * h};
    p.rot[kArmR] = {0, 0, 160 * h};
    p.rot[kLegL].z = -14 * h;
    p.rot[kLegR].z = 14 * h;
  } else if (n == Motion::Squat) {
    float w = Wave(f * 2, 1);
    p.pelvis.y = -0.12f * (0.5f + 0.5f * w);
    p.rot[kLegL].x = -30 * (0.5f + 0.5f * w);
    p.rot[kLegR].x = -30 * (0.5f + 0.5f * w);
    p.rot[kArmR] = {-120, 0, 30 + 20 * w};
    p.rot[kArmL] = {-40, 0, -30};
    p.rot[kTorso].y = 20 * Wave(f, 1);
  } else if (n == Motion::Recoil) {
    Hold(p);
    // The kick is strongest as a pass starts and fades fast: about 0.37 of it is left at f = 0.1
    // and under 0.01 at 0.5.
    float kick = std::exp(-f * 10.0f);
    p.rot[kTorso].x = -3 * kick;
    p.rot[kArmR].x -= 8 * kick;
    p.rot[kArmL].x -= 8 * kick;
    c.mask = kUpper;
  } else if (n == Motion::Aim) {
    Hold(p);
    c.mask = kArms;
  } else if (n == Motion::Reload) {
    Hold(p);
    // Rises from 0 to 1 at the middle of the clip and returns to 0, so a reload starts and ends in
    // the plain hold.
    float d = std::sin(once * 3.14159f);
    p.rot[kArmL] = {-70.0f + 55 * d, 38.0f - 30 * d, -4};
    p.rot[kArmR].x += 25 * d;
    p.rot[kHead].x = 12 * d;
    c.mask = kUpper;
  } else if (n == Motion::Sing) {
    Hold(p);
    p.rot[kArmL] = {-140, 25, 10};
    p.rot[kHead].x = -8 + 4 * Wave(sec, 1.5);
    p.rot[kTorso].z = 4 * Wave(sec, 0.8);
    c.mask = kUpper;
  } else if (n == Motion::Rap) {
    p.rot[kArmR] = {-110.0f + 25 * Wave(sec, 2), 0, 20};
    p.rot[kArmL] = {-40, 0, -25};
    p.rot[kHead].x = 8 * std::fabs(Wave(sec, 2));
    c.mask = kUpper;
  } else if (n == Motion::Strum) {
    p.rot[kArmL] = {-60, 40, -20};
    p.rot[kArmR] = {-45.0f + 8 * Wave(sec, 3), -30, 10};
    p.rot[kHead].x = 10;
    c.mask = kUpper;
  } else {
    // Other motions, Motion::Hold among them, show the plain weapon hold, with the mask still
    // covering all bones.
    Hold(p);
  }
  return c;
}

}  // namespace

// A name's position in kMotionNames is the Motion's value, so the two must keep the same order. On
// failure out is left alone.
bool MotionByName(std::string_view name, Motion& out) {
  for (size_t i = 0; i < kMotionNames.size(); ++i)
    if (kMotionNames[i] == name) {
      out = Motion(i);
      return true;
    }
  return false;
}

// No clip at all means standing; a clip with no entry in byClip falls back to the weapon hold.
Motion ClipMotions::Of(std::string_view clip) const {
  if (clip.empty()) return Motion::Stand;
  auto it = byClip.find(clip);
  return it == byClip.end() ? Motion::Hold : it->second;
}

// Gives the full pose whatever the clip's mask, with running at full stride.
Pose MotionPose(Motion m, double normalized, double seconds) { return Clip(m, normalized, seconds, 1).pose; }

// Goes through the layers from the base up, with out holding the result so far. Each upper layer
// changes only the bones in its mask.
Pose PoseFromAnimator(const anim::Animator& a, const ClipMotions& clips, double seconds, float runSpeed) {
  Pose out;
  const auto& layers = a.Asset().Layers();
  for (int l = 0; l < a.LayerCount(); ++l) {
    anim::LayerStatus st = a.CurrentState(l);
    float weight = l == 0 ? 1.0f : a.GetLayerWeight(l);
    if (weight <= 0) continue;
    ClipOut cur = Clip(clips.Of(st.stateName), st.normalizedTime, seconds, runSpeed);
    // Mixes in the previous state only while a transition is under way and its index is valid for
    // this layer; otherwise the current clip stands alone.
    if (st.previousState >= 0 && st.blend < 1 && size_t(l) < layers.size() &&
        size_t(st.previousState) < layers[size_t(l)].states.size()) {
      // The outgoing clip is sampled at the current state's time, so both run in the same phase
      // during the blend.
      ClipOut prev =
          Clip(clips.Of(layers[size_t(l)].states[size_t(st.previousState)].name), st.normalizedTime, seconds, runSpeed);
      // A bone only one of the two clips moves blends from (or to) the layers below.
      Pose from = prev.pose, to = cur.pose;
      for (int b = 0; b < kBoneCount; ++b) {
        if (!(prev.mask & (1u << b))) from.rot[b] = out.rot[b];
        if (!(cur.mask & (1u << b))) to.rot[b] = out.rot[b];
      }
      if (!(prev.mask & 1u)) from.pelvis = out.pelvis, from.body = out.body, from.lift = out.lift;
      if (!(cur.mask & 1u)) to.pelvis = out.pelvis, to.body = out.body, to.lift = out.lift;
      cur.pose = Lerp(from, to, st.blend);
      // The joint mask is needed so that bones only the outgoing clip moves fade back to the lower
      // layers instead of snapping.
      cur.mask |= prev.mask;
    }
    if (l == 0) {
      out = cur.pose;
      continue;
    }
    // Only bone turns are taken from upper layers; pelvis offset, body turn and lift remain the
    // base layer's. At weight 0.5 an arm at 0 below and -78 in this layer ends at -39.
    for (int b = 0; b < kBoneCount; ++b)
      if (cur.mask & (1u << b)) out.rot[b] = glm::mix(out.rot[b], cur.pose.rot[b], weight);
  }
  return out;
}

}  // namespace sk::render
