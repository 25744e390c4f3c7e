#include "platform/render/renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <imgui.h>

#include "platform/animation/animator.h"
#include "platform/animation/animator_component.h"
#include "platform/core/log.h"
#include "platform/core/strict_reader.h"
#include "platform/core/visual.h"
#include "platform/core/world.h"
#include "platform/render/renderer_impl.h"
#include "platform/render/shaders.h"
#include "platform/render/textures.h"
#include "platform/ui/ui.h"

namespace sk {

using render::G;
using render::GpuMesh;
using render::Material;

namespace {


GpuMesh Upload(const std::vector<render::Vertex>& v) {
  GpuMesh m;
  // The triangles' corners, each different one once.
  std::vector<render::Vertex> unique;
  std::vector<uint32_t> index;
  index.reserve(v.size());
  {
    struct Key {
      const render::Vertex* v;
      bool operator==(const Key& o) const { return std::memcmp(v, o.v, sizeof(render::Vertex)) == 0; }
    };
    struct Hash {
      size_t operator()(const Key& k) const {
        return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(k.v), sizeof(render::Vertex)));
      }
    };
    std::unordered_map<Key, uint32_t, Hash> seen;
    seen.reserve(v.size());
    for (const render::Vertex& x : v) {
      auto [it, fresh] = seen.try_emplace(Key{&x}, uint32_t(seen.size()));
      if (fresh) unique.push_back(x);
      index.push_back(it->second);
    }
  }
  glGenVertexArrays(1, &m.vao);
  glGenBuffers(1, &m.vbo);
  glGenBuffers(1, &m.ebo);
  glBindVertexArray(m.vao);
  glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(unique.size() * sizeof(render::Vertex)), unique.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ebo);
  if (unique.size() <= 0xFFFF) {
    std::vector<uint16_t> small(index.begin(), index.end());
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(small.size() * 2), small.data(), GL_STATIC_DRAW);
    m.indexType = GL_UNSIGNED_SHORT;
  } else {
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(index.size() * 4), index.data(), GL_STATIC_DRAW);
    m.indexType = GL_UNSIGNED_INT;
  }
  const GLsizei st = sizeof(render::Vertex);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(offsetof(render::Vertex, pos)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(offsetof(render::Vertex, nrm)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(offsetof(render::Vertex, col)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(offsetof(render::Vertex, bone)));
  glEnableVertexAttribArray(4);
  glVertexAttribPointer(4, 1, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(offsetof(render::Vertex, glow)));
  glBindVertexArray(0);
  m.count = GLsizei(index.size());
  if (!v.empty()) {
    glm::vec3 lo(1e30f), hi(-1e30f);
    for (const render::Vertex& x : unique) lo = glm::min(lo, x.pos), hi = glm::max(hi, x.pos);
    m.centre = (lo + hi) * 0.5f;
    m.lo = lo;
    m.hi = hi;
    for (const render::Vertex& x : unique) m.radius = std::max(m.radius, glm::length(x.pos - m.centre));
  }
  return m;
}

}  // namespace



const Material& Renderer::Impl::MaterialOf(const std::vector<std::string>& names, int* team) const {
  *team = 0;
  if (names.empty()) return defaultMaterial;
  std::string_view n = names[0];
  if (n.size() > 5 && n.substr(n.size() - 5) == "_blue") {
    *team = 1;
    n = n.substr(0, n.size() - 5);
  }
  auto it = materials.find(n);
  return it == materials.end() ? defaultMaterial : it->second;
}

void Renderer::Impl::DrawSky(const glm::mat4& proj, const glm::mat4& view, float time, bool whole) {
  glm::mat4 skyVP = proj * glm::mat4(glm::mat3(view));
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, patternTex[render::kClouds]);
  // The cap is drawn after the dome at the same depth: it shades its pixels again, sun and all.
  for (const auto& [p, mesh] : {std::pair{&sky, &skyDome}, std::pair{&skySun, &sunCap}}) {
    glUseProgram(p->id);
    glUniformMatrix4fv((*p)["uViewProj"], 1, GL_FALSE, glm::value_ptr(skyVP));
    glUniform3fv((*p)["uSunDir"], 1, glm::value_ptr(env.sunDir));
    glUniform3fv((*p)["uHorizon"], 1, glm::value_ptr(env.horizon));
    glUniform3fv((*p)["uZenith"], 1, glm::value_ptr(env.zenith));
    glUniform1f((*p)["uTime"], time);
    glUniform1i((*p)["uClouds"], 1);
    // The dome's triangles go from the bottom up: the ones under the floor come first.
    mesh->Draw(false, mesh == &skyDome && !whole ? skyUnderFloor : 0);
  }
}

