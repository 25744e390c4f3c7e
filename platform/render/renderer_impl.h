// The renderer's inside, shared by its scene pass (renderer.cpp) and its interface pass
// (interface.cpp). Not for other code.
#pragma once

#include <algorithm>
#include <deque>
#include <cmath>
#include <glm/glm.hpp>
#include <functional>
#include <glm/gtc/quaternion.hpp>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/render/interface_pass.h"
#include "platform/core/render_scene.h"
#include "platform/render/figures.h"
#include "platform/render/gl.h"
#include "platform/render/looks.h"
#include "platform/render/program.h"
#include "platform/render/renderer.h"
#include "platform/render/textures.h"

struct ImFont;

namespace sk {

class SceneObject;
class Widget;

namespace render {

// The world's markers (names and bars over fighters) are drawn from this far to this far.
inline constexpr float kMarkerNear = 1.6f, kMarkerFar = 60;

// The dark, see-through backing of a hero's picture on the interface.
inline constexpr glm::vec4 kCardBacking{0.1f, 0.12f, 0.16f, 0.6f};

// The lowest ring of the sky the arena draws, in degrees above the horizon.
inline constexpr float kSkyFloor = -10;

struct Material {
  glm::vec3 color{0.6f};
  int pattern = 0;  // a row of kPatterns (looks.h)
  int blend = 0;    // 0 opaque, 1 alpha, 2 add
  float alpha = 1;
  float glow = 0;
  int effect = 0;   // a row of kEffects (looks.h); 0 none
  bool team = false;
  const PatternInfo& surface() const { return kPatterns[size_t(pattern)]; }
  const EffectInfo& look() const { return kEffects[size_t(effect)]; }
  // Ground and floor tiles lie under everything: they hide nothing and only receive shadows.
  bool underfoot() const { return surface().underfoot; }
};

struct GpuMesh {
  // Drawn by index: corners that triangles share (a round part's) are transformed once.
  GLuint vao = 0, vbo = 0, ebo = 0;
  GLsizei count = 0;  // indices
  GLenum indexType = GL_UNSIGNED_SHORT;
  // A sphere round every vertex, in the mesh's own space: what the views test against.
  glm::vec3 centre{0};
  float radius = 0;
  glm::vec3 lo{0}, hi{0};  // the box round every vertex, in the mesh's own space
  // The vertices themselves, three a triangle, for merging pieces that stand still into one mesh.
  std::vector<Vertex> vertices;
  // A figure's or model's fewer-faceted copy (none for shapes), for far away and the sun's view.
  std::shared_ptr<const GpuMesh> coarse;
  // Binds and draws the mesh, or its coarse copy when asked and it has one, from index `first`.
  void Draw(bool coarse = false, GLsizei first = 0) const;
  void Release();
};

// A piece of the scene that may be merged with others (what it is drawn with, where) and how
// long it has stood still.
struct StillPiece {
  glm::mat4 model{1};
  const GpuMesh* mesh = nullptr;
  const Material* mat = nullptr;
  glm::vec3 team{1}, tint{1};
  uint32_t stillFrames = 0;
  uint64_t seenFrame = 0;
  bool batched = false;
  bool grouped = false;  // still when the batches were last made (merged, or alone in its group)
};

// Still pieces drawn with the same material, colours and team, near each other, as one mesh.
struct Batch {
  GpuMesh mesh;
  const Material* mat = nullptr;
  glm::vec3 team{1}, tint{1};
  bool sunless = false;  // only faces turned from the sun: no shadow to look up, none to cast
};


// What the lit shader is compiled for (see shaders.h): one program each, kept by the whole
// kind (so a new row of an effect or pattern table never shares another's program).
struct LitKind {
  int effect = 0, pattern = 0;
  bool shadow = false, twoSided = false;
  auto operator<=>(const LitKind&) const = default;
};

// The kind a material's surface is drawn with: in the shadow or not, with back faces or not
// (effects have neither shadow nor pattern).
inline LitKind KindFor(const Material& m, bool shadowed, bool twoSided) {
  return {m.effect, m.effect ? 0 : m.pattern, shadowed && !m.effect, twoSided};
}
// Every kind the frame may draw a material with: an opaque surface front faces only (the
// opaque passes), a see-through one both faces (the blended passes), an effect either way (an
// opaque one fades into the blended pass); each with and without the sun's shadow.
inline std::vector<LitKind> KindsOf(const Material& m) {
  bool opaque = m.blend == 0 && m.alpha >= 1;
  std::vector<LitKind> out;
  for (bool shadowed : {false, true})
    for (bool twoSided : {false, true}) {
      if (twoSided == opaque && !(m.effect && opaque)) continue;
      LitKind k = KindFor(m, shadowed, twoSided);
      if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
    }
  return out;
}

// A compiled lit program with the locations of what changes from one draw to the next, and
// what it was last given: the frame's values and the bone matrices.
struct LitProgram {
  Program p;
  GLint model = -1, bones = -1, color = -1, team = -1, glow = -1, patternScale = -1;
  uint64_t stamp = 0;
  const glm::mat4* bonesNow = nullptr;
};

// The lit shader's values for a whole frame (or one picture of the gallery).
struct LitFrame {
  glm::mat4 viewProj{1}, lightVP{1};
  glm::vec3 sunDir{0, 1, 0}, sunColor{1}, ambient{0.4f}, groundAmbient{0.3f}, fogColor{0.7f}, camPos{0};
  float fogDensity = 0, time = 0;
};

// The arena's light and air (content/render/world.json).
struct Environment {
  glm::vec3 sunDir = glm::normalize(glm::vec3(-0.45f, 0.8f, -0.35f));
  glm::vec3 sunColor{1.05f, 0.97f, 0.85f};
  glm::vec3 skyAmbient{0.42f, 0.48f, 0.58f};
  glm::vec3 groundAmbient{0.3f, 0.27f, 0.22f};
  glm::vec3 horizon{0.74f, 0.83f, 0.92f};
  glm::vec3 zenith{0.27f, 0.5f, 0.86f};
  float fogDensity = 0.0105f;
};

inline glm::vec3 G(Vec3 v) { return {v.x, v.y, v.z}; }
inline glm::quat G(Quat q) { return glm::quat(q.w, q.x, q.y, q.z); }
// An object's place, turn and `scale` as one matrix.
glm::mat4 WorldMatrix(const SceneObject* o, glm::vec3 scale);
// Our world: x right, y up, z forward. The view maps forward to the screen's depth.
glm::mat4 ViewMatrix(glm::vec3 eye, glm::quat rot);

// How long a piece stands still (frames) before it is merged with its neighbours.
inline constexpr uint32_t kStillFrames = 30;

// One thing the scene pass draws this frame.
struct Item {
  const GpuMesh* mesh;
  glm::mat4 model;
  const Material* mat;
  glm::vec3 team;
  int figure = -1;  // index into the frame's figures: its bone matrices
  uint64_t serial = 0;  // its object's, for a piece that may be merged
  bool sunless = false;  // faces turned from the sun only
  float alpha = 1;
  float dist = 0;
  glm::vec3 tint{1};
  // Its mesh's bounding sphere in the world.
  glm::vec3 centre{0};
  float radius = 0;
};

// The planes of a view's box (from its view-projection matrix, GL's depth range), to leave out
// what lies wholly outside before the driver transforms every vertex of it.
struct Frustum {
  glm::vec4 planes[6];
  explicit Frustum(const glm::mat4& m) {
    glm::mat4 t = glm::transpose(m);
    planes[0] = t[3] + t[0];
    planes[1] = t[3] - t[0];
    planes[2] = t[3] + t[1];
    planes[3] = t[3] - t[1];
    planes[4] = t[3] + t[2];
    planes[5] = t[3] - t[2];
    for (auto& p : planes) p /= glm::length(glm::vec3(p));
  }
  bool Sees(glm::vec3 c, float r) const {
    for (const auto& p : planes)
      if (glm::dot(glm::vec3(p), c) + p.w < -r) return false;
    return true;
  }
};

struct FigureInstance {
  const SceneObject* obj;
  glm::mat4 world, inverse;
  glm::mat4 bones[render::kBoneCount];
};

// What one DrawScene works on, handed from pass to pass: the camera, the frame's figures and
// items, the sun's view and the target. Made anew each frame; the renderer's lasting state
// (programs, batches, the effects' ages) stays in Renderer::Impl.
struct SceneFrame {
  const SceneObject* camera = nullptr;
  RenderScene* scene = nullptr;  // the world's visuals
  int width = 1, height = 1;  // the window's pixels
  GLint screenFbo = 0;         // where the picture goes: the window, or the caller's framebuffer
  glm::vec3 eye{0, 10, -20};
  glm::mat4 view{1}, proj{1};
  double t = 0;  // realtime, seconds
  std::vector<FigureInstance> figures;
  std::unordered_map<const SceneObject*, int> figureOf;
  std::vector<Item> opaque, blended;
  // The first-person rig's pieces: drawn last, over a cleared depth, so that no wall or cover
  // the camera stands against cuts into the weapon and arms.
  std::vector<Item> firstOpaque, firstBlended;
  // Still pieces: a merged one moved or went (stale), one became still, how many merged were seen.
  bool stale = false, newlyStill = false;
  size_t batchedSeen = 0;
  std::vector<Item> inBatches;  // drawn by their batch, unless the batches are made again
  bool shadows = false;
  glm::mat4 lightVP{1};
  bool scaled = false;  // drawn into a smaller buffer, then copied up
  int vw = 1, vh = 1;   // the main pass's pixels
  // What the last draw left bound, so that the next binds only what differs.
  int boundPattern = -1;
  LitProgram* current = nullptr;
};

struct FloatingText {
  glm::vec3 pos;
  std::string text;
  Color color;
  double born;
};

struct FeedLine {
  std::string killer, victim;
  Color killerColor, victimColor;
  double born;
};

// What the renderer is told of the game's names (content/render/game.json): it looks for no
// name of its own.
struct GameNames {
  ClipMotions clips;
  std::string runSpeed;  // the animator float that sets a run's stride
  std::string headPart;  // what hangs below an object of this name in a fighter moves with the head
  std::string rig, rigKick, rigDip;  // the first-person rig object and its two states that move it
  std::string lawn;      // the gallery's ground material
  struct Marker {
    enum Draw { Bar, BackedBar, Icon } draw = Bar;
    bool ownColor = false;  // the bar in `color`, not its image's
    glm::vec3 color{1};
  };
  std::map<std::string, Marker, std::less<>> markers;  // by widget object name
  struct Sprite {
    std::string prefix;
    // Face, Figure: a hero's picture; Helmet: a hero's head wearing the helmet; Dance: a hero
    // in the dance's pose; Pointer: a bold arrow in the widget's colour, turned by the object's
    // roll (0 degrees: right).
    enum Draw { Icon, Face, Figure, Helmet, Dance, Pointer } draw = Icon;
    std::string icon;  // the drawn icon's name (for a picture: drawn when it cannot be)
  };
  std::vector<Sprite> sprites;  // the first that matches
  // How a sprite is drawn; `icon` gets the icon's name (the path's last segment by default),
  // `rest` what follows the prefix that matched.
  Sprite::Draw SpriteDraw(std::string_view path, std::string_view& icon, std::string_view* rest = nullptr) const {
    icon = path.substr(path.rfind('/') + 1);
    for (const Sprite& s : sprites)
      if (path.substr(0, s.prefix.size()) == s.prefix) {
        if (!s.icon.empty()) icon = s.icon;
        if (rest) *rest = path.substr(s.prefix.size());
        return s.draw;
      }
    return Sprite::Icon;
  }
  // Where the shop's item pictures read what a hero wears and how it dances.
  struct Items {
    std::string helmets;  // the folder of the helmets' templates, in the content folder
    std::string heroes;   // the folder of the heroes' templates
    std::string body;     // the object of a hero's template whose head part wears a helmet
    std::vector<std::string> dances;  // the clips of dance items 1, 2, ...
    std::string otherDance;           // the clip of any other dance item
  } items;
};

// A helmet as a picture wears it (Renderer::Impl::ReadHelmet).
struct WornItem {
  std::string shape;
  glm::vec3 size{1}, head{0, 1.75f, 0};
  std::vector<std::string> materials;
};

// The renderer's content files (settings.cpp), read strictly: false with the file and the path
// of the first bad value.
bool ReadWorld(const std::string& path, Environment& env, QualityLevel (&levels)[3], std::string& error);
bool ReadMaterials(const std::string& path, Material& byDefault, std::map<std::string, Material, std::less<>>& out,
                   std::string& error);
bool ReadInterface(const std::string& path, std::string& font, std::vector<float>& sizes, std::string& error);
bool ReadGameNames(const std::string& path, GameNames& out, std::string& error);

struct InterfaceFrame;  // interface.cpp

// The world-space canvas an object's widgets lie on (itself or its nearest canvas above it), or
// null when that canvas is the screen's.
const SceneObject* MarkerCanvas(const SceneObject* o);

}  // namespace render

struct Renderer::Impl {
  std::string contentDir;
  render::FigureLibrary figures;
  std::map<std::string, render::Material, std::less<>> materials;
  render::Material defaultMaterial;
  render::GameNames names;
  std::map<std::string, render::GpuMesh, std::less<>> meshes;  // shapes and models by name
  render::Program depth, sky, skySun, stretch;
  GLuint stretchVao = 0;  // no attributes: the stretch's triangle comes from the vertex index
  std::map<render::LitKind, render::LitProgram> litPrograms;
  render::LitFrame litFrame;
  uint64_t litStamp = 0;
  // The arena's walls, floors and cover do not move: once still for a while they are drawn
  // merged (far fewer draws), and a piece that moves or goes is drawn on its own again.
  std::unordered_map<uint64_t, render::StillPiece> still;  // by object serial
  std::vector<render::Batch> batches;
  size_t batchedPieces = 0;
  uint64_t batchesBuilt = 0;  // the frame they were made in
  void RebuildBatches();
  // Identity bone matrices, for whatever is not a posed figure.
  glm::mat4 identityBones[render::kBoneCount];
  render::GpuMesh skyDome, sunCap;
  GLsizei skyUnderFloor = 0;  // the dome's indices under kSkyFloor, at the front of its list
  GLuint patternTex[render::kPatternCount] = {};  // by render::Pattern
  // Shadow map.
  GLuint shadowFbo = 0, shadowTex = 0;
  int shadowSize = 0;
  // The scaled 3D view.
  GLuint sceneFbo = 0, sceneColor = 0, sceneDepth = 0;
  int sceneW = 0, sceneH = 0;
  int qualityLevel = 2;
  QualityLevel q;           // the level in effect, its resolutionScale cut by the pixel ratio
  float pixelRatio = 1;     // window pixels per layout pixel
  float sceneRatio = 0;     // above 0: every level's sceneRatio
  QualityLevel levels[3] = {{0, 0.6f, false, true}, {1024, 0.8f, true, true}, {2048, 1.0f, true, true}};
  render::Environment env;
  // Camera of the last scene pass, for the world markers.
  glm::mat4 viewProj{1};
  glm::vec3 camPos{0};
  glm::vec3 camFwd{0, 0, 1};
  int viewW = 1, viewH = 1;
  double now = 0;
  // First sight and last position of effect objects, by object serial: effects play by age.
  struct Seen {
    double born;
    glm::vec3 last;
    glm::vec3 dir{0};
    uint64_t frame;
  };
  std::unordered_map<uint64_t, Seen> seen;
  uint64_t frameNo = 0;
  // The world's markers (names and bars over fighters, on a world-space canvas) stand in the
  // world: one behind a wall is hidden. A small card at each canvas is drawn against the
  // scene's depth inside an occlusion query, read in a later frame and never waited for.
  struct Sight {
    GLuint query = 0;
    bool asked = false;  // a query is out
    bool seen = true;    // what the last answer said (shown until one comes)
    uint64_t frame = 0;  // when last wanted
  };
  std::unordered_map<uint64_t, Sight> sights;  // by the canvas object's serial
  bool steady = false;  // the answers waited for, a frame after they were asked (SetSteadyPictures)
  render::GpuMesh probe;                      // the card: a unit square facing -z
  void ProbeMarkers(const World& w, const glm::mat4& view);
  bool MarkerSeen(const SceneObject* canvas) const {
    auto it = sights.find(canvas->serial());
    return it == sights.end() || it->second.seen;
  }
  std::vector<render::FloatingText> floating;
  // This frame's large flat fills, alive until its draw lists are drawn (DrawLargeFill).
  std::deque<render::FlatRect> flatRects;
  std::vector<render::FeedLine> feed;
  // Interface.
  std::vector<ImFont*> fonts;  // by size, ascending
  std::vector<float> fontSizes;
  std::map<std::string, GLuint, std::less<>> portraits;  // sprite path -> texture
  double cpuMs = 0;
  FrameReport report;
  // Counting the passes' fragments (work_count.cpp): off unless a benchmark asks.
  struct Counted {
    std::string pass;
    GLuint passed = 0, shaded = 0;
  };
  bool counting = false, countShaded = false;
  std::vector<Counted> counted;
  std::vector<GLuint> sparePassed, spareShaded;
  void BeginCounted(const char* pass);
  void EndCounted();

