/*
 * Draws the world from above into an RGB image and saves it as a PNG. AfterFrame decides from the
 * scene time whether a picture is due, builds a file name and hands over to Write, which can also
 * be called directly. Write sizes a Canvas from the navigation mesh, reads the world's objects and
 * paints them in layers, so the order of its blocks is the stacking order. Shapes are given in
 * world metres and become pixels inside Canvas; text is placed in pixels. Between pictures just
 * the next due time and the list of written paths are kept.
 */
#include "session/snapshot.h"

#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "game/bots/field_of_view.h"
#include "game/heroes/character.h"
#include "game/heroes/health_controller.h"
#include "game/match/home_conrtoller.h"
#ifdef SK_CAPTURE_MODE
#include "game/match/ctf_check_win.h"
#include "game/match/home_ctf_controller.h"
#include "game/match/vali_controller.h"
#endif
#include "game/match/match_properties.h"
#include "platform/core/visual.h"
#include "platform/core/world.h"
#include "platform/navigation/nav_scene.h"
#include "platform/physics/physics_scene.h"

namespace sk {

namespace {

struct Rgb {
  uint8_t r, g, b;
};

constexpr Rgb kBackground{28, 30, 34};
constexpr Rgb kMesh{58, 78, 62};
constexpr Rgb kMeshEdge{74, 96, 78};
constexpr Rgb kWall{150, 152, 160};
constexpr Rgb kGate{210, 130, 60};
constexpr Rgb kPatrol{120, 120, 60};
constexpr Rgb kBullet{255, 232, 90};
constexpr Rgb kFlame{255, 140, 40};
constexpr Rgb kMedkit{90, 230, 110};
constexpr Rgb kWhite{245, 245, 245};
constexpr Rgb kDead{90, 90, 90};
// Indexed by whether the team equals 1, so any other team number takes the first colour and cannot
// run past the array.
constexpr std::array<Rgb, 2> kTeam{Rgb{232, 84, 70}, Rgb{80, 146, 242}};
constexpr std::array<Rgb, 2> kHome{Rgb{150, 50, 46}, Rgb{46, 70, 160}};
constexpr Rgb kDelivery{250, 215, 80};
constexpr Rgb kDropped{255, 160, 40};

// Digits and a few marks, 3 x 5 cells, one row per entry, high bit on the left.
const std::array<uint8_t, 5>* Glyph(char c) {
  // Each row holds three bits: 4 is the left cell, 2 the middle, 1 the right. The digit 2 is {7,
  // 1, 7, 4, 7}: full bar, right cell, full bar, left cell, full bar.
  static const std::array<uint8_t, 5> digits[10] = {
      {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
      {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
  static const std::array<uint8_t, 5> dot{0, 0, 0, 0, 2}, colon{0, 2, 0, 2, 0}, dash{0, 0, 7, 0, 0};
  if (c >= '0' && c <= '9') return &digits[c - '0'];
  if (c == '.') return &dot;
  if (c == ':') return &colon;
  if (c == '-') return &dash;
  return nullptr;
}

// An RGB image over a rectangle of the ground. Every shape ends in Put or Blend, which drop pixels
// outside the image, so callers may pass points beyond the edges.
class Canvas {
 public:
  Canvas(Vec3 min, Vec3 max, int ppm) : min_(min), max_(max), ppm_(ppm) {
    // Rounded up so a partial pixel at the far edge still fits: 100 by 70 metres at 10 pixels per
    // metre gives 1000 by 700.
    w_ = int(std::ceil((max.x - min.x) * ppm));
    h_ = int(std::ceil((max.z - min.z) * ppm));
    px_.assign(size_t(w_) * size_t(h_) * 3, 0);
    for (int i = 0; i < w_ * h_; ++i) Put(i % w_, i / w_, kBackground);
  }
  int width() const { return w_; }
  int height() const { return h_; }
  const uint8_t* data() const { return px_.data(); }

  // World (x, z) to pixels: north up.
  float X(float x) const { return (x - min_.x) * float(ppm_); }
  // Image rows count downwards, so z is subtracted from the maximum; the northern edge lands on
  // row 0.
  float Y(float z) const { return (max_.z - z) * float(ppm_); }

  void Put(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    uint8_t* p = &px_[(size_t(y) * size_t(w_) + size_t(x)) * 3];
    p[0] = c.r, p[1] = c.g, p[2] = c.b;
  }
  // Moves each channel towards the colour by the fraction a, which must lie in 0 to 1 for the
  // result to fit a byte. Red 28 blended with 232 at 0.07 gives 42.28, stored as 42.
  void Blend(int x, int y, Rgb c, float a) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    uint8_t* p = &px_[(size_t(y) * size_t(w_) + size_t(x)) * 3];
    p[0] = uint8_t(p[0] + (c.r - p[0]) * a), p[1] = uint8_t(p[1] + (c.g - p[1]) * a),
    p[2] = uint8_t(p[2] + (c.b - p[2]) * a);
  }

  // A filled polygon given in world (x, z), convex or not (even-odd rule).
  void Polygon(const std::vector<Vec3>& pts, Rgb c, float alpha = 1) {
    if (pts.size() < 3) return;
    float y0 = 1e9f, y1 = -1e9f;
    for (auto& p : pts) y0 = std::min(y0, Y(p.z)), y1 = std::max(y1, Y(p.z));
    // Rows are clamped to the image first, so a polygon reaching far outside costs no extra
    // passes.
    for (int y = std::max(0, int(y0)); y <= std::min(h_ - 1, int(y1)); ++y) {
      float sy = float(y) + 0.5f;
      std::vector<float> xs;
      for (size_t i = 0; i < pts.size(); ++i) {
        float ay = Y(pts[i].z), by = Y(pts[(i + 1) % pts.size()].z);
        float ax = X(pts[i].x), bx = X(pts[(i + 1) % pts.size()].x);
        // One end of the edge counts as on the row and the other does not, so a corner exactly on
        // the sample line is not counted twice where the outline passes through it. A level edge
        // never qualifies, which also keeps the division away from zero.
        if ((ay <= sy && by > sy) || (by <= sy && ay > sy)) xs.push_back(ax + (sy - ay) / (by - ay) * (bx - ax));
      }
      std::sort(xs.begin(), xs.end());
      // Sorted crossings pair up as entry and exit. Crossings at 10.4 and 14.6 round to 10 and 15
      // and fill pixels 10 to 14, so shapes sharing an edge neither overlap nor leave a gap there.
      for (size_t i = 0; i + 1 < xs.size(); i += 2)
        for (int x = std::max(0, int(std::lround(xs[i]))); x < std::min(w_, int(std::lround(xs[i + 1]))); ++x)
          alpha >= 1 ? Put(x, y, c) : Blend(x, y, c, alpha);
    }
  }
  void Line(Vec3 a, Vec3 b, Rgb c, float alpha = 1) {
    float ax = X(a.x), ay = Y(a.z), bx = X(b.x), by = Y(b.z);
    // One step more than the longer side in whole pixels, so steps stay under a pixel and leave no
    // holes. The added one also keeps n above zero when both ends coincide.
    int n = int(std::max(std::fabs(bx - ax), std::fabs(by - ay))) + 1;
    for (int i = 0; i <= n; ++i) {
      float t = float(i) / float(n);
      int x = int(std::lround(ax + (bx - ax) * t)), y = int(std::lround(ay + (by - ay) * t));
      alpha >= 1 ? Put(x, y, c) : Blend(x, y, c, alpha);
    }
  }
  void Disc(Vec3 at, float radiusMetres, Rgb c) {
    float cx = X(at.x), cy = Y(at.z), r = radiusMetres * float(ppm_);
    for (int y = int(cy - r) - 1; y <= int(cy + r) + 1; ++y)
      for (int x = int(cx - r) - 1; x <= int(cx + r) + 1; ++x)
        if ((float(x) + 0.5f - cx) * (float(x) + 0.5f - cx) + (float(y) + 0.5f - cy) * (float(y) + 0.5f - cy) <= r * r)
          Put(x, y, c);
  }
  // Drawn as 48 straight pieces, with the radius in metres.
  void Ring(Vec3 at, float radiusMetres, Rgb c) {
    for (int i = 0; i < 48; ++i) {
      float a0 = float(i) * 2 * kPi / 48, a1 = float(i + 1) * 2 * kPi / 48;
      Line(at + Vec3{std::sin(a0), 0, std::cos(a0)} * radiusMetres, at + Vec3{std::sin(a1), 0, std::cos(a1)} * radiusMetres, c);
    }
  }
  // Text of digits and marks in pixels, `scale` pixels per cell.
  void Text(float x, float y, const std::string& s, Rgb c, int scale = 2) {
    for (char ch : s) {
      if (const auto* g = Glyph(ch))
        for (int row = 0; row < 5; ++row)
          for (int col = 0; col < 3; ++col)
            if ((*g)[size_t(row)] & (4 >> col))
              for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx) Put(int(x) + col * scale + dx, int(y) + row * scale + dy, c);
      // Three cells of glyph and one of space. Characters without a glyph advance too and leave a
      // blank.
      x += float(4 * scale);
    }
  }

 private:
  // Only x and z of the corners matter here; height plays no part in the picture.
  Vec3 min_, max_;
  int ppm_;
  int w_ = 0, h_ = 0;
  std::vector<uint8_t> px_;
};

// Gives the box's four ground corners in world space, scaled first and then turned with the
// object. They run around the outline in order, which Polygon and the outline drawing need; a
// crossed order would give a bow tie.
std::vector<Vec3> Footprint(const SceneObject& o, const BoxVolume& b) {
  Vec3 h = Scale(b.size, o.lossyScale()) * 0.5f;
  Vec3 c = Scale(b.center, o.lossyScale());
  std::vector<Vec3> pts;
  for (Vec3 corner : {Vec3{-h.x, 0, -h.z}, Vec3{h.x, 0, -h.z}, Vec3{h.x, 0, h.z}, Vec3{-h.x, 0, h.z}})
    pts.push_back(o.position() + o.rotation() * (c + corner));
  return pts;
}

// World height of the box's top, without regard to rotation. At y 0 with centre 0.5, height 1 and
// scale 3 it is 1.5 + 1.5 = 3.
float BoxTop(const SceneObject& o, const BoxVolume& b) {
  return o.position().y + b.center.y * o.lossyScale().y + b.size.y * o.lossyScale().y * 0.5f;
}

// Paints a view sector; angle is the full opening in degrees. Yaw is measured from +z towards +x,
// hence atan2(x, z) here and sine for x, cosine for z below.
void Cone(Canvas& cv, Vec3 at, Vec3 forward, float radius, float angle, Rgb c) {
  forward.y = 0;
  forward = forward.Normalized();
  float yaw = std::atan2(forward.x, forward.z);
  float half = angle * 0.5f * kDeg2Rad;
  std::vector<Vec3> fan{at};
  // Seventeen arc points follow the apex. For 90 degrees they run from 45 left of the yaw to 45
  // right in steps of 5.625.
  for (int i = 0; i <= 16; ++i) {
    float a = yaw - half + 2 * half * float(i) / 16;
    fan.push_back(at + Vec3{std::sin(a), 0, std::cos(a)} * radius);
  }
  cv.Polygon(fan, c, 0.07f);
  cv.Line(at, fan[1], c, 0.5f);
  cv.Line(at, fan.back(), c, 0.5f);
}

}  // namespace

Snapshotter::Snapshotter(World& world, std::string directory, double everySeconds)
    : world_(world), dir_(std::move(directory)), every_(everySeconds), next_(everySeconds) {}

bool Snapshotter::AfterFrame(double t, std::string& error) {
  if (every_ <= 0 || t + 1e-9 < next_) return true;
  // The next picture falls on the next whole multiple of the interval, however late this frame is.
  next_ = every_ * (std::floor((t + 1e-9) / every_) + 1);
  char name[64];
  // Padded to six characters so names sort by time: 12.5 becomes t0012.5.png. Times that round to
  // the same tenth share a name.
  std::snprintf(name, sizeof name, "t%06.1f.png", t);
  return Write((std::filesystem::path(dir_) / name).string(), t, error);
}

bool Snapshotter::Write(const std::string& path, double t, std::string& error) {
  std::error_code ec;
  // An error here is not reported on its own; if the folder is really unusable, the PNG write
  // below fails and returns the message.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  auto* nav = world_.service<NavigationService>();
  const NavMesh* mesh = nav ? nav->mesh() : nullptr;

  // The picture covers the navigation mesh (or the solid geometry) with a margin.
  Vec3 lo{-50, 0, -35}, hi{50, 0, 35};
  if (mesh) lo = mesh->BoundsMin() - Vec3{2, 0, 2}, hi = mesh->BoundsMax() + Vec3{2, 0, 2};
  Canvas cv(lo, hi, kPixelsPerMetre);

  if (mesh)
    for (auto& poly : mesh->DebugPolygons()) {
      cv.Polygon(poly, kMesh);
      for (size_t i = 0; i < poly.size(); ++i) cv.Line(poly[i], poly[(i + 1) % poly.size()], kMeshEdge);
    }

  // The bases over the mesh: their "Home" volumes in the team's tint.
  std::vector<SceneObject*> homes;
  world_.FindAllWithTag("Home", homes);
  for (SceneObject* h : homes) {
    auto* box = h->Get<BoxVolume>();
    if (!box || !h->activeInHierarchy()) continue;
    auto* gate = h->GetInParent<HomeConrtoller>();
    // A base with no controller on or above it falls back to team 0's tint.
    int team = gate && gate->team == 1 ? 1 : 0;
    cv.Polygon(Footprint(*h, *box), kHome[size_t(team)], 0.55f);
  }

  // Capture The Flag: each base's intruder volume, a faint tint with its outline, and its
  // delivery volume, outlined in gold.
  [[maybe_unused]] auto outline = [&](const std::vector<Vec3>& pts, Rgb c) {
    // The modulo joins the last point back to the first.
    for (size_t i = 0; i < pts.size(); ++i) cv.Line(pts[i], pts[(i + 1) % pts.size()], c);
  };
#ifdef SK_CAPTURE_MODE
  std::vector<HomeCTFController*> intruders;
  world_.FindAllComponents(intruders);
  for (HomeCTFController* h : intruders) {
    auto* box = h->object().Get<BoxVolume>();
    if (!box || !h->object().activeInHierarchy()) continue;
    auto pts = Footprint(h->object(), *box);
    cv.Polygon(pts, kHome[size_t(h->team == 1)], 0.25f);
    outline(pts, kHome[size_t(h->team == 1)]);
  }
  std::vector<CTFCheckWin*> deliveries;
  world_.FindAllComponents(deliveries);
  for (CTFCheckWin* d : deliveries)
    if (auto* box = d->object().Get<BoxVolume>(); box && d->object().activeInHierarchy())
      outline(Footprint(d->object(), *box), kDelivery);
#endif

  // Walls, cover and closed gates: the footprints of solid boxes that stand above the floor.
  for (auto& up : world_.objects()) {
    SceneObject* o = up.get();
    if (!o->activeInHierarchy() || o->destroyed()) continue;
    auto* box = o->Get<BoxVolume>();
    // Triggers, disabled boxes and boxes attached to a body are not fixed obstacles, so they are
    // left out.
    if (!box || box->isTrigger || !box->IsActiveAndEnabled() || box->attachedBody()) continue;
    if (o->layer() != 0 && o->layer() != 1) continue;
    // The floor has to be skipped because walls are painted opaque and it would cover the mesh and
    // bases already drawn.
    if (BoxTop(*o, *box) < 0.1f) continue;  // the floor
    Rgb c = o->layer() == 1 ? kGate : kWall;
    // Channels are squeezed into 40 to 240, so a black wall still stands out from the background;
    // 0.5 becomes 140.
    if (auto* mv = o->Get<MeshVisual>(); mv && o->layer() == 0)
      c = Rgb{uint8_t(std::clamp(mv->color.r, 0.0f, 1.0f) * 200 + 40), uint8_t(std::clamp(mv->color.g, 0.0f, 1.0f) * 200 + 40),
              uint8_t(std::clamp(mv->color.b, 0.0f, 1.0f) * 200 + 40)};
    cv.Polygon(Footprint(*o, *box), c);
  }

  if (SceneObject* path = world_.FindWithTag("PatrolPath"))
    for (SceneObject* p : path->children()) cv.Disc(p->position(), 0.25f, kPatrol);

  // Where the bots are going.
  if (nav)
    for (NavAgent* a : nav->Agents()) {
      auto corners = a->PathCorners();
      // Written as i + 1 < size so an empty path draws nothing instead of wrapping the unsigned
      // size.
      for (size_t i = 0; i + 1 < corners.size(); ++i) cv.Line(corners[i], corners[i + 1], kPatrol, 0.6f);
    }

  std::vector<SceneObject*> found;
  world_.FindAllWithTag("Medkit", found);
  for (SceneObject* m : found) {
    if (!m->activeInHierarchy()) continue;
    Vec3 p = m->position();
    cv.Line(p - Vec3{0.5f, 0, 0}, p + Vec3{0.5f, 0, 0}, kMedkit);
    cv.Line(p - Vec3{0, 0, 0.5f}, p + Vec3{0, 0, 0.5f}, kMedkit);
    cv.Ring(p, 0.5f, kMedkit);
  }
  // The list is shared by several searches and emptied before each reuse, so earlier finds are not
  // drawn again as something else.
  found.clear();
  world_.FindAllWithTag("Turret", found);
  for (SceneObject* tur : found) {
    if (!tur->activeInHierarchy()) continue;
    auto* h = tur->GetInParent<HealthController>();
    // A turret that is dead, or has no health controller on or above it, is grey.
    Rgb c = h && !h->death ? kTeam[size_t(h->team == 1)] : kDead;
    Vec3 p = tur->position();
    cv.Polygon({p + Vec3{-0.6f, 0, -0.6f}, p + Vec3{0.6f, 0, -0.6f}, p + Vec3{0.6f, 0, 0.6f}, p + Vec3{-0.6f, 0, 0.6f}}, c);
    cv.Ring(p, 0.9f, kWhite);
  }

  if (MatchProperties* stats = MatchProperties::instance)
    for (auto& ref : stats->characters) {
      Character* c = ref.get();
      if (!c) continue;
      Rgb col = kTeam[size_t(c->team == 1)];
      Vec3 p = c->object().position();
      if (c->death) {
        cv.Line(p + Vec3{-0.5f, 0, -0.5f}, p + Vec3{0.5f, 0, 0.5f}, col);
        cv.Line(p + Vec3{-0.5f, 0, 0.5f}, p + Vec3{0.5f, 0, -0.5f}, col);
      } else {
        SceneObject* root = c->object().parent();
        auto* fov = root ? root->Get<FieldOfView>() : nullptr;
        if (fov)
          Cone(cv, root->position(), root->forward(), fov->viewRadius, fov->viewAngle, col);
        else
          Cone(cv, p, c->object().forward(), 6, 90, col);
        // Disc, facing line and rings go over the cone. Radii of 0.55, 0.7 and 0.9 keep the disc,
        // the grey hidden ring and the white player ring apart.
        cv.Disc(p, 0.55f, col);
        cv.Line(p, p + c->object().forward() * 1.2f, kWhite);
        if (c->isPlayer()) cv.Ring(p, 0.9f, kWhite);
        if (c->healthController && c->healthController->hided) cv.Ring(p, 0.7f, kDead);
      }
      // The offset is in pixels: 7 to the right clears the 5.5 pixel disc, and 12 up leaves the 10
      // pixel high digits just above the centre.
      cv.Text(cv.X(p.x) + 7, cv.Y(p.z) - 12, std::to_string(c->playerID), c->death ? kDead : kWhite);
    }

  // The briefcases over the fighters: a square in the owner's colour, outlined white at home,
  // gold on its carrier (beside the carrier's disc), orange on the ground.
#ifdef SK_CAPTURE_MODE
  std::vector<ValiController*> valies;
  world_.FindAllComponents(valies);
  for (ValiController* v : valies) {
    Vec3 p = v->object().position();
    Rgb edge = kWhite;
    if (v->state == ValiController::kCarried) {
      p += Vec3{0.9f, 0, 0.9f};
      edge = kDelivery;
    } else if (v->state == ValiController::kDropped) {
      edge = kDropped;
      cv.Ring(p, 1.2f, kDropped);
    }
    std::vector<Vec3> sq{p + Vec3{-0.6f, 0, -0.45f}, p + Vec3{0.6f, 0, -0.45f}, p + Vec3{0.6f, 0, 0.45f},
                         p + Vec3{-0.6f, 0, 0.45f}};
    cv.Polygon(sq, kTeam[size_t(v->team == 1)]);
    outline(sq, edge);
  }
#endif

  for (const char* tag : {"Bullet", "ThrowFire"}) {
    found.clear();
    world_.FindAllWithTag(tag, found);
    for (SceneObject* b : found)
      if (b->activeInHierarchy()) cv.Disc(b->position(), 0.2f, tag[0] == 'B' ? kBullet : kFlame);
  }

  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.1f", t);
  // Stamped last, in pixels from the top left corner, so no shape can cover the time.
  cv.Text(8, 8, stamp, kWhite, 3);

  // The last argument is the bytes per row; rows are packed without padding, so it is three times
  // the width.
  if (!stbi_write_png(path.c_str(), cv.width(), cv.height(), 3, cv.data(), cv.width() * 3)) {
    error = "cannot write the picture " + path;
    return false;
  }
  written_.push_back(path);
  return true;
}

}  // namespace sk