void GpuMesh::Draw(bool useCoarse, GLsizei first) const {
  const GpuMesh& m = useCoarse && coarse ? *coarse : *this;
  const size_t size = m.indexType == GL_UNSIGNED_SHORT ? 2 : 4;
  glBindVertexArray(m.vao);
  glDrawElements(GL_TRIANGLES, m.count - first, m.indexType, reinterpret_cast<void*>(size_t(first) * size));
}

glm::mat4 render::WorldMatrix(const SceneObject* o, glm::vec3 scale) {
  glm::mat4 m = glm::translate(glm::mat4(1), G(o->position())) * glm::mat4_cast(G(o->rotation()));
  return glm::scale(m, scale);
}

glm::mat4 render::ViewMatrix(glm::vec3 eye, glm::quat rot) {
  glm::vec3 f = rot * glm::vec3(0, 0, 1), u = rot * glm::vec3(0, 1, 0);
  return glm::lookAtLH(eye, eye + f, u);
}

void GpuMesh::Release() {
  glDeleteBuffers(1, &vbo);
  glDeleteBuffers(1, &ebo);
  glDeleteVertexArrays(1, &vao);
  vao = vbo = ebo = 0;
}

render::LitFrame Renderer::Impl::PictureLight(const glm::mat4& vp, glm::vec3 cam) const {
  render::LitFrame f;
  f.viewProj = vp;
  f.sunDir = glm::normalize(glm::vec3(0.4f, 0.7f, -0.6f));  // from the front left, to model the figure
  f.sunColor = env.sunColor;
  f.ambient = env.skyAmbient;
  f.groundAmbient = env.groundAmbient;
  f.fogColor = env.horizon;
  f.camPos = cam;
  return f;
}

render::LitProgram* Renderer::Impl::Lit(render::LitKind k, std::string* error) {
  auto [it, fresh] = litPrograms.try_emplace(k);
  render::LitProgram& L = it->second;
  if (!fresh) return L.p.id ? &L : nullptr;
  ++report.programsMade;
  std::string defines = render::LitDefines(k.effect, k.pattern, k.shadow, k.twoSided);
  std::string err;
  if (!render::LinkProgram(L.p, render::shaders::kLitVertex, render::shaders::kLitFragment, &err, defines)) {
    LogError("renderer: the lit shader for effect " + std::to_string(k.effect) + ", pattern " +
             std::to_string(k.pattern) + ": " + err);
    if (error) *error = err;
    L.p.id = 0;
    return nullptr;
  }
  L.model = L.p["uModel"];
  L.bones = L.p["uBones"];
  L.color = L.p["uColor"];
  L.team = L.p["uTeam"];
  L.glow = L.p["uGlow"];
  L.patternScale = L.p["uPatternScale"];
  glUseProgram(L.p.id);
  glUniform1i(L.p["uShadow"], 0);
  glUniform1i(L.p["uPatternTex"], 1);
  return &L;
}

void Renderer::Impl::UseLit(render::LitProgram& L, const glm::mat4* bones) {
  glUseProgram(L.p.id);
  if (L.stamp != litStamp) {
    const render::LitFrame& f = litFrame;
    const render::Program& P = L.p;
    glUniformMatrix4fv(P["uViewProj"], 1, GL_FALSE, glm::value_ptr(f.viewProj));
    glUniformMatrix4fv(P["uLightVP"], 1, GL_FALSE, glm::value_ptr(f.lightVP));
    glUniform3fv(P["uSunDir"], 1, glm::value_ptr(f.sunDir));
    glUniform3fv(P["uSunColor"], 1, glm::value_ptr(f.sunColor));
    glUniform3fv(P["uAmbient"], 1, glm::value_ptr(f.ambient));
    glUniform3fv(P["uGroundAmbient"], 1, glm::value_ptr(f.groundAmbient));
    glUniform3fv(P["uFogColor"], 1, glm::value_ptr(f.fogColor));
    glUniform1f(P["uFogDensity"], f.fogDensity);
    glUniform3fv(P["uCamPos"], 1, glm::value_ptr(f.camPos));
    glUniform1f(P["uTime"], f.time);
    L.stamp = litStamp;
    L.bonesNow = nullptr;  // a new frame's figures may sit where the last one's did
  }
  if (!bones) bones = identityBones;
  if (L.bonesNow != bones) {
    glUniformMatrix4fv(L.bones, render::kBoneCount, GL_FALSE, glm::value_ptr(bones[0]));
    L.bonesNow = bones;
  }
}

