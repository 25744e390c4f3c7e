// The renderer's inside, shared by its scene pass (renderer.cpp) and its interface pass
// (interface.cpp). Not for other code.
#pragma once

#include <algorithm>
#include <cmath>
#include <glm/glm.hpp>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/render/figures.h"
#include "platform/render/gl.h"
#include "platform/render/program.h"
#include "platform/render/renderer.h"
#include "platform/render/textures.h"

struct ImFont;

namespace sk {

class SceneObject;

namespace render {

// The world's markers (names and bars over fighters) are drawn from this far to this far.
inline constexpr float kMarkerNear = 1.6f, kMarkerFar = 60;

// The dark, see-through backing of a hero's picture on the interface.
inline constexpr glm::vec4 kCardBacking{0.1f, 0.12f, 0.16f, 0.6f};

// The lowest ring of the sky the arena draws, in degrees above the horizon.
inline constexpr float kSkyFloor = -10;

struct Material {
  glm::vec3 color{0.6f};
  int pattern = 0;  // 0 plain, 1 ground, 2 wall, 3 base, 4 crate, 5 metal, 6 stone, 7 tiles
  int blend = 0;    // 0 opaque, 1 alpha, 2 add
  float alpha = 1;
  float glow = 0;
  int effect = 0;   // 0 none, 1 flame, 2 flash, 3 explosion, 4 tracer, 5 beam, 6 shimmer
  bool team = false;
  // Ground and floor tiles lie under everything: they hide nothing and only receive shadows.
  bool underfoot() const { return pattern == kGround || pattern == kTiles; }
};

struct GpuMesh {
  // Drawn by index: corners that triangles share (a round part's) are transformed once.
  GLuint vao = 0, vbo = 0, ebo = 0;
  GLsizei count = 0;  // indices
  GLenum indexType = GL_UNSIGNED_SHORT;
  // A sphere round every vertex, in the mesh's own space: what the views test against.
  glm::vec3 centre{0};
  float radius = 0;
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


// What the lit shader is compiled for (see shaders.h): one program each.
struct LitKind {
  int effect = 0, pattern = 0;
  bool shadow = false, twoSided = false;
  int key() const { return ((effect * 8 + pattern) * 2 + int(shadow)) * 2 + int(twoSided); }
};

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

// The world-space canvas an object's widgets lie on (itself or its nearest canvas above it), or
// null when that canvas is the screen's.
const SceneObject* MarkerCanvas(const SceneObject* o);

}  // namespace render

struct Renderer::Impl {
  std::string contentDir;
  render::FigureLibrary figures;
  std::map<std::string, render::Material, std::less<>> materials;
  render::Material defaultMaterial;
  std::map<std::string, render::GpuMesh, std::less<>> meshes;  // shapes and models by name
  render::Program depth, sky, skySun;
  std::map<int, render::LitProgram> litPrograms;  // by LitKind::key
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
  QualityLevel q;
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
  render::GpuMesh probe;                      // the card: a unit square facing -z
  void ProbeMarkers(const World& w, const glm::mat4& view);
  bool MarkerSeen(const SceneObject* canvas) const {
    auto it = sights.find(canvas->serial());
    return it == sights.end() || it->second.seen;
  }
  std::vector<render::FloatingText> floating;
  std::vector<render::FeedLine> feed;
  // Interface.
  std::vector<ImFont*> fonts;  // by size, ascending
  std::vector<float> fontSizes;
  std::map<std::string, GLuint, std::less<>> portraits;  // sprite path -> texture
  double cpuMs = 0;
  FrameReport report;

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
  GLuint Portrait(const std::string& sprite);
  GLuint ItemPortrait(const std::string& sprite);
  GLuint Picture(int width, int height, const std::function<void()>& draw);
  void DrawFigureInto(const render::FigureModel& f, const render::Pose& pose, const glm::mat4& model,
                      glm::vec3 team, const glm::mat4& viewProj, glm::vec3 camPos);
  ImFont* Font(float px, float* scale) const;
  // Adds the interface font at its sizes to Dear ImGui's atlas (needs an ImGui context,
  // before its first frame).
  bool LoadFonts(const std::string& path, std::string& error);
};

}  // namespace sk