  // The lit program of a kind, compiled on first use; null (and logged once) when it fails.
  render::LitProgram* Lit(render::LitKind kind, std::string* error = nullptr);
  // Binds a lit program with this frame's values and `bones` (identity when null).
  void UseLit(render::LitProgram& p, const glm::mat4* bones = nullptr);
  // The light of the gallery's and the portraits' pictures: no shadows, no fog.
  render::LitFrame PictureLight(const glm::mat4& viewProj, glm::vec3 cam) const;
  void SetLitFrame(const render::LitFrame& f) {
    litFrame = f;
    ++litStamp;
  }
  const render::Material& MaterialOf(const std::vector<std::string>& names, int* team) const;
  std::vector<const render::Material*> AllMaterials() const {
    std::vector<const render::Material*> all{&defaultMaterial};
    for (auto& [name, m] : materials) all.push_back(&m);
    return all;
  }
  // The sky behind everything else: the sky program over a dome round the eye (the caller
  // sets the depth state it needs).
  // `whole`: the dome under kSkyFloor too (the home screen's view, which nothing hides). In
  // the arena walls and ground hide it, and a software renderer tests the depth of every pixel
  // a shape covers, hidden or not; where it would show, the frame's clear colour is the sky's
  // colour at the floor.
  void DrawSky(const glm::mat4& proj, const glm::mat4& view, float time, bool whole);
  // The sky's colour at kSkyFloor (the sky shader's darkening under the horizon), which the
  // arena's frame is cleared to.
  glm::vec3 BelowTheSky() const {
    float down = -std::sin(glm::radians(render::kSkyFloor));
    return env.horizon * (1.0f - 0.3f * std::min(down * 4.0f, 1.0f));
  }
  GLuint Portrait(const std::string& sprite, bool whole);
  GLuint ItemPortrait(const std::string& sprite, std::string_view rest, bool helmet);
  bool ReadHelmet(const std::string& hero, const std::string& item, render::WornItem& out) const;
  GLuint Picture(int width, int height, const std::function<void()>& draw);
  // The scene's passes, in the order DrawScene runs them (scene_passes.cpp, README.md).
  render::SceneFrame BeginScene(World& w, const SceneObject* camera, int width, int height);
  const RenderScene::Resolved& Resolve(RenderScene::Entry& e);
  void PoseFigures(render::SceneFrame& F);
  void GatherVisuals(render::SceneFrame& F);
  void AnimateEffect(const SceneObject& o, const render::Material& mat, glm::vec3 scale, double t, render::Item& it);
  bool KeepStill(uint64_t serial, render::SceneFrame& F, render::Item& it);
  void MergeStillPieces(render::SceneFrame& F);
  void ShadowPass(render::SceneFrame& F);
  void BindSceneTarget(render::SceneFrame& F);
  void DrawItem(render::SceneFrame& F, const render::Item& it, bool twoSided);
  void OpaquePass(render::SceneFrame& F);
  void SkyPass(const World& w, render::SceneFrame& F);
  void BlendedPass(render::SceneFrame& F);
  void FirstPersonPass(render::SceneFrame& F);
  void FinishScene(render::SceneFrame& F);
  void DrawFigureInto(const render::FigureModel& f, const render::Pose& pose, const glm::mat4& model,
                      glm::vec3 team, const glm::mat4& viewProj, glm::vec3 camPos);
  ImFont* Font(float px, float* scale) const;
  ImFont* FontAt(float px) const;  // the nearest loaded size, its scale left to the caller
  // The interface's passes, in the order DrawInterface runs them (interface.cpp).
  void DrawMarkers(World& w, render::InterfaceFrame& U);
  void DrawFloatingNumbers(render::InterfaceFrame& U);
  void DrawWidgets(World& w, render::InterfaceFrame& U);
  void DrawWidget(render::InterfaceFrame& U, const SceneObject& o, Widget& wd, const Widget* lead);
  void DrawFeed(render::InterfaceFrame& U);
  // Adds the interface font at its sizes to Dear ImGui's atlas (needs an ImGui context,
  // before its first frame).
  bool LoadFonts(const std::string& path, std::string& error);
};

}  // namespace sk