void Renderer::Impl::ProbeMarkers(const World& w, const glm::mat4& view) {
  for (auto& [serial, s] : sights) {
    if (!s.asked) continue;
    GLuint ready = 0;
    if (steady)
      ready = 1;  // the answer is waited for below
    else
      glGetQueryObjectuiv(s.query, GL_QUERY_RESULT_AVAILABLE, &ready);
    if (!ready) continue;
    GLuint any = 0;
    glGetQueryObjectuiv(s.query, GL_QUERY_RESULT, &any);
    s.seen = any != 0;
    s.asked = false;
  }
  // The card faces the camera: the view's turn undone.
  const glm::mat4 facing(glm::transpose(glm::mat3(view)));
  bool begun = false;
  for (auto& op : w.objects()) {
    const SceneObject* o = op.get();
    if (o->destroyed() || !o->activeInHierarchy()) continue;
    const Canvas* c = o->Get<Canvas>();
    if (!c || !c->worldSpace) continue;
    glm::vec3 p(o->position().x, o->position().y, o->position().z);
    float dist = glm::length(p - camPos);
    if (dist < render::kMarkerNear || dist > render::kMarkerFar) continue;
    Sight& s = sights[o->serial()];
    s.frame = frameNo;
    if (s.asked) continue;
    if (!begun) {
      glUseProgram(depth.id);
      glUniformMatrix4fv(depth["uLightVP"], 1, GL_FALSE, glm::value_ptr(viewProj));
      glUniformMatrix4fv(depth["uBones"], render::kBoneCount, GL_FALSE, glm::value_ptr(identityBones[0]));
      glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      begun = true;
    }
    if (!s.query) glGenQueries(1, &s.query);
    // A card a little larger than a name's height, so that a marker at a wall's edge is not lost.
    glm::mat4 model = glm::translate(glm::mat4(1), p) * facing * glm::scale(glm::mat4(1), glm::vec3(0.35f));
    glUniformMatrix4fv(depth["uModel"], 1, GL_FALSE, glm::value_ptr(model));
    glBeginQuery(GL_ANY_SAMPLES_PASSED, s.query);
    probe.Draw();
    glEndQuery(GL_ANY_SAMPLES_PASSED);
    s.asked = true;
  }
  if (begun) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (frameNo % 120 == 0)
    for (auto it = sights.begin(); it != sights.end();) {
      if (it->second.frame + 120 < frameNo) {
        glDeleteQueries(1, &it->second.query);
        it = sights.erase(it);
      } else {
        ++it;
      }
    }
}

void Renderer::Impl::RebuildBatches() {
  for (render::Batch& b : batches) b.mesh.Release();
  batches.clear();
  batchedPieces = 0;
  batchesBuilt = frameNo;
  ++report.batchRebuilds;
  // Pieces together by what they are drawn with and by the square of the arena they stand in.
  // The arena's pieces are a few hundred corners in all: drawing every batch whole costs less
  // than the draws it saves, and a block's squares let the draws go near to far, so a wall by
  // the camera hides what stands behind it before that is shaded.
  constexpr float kSquare = 20;
  struct Key {
    const render::Material* mat;
    glm::vec3 team, tint;
    int x, z;
    bool operator<(const Key& o) const {
      auto t = [](const Key& k) {
        return std::tuple(k.mat, k.team.x, k.team.y, k.team.z, k.tint.x, k.tint.y, k.tint.z, k.x, k.z);
      };
      return t(*this) < t(o);
    }
  };
  std::map<Key, std::vector<render::StillPiece*>> groups;
  for (auto it = still.begin(); it != still.end();) {
    render::StillPiece& p = it->second;
    if (p.seenFrame != frameNo) {  // gone
      it = still.erase(it);
      continue;
    }
    p.batched = false;
    p.grouped = p.stillFrames >= render::kStillFrames;
    if (p.grouped) {
      glm::vec3 c(p.model * glm::vec4(p.mesh->centre, 1));
      // The ground is one square: it goes last whatever its size.
      bool ground = p.mat->underfoot();
      int x = ground ? 0 : int(std::floor(c.x / kSquare)), z = ground ? 0 : int(std::floor(c.z / kSquare));
      groups[{p.mat, p.team, p.tint, x, z}].push_back(&p);
    }
    ++it;
  }
  for (auto& [key, pieces] : groups) {
    // A lone piece gains nothing from a copy of its own.
    if (pieces.size() < 2) continue;
    // The faces turned from the sun apart: they are lit by the sky alone, so they skip the
    // shadow lookup (a third of a software renderer's pixel work) and the sun's view.
    std::vector<render::Vertex> lit, sunless;
    for (render::StillPiece* p : pieces) {
      glm::mat3 turn(p->model);
      const std::vector<render::Vertex>& src = p->mesh->vertices;
      for (size_t i = 0; i + 2 < src.size(); i += 3) {
        render::Vertex tri[3] = {src[i], src[i + 1], src[i + 2]};
        bool away = true;
        for (render::Vertex& x : tri) {
          x.pos = glm::vec3(p->model * glm::vec4(x.pos, 1));
          x.nrm = turn * x.nrm;  // as the shader turns a normal
          away = away && glm::dot(x.nrm, env.sunDir) <= 0;
        }
        (away ? sunless : lit).insert((away ? sunless : lit).end(), tri, tri + 3);
      }
      p->batched = true;
      ++batchedPieces;
    }
    for (auto* v : {&lit, &sunless}) {
      if (v->empty()) continue;
      render::Batch b;
      b.mesh = Upload(*v);
      b.mat = key.mat;
      b.team = key.team;
      b.tint = key.tint;
      b.sunless = v == &sunless;
      batches.push_back(std::move(b));
    }
  }
}

Renderer::Renderer() : impl_(std::make_unique<Impl>()) {}
Renderer::~Renderer() = default;

int Renderer::quality() const { return impl_->qualityLevel; }
double Renderer::lastFrameCpuMs() const { return impl_->cpuMs; }
const FrameReport& Renderer::lastFrame() const { return impl_->report; }
const std::vector<std::pair<std::string, std::string>>& Renderer::gallery() const { return impl_->figures.gallery(); }

QualityLevel Renderer::QualityFor(int level) const { return impl_->levels[std::clamp(level, 0, 2)]; }

void Renderer::SetSteadyPictures(bool steady) { impl_->steady = steady; }

void Renderer::SetQuality(int level) {
  impl_->qualityLevel = std::clamp(level, 0, 2);
  QualityLevel& q = impl_->q;
  q = QualityFor(level);
  if (impl_->sceneRatio > 0) q.sceneRatio = impl_->sceneRatio;
  // The passes read the scale in effect from the level they draw. A screen of one pixel per
  // point draws as the level says; a denser one draws its scene no finer than sceneRatio per
  // point, which may be coarser than the plain screen's: its interface keeps every pixel.
  if (impl_->pixelRatio > 1.001f)
    q.resolutionScale = std::clamp(std::min(q.resolutionScale, q.sceneRatio / impl_->pixelRatio), 0.05f, 1.0f);
}

void Renderer::SetPixelRatio(float ratio, float sceneRatio) {
  ratio = std::max(ratio, 1e-3f);
  if (ratio == impl_->pixelRatio && sceneRatio == impl_->sceneRatio) return;
  impl_->pixelRatio = ratio;
  impl_->sceneRatio = sceneRatio;
  SetQuality(impl_->qualityLevel);
}

float Renderer::sceneScale() const { return impl_->q.resolutionScale; }

bool Renderer::Init(const std::string& contentDir, std::string* error) {
  Impl& I = *impl_;
  I.contentDir = contentDir;
  std::string err;
  if (!render::ReadWorld(contentDir + "/render/world.json", I.env, I.levels, err) ||
      !I.figures.Load(contentDir + "/render/figures.json", err) ||
      !render::ReadMaterials(contentDir + "/render/materials.json", I.defaultMaterial, I.materials, err) ||
      !render::ReadGameNames(contentDir + "/render/game.json", I.names, err)) {
    if (error) *error = err;
    return false;
  }
  for (auto& m : I.identityBones) m = glm::mat4(1);
  // The commonest kind now, so that a shader the driver refuses stops the start.
  if (!I.Lit({0, 0, false, true}, error) ||
      !render::LinkProgram(I.depth, render::shaders::kDepthVertex, render::shaders::kDepthFragment, error) ||
      !render::LinkProgram(I.sky, render::shaders::kSkyVertex, render::shaders::kSkyFragment, error, "#define SUN 0\n") ||
      !render::LinkProgram(I.skySun, render::shaders::kSkyVertex, render::shaders::kSkyFragment, error, "#define SUN 1\n") ||
      !render::LinkProgram(I.stretch, render::shaders::kStretchVertex, render::shaders::kStretchFragment, error))
    return false;
  // Every kind a material can be drawn with, now: on a software driver a frame that met one or
  // two for the first time took 55 to 130 ms instead of 15, in the middle of a fight (the first
  // explosion, the first shadowed crate in view). All of them add about 0.1 s to the start.
  for (const render::Material* m : I.AllMaterials())
    for (const render::LitKind& k : render::KindsOf(*m))
      if (!I.Lit(k, error)) return false;
  if (!I.stretchVao) glGenVertexArrays(1, &I.stretchVao);
  {
    // Rings closer together near the horizon, where the sky's colour and the clouds change most.
    const float rings[] = {-90, -40, render::kSkyFloor, -3, 0, 2, 5, 9, 14, 20, 28, 38, 50, 64, 78, 90};
    const int around = 48;
    auto dir = [&](int ring, int k) {
      float e = glm::radians(rings[ring]), a = glm::two_pi<float>() * float(k) / float(around);
      return glm::vec3(std::cos(e) * std::cos(a), std::sin(e), std::cos(e) * std::sin(a));
    };
    std::vector<render::Vertex> v;
    for (int r = 0; r + 1 < int(std::size(rings)); ++r)
      for (int k = 0; k < around; ++k) {
        glm::vec3 a = dir(r, k), b = dir(r, k + 1), c = dir(r + 1, k + 1), d = dir(r + 1, k);
        for (glm::vec3 p : {a, b, c, a, c, d}) v.push_back({p, -p, glm::vec4(1), 0, 0});
        if (rings[r + 1] <= render::kSkyFloor) I.skyUnderFloor += 6;
      }
    I.skyDome = Upload(v);
    // The sun's disc ends 3.1 degrees from its centre; the cap's fan reaches 4 degrees (3.9
    // along its chords).
    glm::vec3 sun = I.env.sunDir, side = glm::normalize(glm::cross(sun, std::fabs(sun.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0)));
    glm::vec3 up = glm::cross(side, sun);
    const int fan = 16;
    const float reach = std::tan(glm::radians(4.0f));
    v.clear();
    auto rim = [&](int k) {
      float a = glm::two_pi<float>() * float(k) / float(fan);
      return glm::normalize(sun + reach * (std::cos(a) * side + std::sin(a) * up));
    };
    for (int k = 0; k < fan; ++k)
      for (glm::vec3 p : {sun, rim(k), rim(k + 1)}) v.push_back({p, -p, glm::vec4(1), 0, 0});
    I.sunCap = Upload(v);
    v.clear();
    for (glm::vec2 c : {glm::vec2(-0.5f, -0.5f), {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}})
      v.push_back({glm::vec3(c, 0), glm::vec3(0, 0, -1), glm::vec4(1), 0, 0});
    I.probe = Upload(v);
  }
  for (int p = render::kGround; p < render::kPatternCount; ++p) {
    // Each texture at the size its pattern asks for; the sky's clouds and the effects' noise
    // at 256.
    int size = p == render::kClouds || p == render::kNoise ? 256 : 0;
    for (const render::PatternInfo& row : render::kPatterns)
      if (row.texture == p && row.textureSize) size = row.textureSize;
    if (!size) continue;  // no pattern makes it
    render::Texture t = render::MakePattern(p, size);
    glGenTextures(1, &I.patternTex[p]);
    glBindTexture(GL_TEXTURE_2D, I.patternTex[p]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.size, t.size, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.rgba.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  }
  const std::pair<const char*, render::Shape> shapes[] = {{"box", render::Shape::Box},
                                                          {"sphere", render::Shape::Sphere},
                                                          {"cylinder", render::Shape::Cylinder},
                                                          {"cone", render::Shape::Cone},
                                                          {"capsule", render::Shape::Capsule}};
  for (auto& [name, s] : shapes) {
    std::vector<render::Vertex> v;
    render::AddShape(v, s, glm::mat4(1), {1, 1, 1, 0});
    I.meshes[name] = Upload(v);
    I.meshes[name].vertices = std::move(v);  // shapes and models may be merged into batches
  }
  for (auto& [name, f] : I.figures.all()) {
    GpuMesh& m = I.meshes[(f.rigged ? "figure:" : "model:") + name];
    m = Upload(f.vertices);
    if (!f.rigged) m.vertices = f.vertices;  // posed figures move: never merged
    if (!f.coarse.empty() && f.coarse.size() < f.vertices.size())
      m.coarse = std::make_shared<const GpuMesh>(Upload(f.coarse));
  }
  if (ImGui::GetCurrentContext() && !I.LoadFonts(contentDir + "/render/interface.json", err)) {
    if (error) *error = err;
    return false;
  }
  SetQuality(I.qualityLevel);
  return true;
}

bool Renderer::CheckShaders(std::string* error) {
  for (int effect = 0; effect < int(render::kEffects.size()); ++effect)
    for (int pattern = 0; pattern < (effect ? 1 : int(render::kPatterns.size())); ++pattern)
      for (bool shadow : {false, true})
        for (bool twoSided : {false, true}) {
          if (effect && shadow) continue;  // effects are not shadowed
          std::string err;
          if (!impl_->Lit({effect, pattern, shadow, twoSided}, &err)) {
            if (error)
              *error = "effect \"" + std::string(render::kEffects[size_t(effect)].name) + "\", pattern \"" +
                       std::string(render::kPatterns[size_t(pattern)].name) + "\": " + err;
            return false;
          }
        }
  return true;
}

void Renderer::AddFloatingText(Vec3 p, const std::string& text, Color c) {
  impl_->floating.push_back({G(p), text, c, impl_->now});
  if (impl_->floating.size() > 64) impl_->floating.erase(impl_->floating.begin());
}

void Renderer::AddFeedLine(const std::string& k, Color kc, const std::string& v, Color vc) {
  impl_->feed.push_back({k, v, kc, vc, impl_->now});
  if (impl_->feed.size() > 5) impl_->feed.erase(impl_->feed.begin());
}


void Renderer::DrawLineup(const std::vector<LineupEntry>& entries, int width, int height, double seconds) {
  Impl& I = *impl_;
  int n = std::max<int>(1, int(entries.size()));
  float spacing = 1.3f;
  float span = spacing * float(n - 1);
  glm::vec3 look(0, 0.95f, 0);
  // Far enough back that the row fills the picture's width, or a lone figure its height.
  float aspect = float(width) / float(height), fovY = glm::radians(30.0f);
  float halfW = std::atan(std::tan(fovY / 2) * aspect);
  float dist = std::max((span / 2 + 0.9f) / std::tan(halfW), 1.3f / std::tan(fovY / 2));
  glm::vec3 eye = look + glm::normalize(glm::vec3(0, 0.15f, -1)) * dist;
  glm::mat4 proj = glm::perspectiveLH_NO(fovY, aspect, 0.1f, 100.0f);
  glm::mat4 view = glm::lookAtLH(eye, look, {0, 1, 0});
  glViewport(0, 0, width, height);
  glClearColor(I.env.horizon.r, I.env.horizon.g, I.env.horizon.b, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_DEPTH_TEST);
  I.DrawSky(proj, view, float(seconds), true);
  glEnable(GL_DEPTH_TEST);
  glFrontFace(GL_CW);
  glm::mat4 vp = proj * view;
  // The lawn.
  I.SetLitFrame(I.PictureLight(vp, eye));
  if (auto ground = I.materials.find(I.names.lawn); ground != I.materials.end())
    if (render::LitProgram* L = I.Lit({0, ground->second.pattern, false, true})) {
      I.UseLit(*L);
      glm::mat4 model = glm::scale(glm::translate(glm::mat4(1), {0, -0.05f, 0}), {span + 8, 0.1f, 12});
      glUniformMatrix4fv(L->model, 1, GL_FALSE, glm::value_ptr(model));
      glUniform4f(L->color, ground->second.color.r, ground->second.color.g, ground->second.color.b, 1);
      glActiveTexture(GL_TEXTURE1);
      glBindTexture(GL_TEXTURE_2D, I.patternTex[ground->second.surface().texture]);
      glUniform1f(L->patternScale, ground->second.surface().scale);
      glUniform1f(L->glow, 0);
      I.meshes["box"].Draw();
    }
  for (int i = 0; i < int(entries.size()); ++i) {
    const LineupEntry& e = entries[size_t(i)];
    const render::FigureModel* f = I.figures.Find(e.figure);
    if (!f) continue;
    glm::vec3 team = I.figures.teamColor(e.team);
    // Facing the camera, turned a little to show the weapon.
    glm::mat4 model = glm::translate(glm::mat4(1), {float(i) * spacing - span / 2, 0, 0}) *
                      glm::rotate(glm::mat4(1), glm::radians(180.0f + 20.0f), {0, 1, 0});
    render::Pose pose = render::MotionPose(I.names.clips.Of(e.pose), std::fmod(seconds, 1.0), seconds);
    I.DrawFigureInto(*f, pose, model, team, vp, eye);
    if (const render::FigureModel* wpn = I.figures.Find(e.weapon); wpn && f->rigged) {
      glm::mat4 bones[render::kBoneCount];
      render::SkinMatrices(*f, pose, bones);
      glm::mat4 at = model * bones[render::kTorso] * glm::translate(glm::mat4(1), {0.25f, 1.3f, 0.35f});
      I.DrawFigureInto(*wpn, pose, at, team, vp, eye);
    }
  }
  glFrontFace(GL_CCW);
  glDisable(GL_DEPTH_TEST);
}

void Renderer::Impl::DrawFigureInto(const render::FigureModel& f, const render::Pose& pose, const glm::mat4& model,
                                    glm::vec3 team, const glm::mat4& vp, glm::vec3 cam) {
  auto mesh = meshes.find((f.rigged ? "figure:" : "model:") + f.name);
  if (mesh == meshes.end()) return;
  glm::mat4 bones[render::kBoneCount];
  if (f.rigged)
    render::SkinMatrices(f, pose, bones);
  else
    for (auto& b : bones) b = glm::mat4(1);
  render::LitProgram* L = Lit({0, 0, false, true});
  if (!L) return;
  if (litFrame.viewProj != vp || litFrame.camPos != cam) SetLitFrame(PictureLight(vp, cam));
  L->bonesNow = nullptr;  // these bones are on the stack
  UseLit(*L, bones);
  glUniformMatrix4fv(L->model, 1, GL_FALSE, glm::value_ptr(model));
  glUniform4f(L->color, 1, 1, 1, 1);
  glUniform3fv(L->team, 1, glm::value_ptr(team));
  glUniform1f(L->glow, 0);
  mesh->second.Draw();
  glBindVertexArray(0);
}

// Draws `draw` once into a texture of W x H pixels on the interface's dark backing: one
// translucent layer fewer for every card on the screen.
GLuint Renderer::Impl::Picture(int W, int H, const std::function<void()>& draw) {
  GLuint tex = 0;
  GLint prevFbo = 0, vp[4];
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &prevFbo);
  glGetIntegerv(GL_VIEWPORT, vp);
  GLuint fbo, depthRb;
  glGenFramebuffers(1, &fbo);
  glGenTextures(1, &tex);
  glGenRenderbuffers(1, &depthRb);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindRenderbuffer(GL_RENDERBUFFER, depthRb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, W, H);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthRb);
  glViewport(0, 0, W, H);
  glClearColor(render::kCardBacking.r, render::kCardBacking.g, render::kCardBacking.b, render::kCardBacking.a);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CW);
  draw();
  glFrontFace(GL_CCW);
  glDisable(GL_DEPTH_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(prevFbo));
  glViewport(vp[0], vp[1], vp[2], vp[3]);
  glDeleteFramebuffers(1, &fbo);
  glDeleteRenderbuffers(1, &depthRb);
  return tex;
}

// A hero's picture for the HUD and the screens, drawn once from its figure: the sprite's path
// ends <figure>_<team> ("..._1": in the blue team's colours); `whole`: the whole figure, else
// its face.
GLuint Renderer::Impl::Portrait(const std::string& sprite, bool whole) {
  if (auto it = portraits.find(sprite); it != portraits.end()) return it->second;
  portraits[sprite] = 0;
  auto slash = sprite.rfind('/');
  auto us = sprite.rfind('_');
  if (slash == std::string::npos || us == std::string::npos || us < slash) return 0;
  std::string hero = sprite.substr(slash + 1, us - slash - 1);
  int team = sprite.substr(us + 1) == "1" ? 1 : 0;
  const render::FigureModel* f = figures.Find(hero);
  if (!f || !f->rigged) return 0;
  int W = 256, H = whole ? 320 : 256;
  GLuint tex = Picture(W, H, [&] {
    glm::vec3 look = whole ? glm::vec3(0, 1.02f, 0) : glm::vec3(0, 1.6f, 0);
    glm::vec3 eye = look + glm::normalize(glm::vec3(0.35f, 0.08f, 1)) * (whole ? 4.3f : 1.5f);
    glm::mat4 view = glm::lookAtLH(eye, look, {0, 1, 0});
    glm::mat4 proj = glm::perspectiveLH_NO(glm::radians(whole ? 36.0f : 30.0f), float(W) / float(H), 0.1f, 20.0f);
    render::Pose pose = render::MotionPose(render::Motion::Stand, 0, 0.7);
    DrawFigureInto(*f, pose, glm::mat4(1), figures.teamColor(team), proj * view, eye);
  });
  portraits[sprite] = tex;
  return tex;
}

namespace {

// The first object of a content file's tree with this name (depth first), or null.
const Value* FindObject(const Value& o, const std::string& name) {
  if (!o.IsObject()) return nullptr;
  if (const Value* n = o.Find("name"); n && n->IsString() && n->AsString() == name) return &o;
  if (const Value* c = o.Find("children"); c && c->IsArray())
    for (const Value& k : c->AsArray())
      if (const Value* hit = FindObject(k, name)) return hit;
  return nullptr;
}

// Three numbers under `key` into `out`; anything else leaves it.
void ReadVec(const Value& o, const std::string& key, glm::vec3& out) {
  const Value* v = o.Find(key);
  if (!v || !v->IsArray() || v->AsArray().size() != 3) return;
  const auto& a = v->AsArray();
  if (a[0].IsNumber() && a[1].IsNumber() && a[2].IsNumber())
    out = {float(a[0].AsNumber()), float(a[1].AsNumber()), float(a[2].AsNumber())};
}

}  // namespace

// What a helmet's template puts on a hero's head (its shape, size and materials), and where the
// hero's template places the head point: read from the files the game itself dresses it from.
bool Renderer::Impl::ReadHelmet(const std::string& hero, const std::string& item, render::WornItem& out) const {
  StrictReader hdoc, fdoc;
  std::string error;
  if (!hdoc.Load(contentDir + "/" + names.items.helmets + "/" + item + ".json", error)) return false;
  if (const Value* cs = hdoc.root().Find("components"); cs && cs->IsArray())
    for (const Value& c : cs->AsArray()) {
      const Value* type = c.Find("type");
      if (!type || !type->IsString() || type->AsString() != "MeshVisual") continue;
      const Value* shape = c.Find("shape");
      out.shape = shape && shape->IsString() ? shape->AsString() : "box";
      ReadVec(c, "size", out.size);
      out.materials.clear();
      if (const Value* ms = c.Find("materials"); ms && ms->IsArray())
        for (const Value& m : ms->AsArray())
          if (m.IsString()) out.materials.push_back(m.AsString());
    }
  if (meshes.find(out.shape) == meshes.end()) return false;
  if (fdoc.Load(contentDir + "/" + names.items.heroes + "/" + hero + ".json", error))
    if (const Value* body = FindObject(fdoc.root(), names.items.body))
      if (const Value* h = FindObject(*body, names.headPart)) ReadVec(*h, "position", out.head);
  return true;
}

// A shop item's picture, drawn as the portraits are: `rest` is "<figure>/<item>" after the
// sprite's prefix; a helmet on the hero's head, as its template dresses it, or else the whole
// hero in the dance's pose (the item's number is the dance the animator plays).
GLuint Renderer::Impl::ItemPortrait(const std::string& sprite, std::string_view rest, bool helmet) {
  if (auto it = portraits.find(sprite); it != portraits.end()) return it->second;
  portraits[sprite] = 0;
  auto slash = rest.find('/');
  if (slash == std::string::npos) return 0;
  std::string hero(rest.substr(0, slash)), item(rest.substr(slash + 1));
  const render::FigureModel* f = figures.Find(hero);
  if (!f || !f->rigged) return 0;
  render::WornItem worn;
  if (helmet && !ReadHelmet(hero, item, worn)) return 0;
  int W = 256, H = helmet ? 256 : 320;
  GLuint tex = Picture(W, H, [&] {
    glm::vec3 look = helmet ? glm::vec3(0, 1.82f, 0) : glm::vec3(0, 1.02f, 0);
    glm::vec3 eye = look + glm::normalize(glm::vec3(0.35f, 0.12f, 1)) * (helmet ? 1.9f : 4.3f);
    glm::mat4 vp = glm::perspectiveLH_NO(glm::radians(helmet ? 30.0f : 36.0f), float(W) / float(H), 0.1f, 20.0f) *
                   glm::lookAtLH(eye, look, {0, 1, 0});
    render::Pose pose = render::MotionPose(render::Motion::Stand, 0, 0.7);
    if (!helmet) {
      int dance = std::atoi(item.c_str());
      const auto& ds = names.items.dances;
      const std::string& clip = dance >= 1 && size_t(dance) <= ds.size() ? ds[size_t(dance - 1)] : names.items.otherDance;
      pose = render::MotionPose(names.clips.Of(clip), 0.35, 0.7);
    }
    DrawFigureInto(*f, pose, glm::mat4(1), figures.teamColor(0), vp, eye);
    if (!helmet) return;
    // On the head bone, as the arena and the home screen wear it.
    glm::mat4 bones[render::kBoneCount];
    render::SkinMatrices(*f, pose, bones);
    int team = 0;
    const render::Material& mat = MaterialOf(worn.materials, &team);
    render::LitProgram* L = Lit({0, mat.pattern, false, true});
    if (!L) return;
    UseLit(*L);
    glm::mat4 model = bones[render::kHead] * glm::translate(glm::mat4(1), worn.head) * glm::scale(glm::mat4(1), worn.size);
    glUniformMatrix4fv(L->model, 1, GL_FALSE, glm::value_ptr(model));
    glUniform4f(L->color, mat.color.r, mat.color.g, mat.color.b, 1);
    glm::vec3 tc = figures.teamColor(team);
    glUniform3fv(L->team, 1, glm::value_ptr(tc));
    glUniform1f(L->glow, mat.glow);
    if (mat.pattern) {
      glActiveTexture(GL_TEXTURE1);
      glBindTexture(GL_TEXTURE_2D, patternTex[mat.pattern]);
      glUniform1f(L->patternScale, 1.0f);
    }
    meshes.find(worn.shape)->second.Draw();
    glBindVertexArray(0);
  });
  portraits[sprite] = tex;
  return tex;
}

}  // namespace sk
