#include "platform/render/renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <fstream>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include "platform/animation/animator.h"
#include "platform/animation/animator_component.h"
#include "platform/core/log.h"
#include "platform/core/visual.h"
#include "platform/core/world.h"
#include "platform/render/renderer_impl.h"
#include "platform/render/shaders.h"
#include "platform/render/textures.h"
#include "platform/ui/ui.h"

namespace sk {

using render::GpuMesh;
using render::Material;

namespace {

glm::vec3 G(Vec3 v) { return {v.x, v.y, v.z}; }

// How long a piece stands still before it is merged with its neighbours.
constexpr uint32_t kStillFrames = 30;
glm::quat G(Quat q) { return glm::quat(q.w, q.x, q.y, q.z); }

glm::mat4 WorldMatrix(const SceneObject* o, glm::vec3 scale) {
  glm::mat4 m = glm::translate(glm::mat4(1), G(o->position())) * glm::mat4_cast(G(o->rotation()));
  return glm::scale(m, scale);
}

// Our world: x right, y up, z forward. The view maps forward to the screen's depth.
glm::mat4 ViewMatrix(glm::vec3 eye, glm::quat rot) {
  glm::vec3 f = rot * glm::vec3(0, 0, 1), u = rot * glm::vec3(0, 1, 0);
  return glm::lookAtLH(eye, eye + f, u);
}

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
    for (const render::Vertex& x : unique) m.radius = std::max(m.radius, glm::length(x.pos - m.centre));
  }
  return m;
}

int PatternByName(const std::string& n) {
  static const char* names[] = {"plain", "ground", "wall", "base", "crate", "metal", "stone", "tiles"};
  for (int i = 0; i < 8; ++i)
    if (n == names[i]) return i;
  return -1;
}

int EffectByName(const std::string& n) {
  static const char* names[] = {"", "flame", "flash", "explosion", "tracer", "beam", "shimmer"};
  for (int i = 0; i < 7; ++i)
    if (n == names[i]) return i;
  return -1;
}

bool ReadVec(const nlohmann::json& j, const char* key, glm::vec3& out) {
  auto it = j.find(key);
  if (it == j.end()) return true;
  if (!it->is_array() || it->size() != 3) return false;
  out = {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>()};
  return true;
}

// A render settings file read and parsed, or `error` names the file and what went wrong.
bool ParseFile(const std::string& path, nlohmann::json& doc, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    if (error) *error = path + ": cannot read";
    return false;
  }
  try {
    doc = nlohmann::json::parse(in);
  } catch (const std::exception& e) {
    if (error) *error = path + ": " + e.what();
    return false;
  }
  return true;
}

bool LoadWorld(const std::string& path, render::Environment& E, QualityLevel (&levels)[3], std::string* error) {
  nlohmann::json doc;
  if (!ParseFile(path, doc, error)) return false;
  // A value of the wrong kind throws while it is read.
  try {
    const nlohmann::json env = doc.value("environment", nlohmann::json::object());
    for (auto [key, v] : {std::pair{"sunDirection", &E.sunDir}, {"sunColor", &E.sunColor}, {"skyAmbient", &E.skyAmbient},
                          {"groundAmbient", &E.groundAmbient}, {"horizon", &E.horizon}, {"zenith", &E.zenith}})
      if (!ReadVec(env, key, *v)) {
        if (error) *error = path + ": environment." + key + ": three numbers expected";
        return false;
      }
    E.sunDir = glm::normalize(E.sunDir);
    E.fogDensity = env.value("fogDensity", E.fogDensity);
    const nlohmann::json given = doc.value("quality", nlohmann::json::array());
    if (given.size() != 3) {
      if (error) *error = path + ": quality: three levels (0, 1, 2) expected";
      return false;
    }
    for (size_t i = 0; i < 3; ++i) {
      QualityLevel& q = levels[i];
      q.shadowSize = given[i].value("shadowSize", q.shadowSize);
      q.resolutionScale = given[i].value("resolutionScale", q.resolutionScale);
      q.effects = given[i].value("effects", q.effects);
      q.fog = given[i].value("fog", q.fog);
      q.fineDistance = given[i].value("fineDistance", q.fineDistance);
      q.maxPixelRatio = given[i].value("maxPixelRatio", q.maxPixelRatio);
      if (q.shadowSize < 0 || q.shadowSize > 8192 || q.resolutionScale < 0.25f || q.resolutionScale > 1 ||
          !(q.fineDistance >= 0 && q.fineDistance <= 1000) || !(q.maxPixelRatio >= 0.5f && q.maxPixelRatio <= 4)) {
        if (error)
          *error = path + ": quality[" + std::to_string(i) +
                   "]: shadowSize 0-8192, resolutionScale 0.25-1, fineDistance 0-1000, maxPixelRatio 0.5-4";
        return false;
      }
    }
  } catch (const std::exception& e) {
    if (error) *error = path + ": " + e.what();
    return false;
  }
  return true;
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
  auto [it, fresh] = litPrograms.try_emplace(k.key());
  render::LitProgram& L = it->second;
  if (!fresh) return L.p.id ? &L : nullptr;
  std::string defines = "#define EFFECT " + std::to_string(k.effect) + "\n#define PATTERN " + std::to_string(k.pattern) +
                        "\n#define SHADOW " + std::to_string(int(k.shadow)) + "\n#define TWO_SIDED " +
                        std::to_string(int(k.twoSided)) + "\n#define SPLIT_LIGHT " +
                        std::to_string(int(k.effect == 0 && (k.pattern == render::kBase || k.pattern == render::kPlanks))) + "\n";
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
    p.grouped = p.stillFrames >= kStillFrames;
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

QualityLevel Renderer::QualityFor(int level) const { return impl_->levels[std::clamp(level, 0, 2)]; }

void Renderer::SetQuality(int level) {
  impl_->qualityLevel = std::clamp(level, 0, 2);
  impl_->q = QualityFor(level);
}

bool Renderer::Init(const std::string& contentDir, std::string* error) {
  Impl& I = *impl_;
  I.contentDir = contentDir;
  std::string err;
  if (!LoadWorld(contentDir + "/render/world.json", I.env, I.levels, error)) return false;
  if (!I.figures.Load(contentDir + "/render/figures.json", err)) {
    if (error) *error = err;
    return false;
  }
  {
    std::string path = contentDir + "/render/materials.json";
    nlohmann::json doc;
    if (!ParseFile(path, doc, error)) return false;
    try {
      auto read = [&](const std::string& name, const nlohmann::json& j, Material& m) -> bool {
        if (auto c = j.find("color"); c != j.end() && c->is_array() && c->size() == 3)
          m.color = {(*c)[0].get<float>(), (*c)[1].get<float>(), (*c)[2].get<float>()};
        m.pattern = PatternByName(j.value("pattern", "plain"));
        std::string blend = j.value("blend", "opaque");
        m.blend = blend == "opaque" ? 0 : blend == "alpha" ? 1 : blend == "add" ? 2 : -1;
        m.effect = EffectByName(j.value("effect", ""));
        m.alpha = j.value("alpha", 1.0f);
        m.glow = j.value("glow", 0.0f);
        m.team = j.value("team", false);
        if (m.pattern < 0 || m.blend < 0 || m.effect < 0) {
          if (error) *error = path + ": materials." + name + ": unknown pattern, blend or effect";
          return false;
        }
        return true;
      };
      if (!read("default", doc.value("default", nlohmann::json::object()), I.defaultMaterial)) return false;
      const nlohmann::json mats = doc.value("materials", nlohmann::json::object());
      for (auto& [k, v] : mats.items()) {
        Material m;
        if (!read(k, v, m)) return false;
        I.materials[k] = m;
      }
    } catch (const std::exception& e) {
      if (error) *error = path + ": " + e.what();
      return false;
    }
  }
  for (auto& m : I.identityBones) m = glm::mat4(1);
  // The commonest kind now, so that a shader the driver refuses stops the start.
  if (!I.Lit({0, 0, false, true}, error) ||
      !render::LinkProgram(I.depth, render::shaders::kDepthVertex, render::shaders::kDepthFragment, error) ||
      !render::LinkProgram(I.sky, render::shaders::kSkyVertex, render::shaders::kSkyFragment, error, "#define SUN 0\n") ||
      !render::LinkProgram(I.skySun, render::shaders::kSkyVertex, render::shaders::kSkyFragment, error, "#define SUN 1\n"))
    return false;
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
    if (p == render::kBase) continue;  // the bricks, banded in the shader
    render::Texture t = render::MakePattern(p, p == render::kGround ? 512 : 256);
    glGenTextures(1, &I.patternTex[p]);
    glBindTexture(GL_TEXTURE_2D, I.patternTex[p]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.size, t.size, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.rgba.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  }
  I.patternTex[render::kBase] = I.patternTex[render::kBricks];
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

void Renderer::AddFloatingText(Vec3 p, const std::string& text, Color c) {
  impl_->floating.push_back({G(p), text, c, impl_->now});
  if (impl_->floating.size() > 64) impl_->floating.erase(impl_->floating.begin());
}

void Renderer::AddFeedLine(const std::string& k, Color kc, const std::string& v, Color vc) {
  impl_->feed.push_back({k, v, kc, vc, impl_->now});
  if (impl_->feed.size() > 5) impl_->feed.erase(impl_->feed.begin());
}

namespace {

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

// The first-person rig's motion from its animator: a kick on each shot, a dip while
// reloading, a sway while walking.
glm::mat4 RigOffset(const AnimatorComponent& ac, double t) {
  const anim::Animator* a = ac.animator();
  if (!a) return glm::mat4(1);
  anim::LayerStatus st = a->CurrentState(0);
  float f = float(st.normalizedTime - std::floor(st.normalizedTime));
  glm::vec3 off(0);
  float pitch = 0;
  if (st.stateName == "Fire") {
    float k = std::exp(-f * 8.0f);
    off.z -= 0.06f * k;
    pitch -= 4 * k;
    off.x += 0.004f * float(std::sin(t * 90));
  } else if (st.stateName == "Reload") {
    float d = float(std::sin(std::min(st.normalizedTime, 1.0) * 3.14159));
    off.y -= 0.18f * d;
    pitch += 25 * d;
  }
  float v = std::clamp(a->GetFloat("V"), 0.0f, 1.0f);
  off.x += 0.012f * v * float(std::sin(t * 8));
  off.y += 0.01f * v * float(std::fabs(std::sin(t * 8))) + 0.004f * float(std::sin(t * 1.5));
  return glm::translate(glm::mat4(1), off) * glm::rotate(glm::mat4(1), glm::radians(pitch), {1, 0, 0});
}

}  // namespace

void Renderer::DrawScene(World& w, const SceneObject* camera, int width, int height) {
  auto cpu0 = std::chrono::steady_clock::now();
  Impl& I = *impl_;
  I.now = w.time().realtime;
  ++I.frameNo;
  // Where the picture goes: the window, or whatever framebuffer the caller has bound.
  GLint screenFbo = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &screenFbo);
  const QualityLevel& q = I.q;
  width = std::max(width, 1);
  height = std::max(height, 1);
  I.viewW = width;
  I.viewH = height;

  // The camera.
  float fov = 60;
  glm::vec3 eye(0, 10, -20);
  glm::quat rot(1, 0, 0, 0);
  if (camera) {
    if (auto* cv = camera->Get<CameraView>()) fov = cv->fieldOfView;
    eye = G(camera->position());
    rot = G(camera->rotation());
  }
  glm::mat4 proj = glm::perspectiveLH_NO(glm::radians(fov), float(width) / float(height), 0.05f, 400.0f);
  glm::mat4 view = ViewMatrix(eye, rot);
  I.viewProj = proj * view;
  I.camPos = eye;
  I.camFwd = rot * glm::vec3(0, 0, 1);
  double t = w.time().realtime;

  I.report = FrameReport{};
  // What to draw this frame.
  std::vector<FigureInstance> figures;
  std::unordered_map<const SceneObject*, int> figureOf;
  std::vector<Item> opaque, blended;
  bool stale = false, newlyStill = false;
  size_t batchedSeen = 0;
  std::vector<Item> inBatches;
  if (camera) {
    for (auto& op : w.objects()) {
      const SceneObject* o = op.get();
      if (o->destroyed() || !o->activeInHierarchy()) continue;
      auto* mv = o->Get<MeshVisual>();
      if (!mv || !mv->visible || !mv->IsActiveAndEnabled()) continue;
      if (mv->shape.rfind("figure:", 0) != 0) continue;
      auto mesh = I.meshes.find(mv->shape);
      if (mesh == I.meshes.end()) continue;
      const render::FigureModel* fm = I.figures.Find(std::string_view(mv->shape).substr(7));
      FigureInstance fi;
      fi.obj = o;
      fi.world = WorldMatrix(o, G(o->lossyScale()));
      fi.inverse = glm::inverse(fi.world);
      render::Pose pose;
      if (auto* ac = o->GetInParent<AnimatorComponent>(); ac && ac->animator() && fm->rigged)
        pose = render::PoseFromAnimator(*ac->animator(), t + double(o->serial() % 17), ac->GetFloat("V"));
      else
        pose = render::ClipPose("Idle", 0, t);
      render::SkinMatrices(*fm, pose, fi.bones);
      figureOf[o] = int(figures.size());
      figures.push_back(fi);
      if (fm->rigged && mv->shape != "figure:Arms") {
        // Its rectangle on the screen, from a box round the standing figure.
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        bool front = true;
        for (int k = 0; k < 8; ++k) {
          glm::vec4 c = I.viewProj * fi.world *
                        glm::vec4(k & 1 ? 0.4f : -0.4f, k & 2 ? 1.9f : 0.0f, k & 4 ? 0.3f : -0.3f, 1);
          if (c.w <= 0.05f) {
            front = false;
            break;
          }
          float sx = (c.x / c.w * 0.5f + 0.5f) * float(width), sy = (0.5f - c.y / c.w * 0.5f) * float(height);
          x0 = std::min(x0, sx), x1 = std::max(x1, sx), y0 = std::min(y0, sy), y1 = std::max(y1, sy);
        }
        if (front && x1 > 0 && y1 > 0 && x0 < float(width) && y0 < float(height)) {
          int team = 0;
          I.MaterialOf(mv->materials, &team);
          I.report.figures.push_back({mv->shape.substr(7), team, std::max(x0, 0.0f), std::max(y0, 0.0f),
                                      std::min(x1, float(width)), std::min(y1, float(height))});
        }
      }
    }
    for (auto& op : w.objects()) {
      const SceneObject* o = op.get();
      if (o->destroyed() || !o->activeInHierarchy()) continue;
      auto* mv = o->Get<MeshVisual>();
      if (!mv || !mv->visible || !mv->IsActiveAndEnabled()) continue;
      auto mesh = I.meshes.find(mv->shape);
      if (mesh == I.meshes.end()) continue;
      int team = 0;
      const Material& mat = I.MaterialOf(mv->materials, &team);
      if (mat.effect && !q.effects && mat.effect != 3 && mat.effect != 6) continue;
      Item it;
      it.mesh = &mesh->second;
      it.mat = &mat;
      it.team = I.figures.teamColor(team);
      it.alpha = mat.alpha;
      bool isFigure = mv->shape.rfind("figure:", 0) == 0;
      bool isModel = mv->shape.rfind("model:", 0) == 0;
      glm::vec3 scale = isModel ? G(o->lossyScale()) : G(Scale(mv->size, o->lossyScale()));
      it.model = isFigure ? figures[size_t(figureOf[o])].world : WorldMatrix(o, scale);
      if (isFigure) it.figure = figureOf[o];
      bool carried = isFigure;  // by a figure or a first-person rig: never still for long
      if (!isFigure) {
        // Parts of a posed figure (its weapon, helmet, props) move with the bone they hang on.
        bool head = false;
        for (const SceneObject* a = o; a; a = a->parent()) {
          if (a->name() == "Head") head = true;
          if (auto f = figureOf.find(a); f != figureOf.end() && a != o) {
            const FigureInstance& fi = figures[size_t(f->second)];
            it.model = fi.world * fi.bones[head ? render::kHead : render::kTorso] * fi.inverse * it.model;
            carried = true;
            break;
          }
          if (a != o && !a->parent()) break;
        }
        // A first-person rig's pieces move with its animator.
        if (const SceneObject* p = o->parent())
          if (auto* ac = p->Get<AnimatorComponent>(); ac && !p->Get<MeshVisual>() && p->name() == "FPS") {
            it.model = WorldMatrix(p, glm::vec3(1)) * RigOffset(*ac, t) * glm::inverse(WorldMatrix(p, glm::vec3(1))) *
                       it.model;
            carried = true;
          }
      }
      if (mat.team) it.tint = it.team;
      // Without a material of its own a shape keeps the colour its visual gives it.
      if (&mat == &I.defaultMaterial && !isFigure && !isModel) it.tint = G(Vec3{mv->color.r, mv->color.g, mv->color.b}) / mat.color;
      // Effects play by their age.
      if (mat.effect) {
        auto [s, fresh] = I.seen.try_emplace(o->serial(), Impl::Seen{t, G(o->position()), glm::vec3(0), I.frameNo});
        Impl::Seen& seen = s->second;
        if (!fresh && seen.frame + 1 < I.frameNo) seen.born = t;  // shown again: a new burst
        seen.frame = I.frameNo;
        float age = float(t - seen.born);
        glm::vec3 pos = G(o->position());
        if (mat.effect == 3) {
          float grow = 0.35f + 0.65f * std::min(age / 0.25f, 1.0f);
          it.model = glm::scale(it.model, glm::vec3(grow));
          it.alpha *= std::clamp(1.0f - (age - 0.15f) / 0.6f, 0.0f, 1.0f);
        } else if (mat.effect == 2) {
          float fl = 0.75f + 0.5f * float(std::fabs(std::sin(double(I.frameNo) * 2.7 + double(o->serial()))));
          it.model = glm::scale(it.model, glm::vec3(fl));
          it.alpha *= std::clamp(1.0f - age / 0.3f, 0.0f, 1.0f);
        } else if (mat.effect == 4) {
          glm::vec3 d = pos - seen.last;
          if (glm::length(d) > 1e-3f) seen.dir = d;
          float len = std::clamp(glm::length(seen.dir) * 1.6f, 0.2f, 2.0f);
          if (glm::length(seen.dir) > 1e-3f) {
            glm::vec3 f = glm::normalize(seen.dir);
            glm::vec3 side = glm::normalize(glm::cross(std::fabs(f.y) > 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0), f));
            glm::mat4 basis(glm::vec4(side, 0), glm::vec4(glm::cross(f, side), 0), glm::vec4(f, 0), glm::vec4(0, 0, 0, 1));
            it.model = glm::translate(glm::mat4(1), pos - f * (len * 0.4f)) * basis *
                       glm::scale(glm::mat4(1), {scale.x * 1.4f, scale.y * 1.4f, len});
          }
        }
        seen.last = pos;
      }
      it.dist = glm::length(glm::vec3(it.model[3]) - eye);
      {
        float grow = std::max({glm::length(glm::vec3(it.model[0])), glm::length(glm::vec3(it.model[1])),
                               glm::length(glm::vec3(it.model[2]))});
        it.centre = glm::vec3(it.model * glm::vec4(it.mesh->centre, 1));
        // A posed figure reaches beyond its mesh's rest pose (an arm raised, a body fallen):
        // round its feet, as far as any of it can turn.
        it.radius = isFigure ? (it.mesh->radius + glm::length(it.mesh->centre)) * grow + 0.3f : it.mesh->radius * grow;
      }
      // Crates keep their own frame (drawn from the box's own corners), so they are not merged.
      if (!carried && mat.blend == 0 && !mat.effect && mat.pattern != render::kPlanks && it.alpha >= 1 &&
          !it.mesh->vertices.empty()) {
        auto [entry, fresh] = I.still.try_emplace(o->serial());
        render::StillPiece& p = entry->second;
        if (fresh || p.model != it.model || p.mesh != it.mesh || p.mat != it.mat || p.team != it.team ||
            p.tint != it.tint) {
          if (p.batched) stale = true;  // its batch shows it where it was
          p = render::StillPiece{it.model, it.mesh, it.mat, it.team, it.tint, 0, I.frameNo, false};
        } else {
          ++p.stillFrames;
        }
        p.seenFrame = I.frameNo;
        it.serial = o->serial();
        if (p.batched) {
          ++batchedSeen;
          inBatches.push_back(it);  // drawn by its batch, unless the batches change
          continue;
        }
        // A piece left alone in its group stays out until something changes.
        if (p.stillFrames >= kStillFrames && !p.grouped) newlyStill = true;
      }
      if (mat.blend == 0 && it.alpha >= 1)
        opaque.push_back(it);
      else if (it.alpha > 0.003f)
        blended.push_back(it);
    }
    // A merged piece that went (destroyed, hidden) or moved: the batches are made again now,
    // before anything is drawn from them. New still pieces join at most twice a second.
    if (stale || batchedSeen != I.batchedPieces || (newlyStill && I.frameNo >= I.batchesBuilt + 30)) {
      I.RebuildBatches();
      auto batched = [&](const Item& it) {
        auto p = it.serial ? I.still.find(it.serial) : I.still.end();
        return p != I.still.end() && p->second.batched;
      };
      std::erase_if(opaque, batched);
      // A piece its batch drew until now that is on its own again (left alone in its group).
      for (const Item& it : inBatches)
        if (!batched(it)) opaque.push_back(it);
    }
    for (render::Batch& b : I.batches) {
      Item it;
      it.mesh = &b.mesh;
      it.model = glm::mat4(1);
      it.mat = b.mat;
      it.team = b.team;
      it.tint = b.tint;
      it.centre = b.mesh.centre;
      it.radius = b.mesh.radius;
      it.dist = glm::length(b.mesh.centre - eye);
      it.sunless = b.sunless;
      opaque.push_back(it);
    }
    if (I.frameNo % 120 == 0) {
      for (auto it = I.seen.begin(); it != I.seen.end();)
        it = it->second.frame + 2 < I.frameNo ? I.seen.erase(it) : std::next(it);
      // Pieces that went while nothing made the batches again (shots, grenades): a merged one
      // going makes them again at once, so only pieces drawn on their own are left here.
      for (auto it = I.still.begin(); it != I.still.end();)
        it = it->second.seenFrame + 2 < I.frameNo && !it->second.batched ? I.still.erase(it) : std::next(it);
    }
  }

  // Shadow pass: the sun's view of a square round the camera.
  glm::mat4 lightVP(1);
  bool shadows = q.shadowSize > 0 && camera;
  if (shadows) {
    if (I.shadowSize != q.shadowSize) {
      if (!I.shadowTex) glGenTextures(1, &I.shadowTex);
      glBindTexture(GL_TEXTURE_2D, I.shadowTex);
      // Sixteen bits span the sun's 140 m of depth in 2 mm steps, and a software renderer
      // samples them faster than 24.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, q.shadowSize, q.shadowSize, 0, GL_DEPTH_COMPONENT,
                   GL_UNSIGNED_SHORT, nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
      if (!I.shadowFbo) glGenFramebuffers(1, &I.shadowFbo);
      glBindFramebuffer(GL_FRAMEBUFFER, I.shadowFbo);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, I.shadowTex, 0);
      GLenum none = GL_NONE;
      glDrawBuffers(1, &none);
      glReadBuffer(GL_NONE);
      I.shadowSize = q.shadowSize;
    }
    // Centred ahead of the camera, snapped to whole texels so edges do not crawl as it moves.
    const float half = 34;
    glm::vec3 centre = eye + glm::normalize(glm::vec3(I.camFwd.x, 0, I.camFwd.z) + glm::vec3(1e-4f)) * 14.0f;
    centre.y = 0;
    float texel = 2 * half / float(q.shadowSize);
    centre.x = std::floor(centre.x / texel) * texel;
    centre.z = std::floor(centre.z / texel) * texel;
    glm::mat4 lv = glm::lookAtLH(centre + I.env.sunDir * 60.0f, centre, glm::vec3(0, 1, 0));
    lightVP = glm::orthoLH_NO(-half, half, -half, half, 1.0f, 140.0f) * lv;
    glBindFramebuffer(GL_FRAMEBUFFER, I.shadowFbo);
    glViewport(0, 0, q.shadowSize, q.shadowSize);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    // Closed shapes: the faces turned from the sun are hidden behind the ones turned to it.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 3.0f);
    glUseProgram(I.depth.id);
    glUniformMatrix4fv(I.depth["uLightVP"], 1, GL_FALSE, glm::value_ptr(lightVP));
    const GLint uModel = I.depth["uModel"], uBones = I.depth["uBones"];
    const glm::mat4* bonesNow = I.identityBones;
    glUniformMatrix4fv(uBones, render::kBoneCount, GL_FALSE, glm::value_ptr(bonesNow[0]));
    const Frustum sunView(lightVP);
    for (const Item& it : opaque) {
      // The ground only receives shadows: leaving it out of the sun's view saves filling the
      // whole map with it.
      if (it.mat->underfoot() || it.sunless) continue;
      if (!sunView.Sees(it.centre, it.radius)) continue;
      const glm::mat4* bones = it.figure >= 0 ? figures[size_t(it.figure)].bones : I.identityBones;
      if (bones != bonesNow) {
        glUniformMatrix4fv(uBones, render::kBoneCount, GL_FALSE, glm::value_ptr(bones[0]));
        bonesNow = bones;
      }
      glUniformMatrix4fv(uModel, 1, GL_FALSE, glm::value_ptr(it.model));
      it.mesh->Draw(true);  // a shadow shows an outline: the fewer facets are enough
    }
    glDisable(GL_CULL_FACE);
    glDisable(GL_POLYGON_OFFSET_FILL);
  }

  // The main pass, into a smaller buffer when the quality level scales the resolution.
  bool scaled = q.resolutionScale < 0.999f;
  int vw = width, vh = height;
  if (scaled) {
    vw = std::max(1, int(float(width) * q.resolutionScale));
    vh = std::max(1, int(float(height) * q.resolutionScale));
    if (vw != I.sceneW || vh != I.sceneH) {
      if (!I.sceneFbo) {
        glGenFramebuffers(1, &I.sceneFbo);
        glGenTextures(1, &I.sceneColor);
        glGenRenderbuffers(1, &I.sceneDepth);
      }
      glBindTexture(GL_TEXTURE_2D, I.sceneColor);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, vw, vh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glBindRenderbuffer(GL_RENDERBUFFER, I.sceneDepth);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, vw, vh);
      glBindFramebuffer(GL_FRAMEBUFFER, I.sceneFbo);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, I.sceneColor, 0);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, I.sceneDepth);
      I.sceneW = vw;
      I.sceneH = vh;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, I.sceneFbo);
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(screenFbo));
  }
  glViewport(0, 0, vw, vh);
  glm::vec3 below = I.BelowTheSky();
  glClearColor(below.r, below.g, below.b, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  if (camera) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // The view turns our left-handed world into GL's right-handed one, which mirrors the
    // winding of every triangle.
    glFrontFace(GL_CW);
    render::LitFrame lf;
    lf.viewProj = I.viewProj;
    lf.lightVP = lightVP;
    lf.sunDir = I.env.sunDir;
    lf.sunColor = I.env.sunColor;
    lf.ambient = I.env.skyAmbient;
    lf.groundAmbient = I.env.groundAmbient;
    lf.fogColor = I.env.horizon;
    lf.fogDensity = q.fog ? I.env.fogDensity : 0.0f;
    lf.camPos = eye;
    lf.time = float(std::fmod(t, 1000.0));
    I.SetLitFrame(lf);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, shadows ? I.shadowTex : 0);
    glActiveTexture(GL_TEXTURE1);
    int boundPattern = -1;
    render::LitProgram* current = nullptr;
    auto draw = [&](const Item& it, bool twoSided) {
      const Material& m = *it.mat;
      render::LitKind kind{m.effect, m.effect ? 0 : m.pattern, shadows && !m.effect && !it.sunless, twoSided};
      render::LitProgram* L = I.Lit(kind);
      if (!L) return;
      const glm::mat4* bones = it.figure >= 0 ? figures[size_t(it.figure)].bones : nullptr;
      if (L != current || L->bonesNow != (bones ? bones : I.identityBones)) I.UseLit(*L, bones);
      current = L;
      glUniformMatrix4fv(L->model, 1, GL_FALSE, glm::value_ptr(it.model));
      glm::vec3 c = m.color * it.tint;
      glUniform4f(L->color, c.r, c.g, c.b, it.alpha);
      glUniform3fv(L->team, 1, glm::value_ptr(it.team));
      if (kind.pattern > 0) {
        static const float kScale[8] = {1, 1 / 16.0f, 1 / 2.5f, 1 / 2.5f, 1, 1, 0.6f, 0.25f};
        if (kind.pattern != boundPattern) glBindTexture(GL_TEXTURE_2D, I.patternTex[kind.pattern]);
        glUniform1f(L->patternScale, kScale[kind.pattern]);
        boundPattern = kind.pattern;
      } else if ((m.effect == 1 || m.effect == 3 || m.effect == 6) && boundPattern != render::kNoise) {
        glBindTexture(GL_TEXTURE_2D, I.patternTex[render::kNoise]);
        boundPattern = render::kNoise;
      }
      glUniform1f(L->glow, m.glow);
      it.mesh->Draw(it.dist > q.fineDistance);
      ++I.report.drawCalls;
    };
    glDisable(GL_BLEND);
    // Every opaque shape is closed, so only its faces turned to the camera can show.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    const Frustum cameraView(I.viewProj);
    // Near to far, by the nearest any of it can be (a merged block of walls round the camera
    // comes first): the depth test then rejects most hidden fragments before shading them. The
    // ground goes last: it hides nothing, and most of it lies behind something.
    auto nearest = [](const Item& it) {
      return it.mat->underfoot() ? 1e9f + it.dist : it.dist - it.radius;
    };
    std::sort(opaque.begin(), opaque.end(), [&](const Item& a, const Item& b) { return nearest(a) < nearest(b); });
    for (const Item& it : opaque)
      if (cameraView.Sees(it.centre, it.radius)) draw(it, false);

    glDisable(GL_CULL_FACE);
    // A software renderer shades what it was given only when told to: the opaque part goes now,
    // and its threads shade it while this one sends the rest.
    glFlush();
    // Sky: what no opaque surface covers.
    glDepthMask(GL_FALSE);
    I.ProbeMarkers(w, view);
    // Ground hides the sky under its floor (with the walls round it); a scene without any, the
    // home screen's stand in the open, shows all of it.
    bool grounded = std::any_of(opaque.begin(), opaque.end(), [](const Item& it) { return it.mat->underfoot(); });
    I.DrawSky(proj, view, float(std::fmod(t, 10000.0)), !grounded);
    current = nullptr;
    std::sort(blended.begin(), blended.end(), [](const Item& a, const Item& b) { return a.dist > b.dist; });
    glEnable(GL_BLEND);
    for (const Item& it : blended) {
      if (!cameraView.Sees(it.centre, it.radius)) continue;
      if (it.mat->blend == 2)
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
      else
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      draw(it, true);
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }

  if (scaled) {
    // Up to the window's size in one filtered copy.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, I.sceneFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(screenFbo));
    glBlitFramebuffer(0, 0, vw, vh, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(screenFbo));
    glViewport(0, 0, width, height);
  }
  glBindVertexArray(0);
  glUseProgram(0);
  glDisable(GL_DEPTH_TEST);
  glFrontFace(GL_CCW);
  glFlush();  // the rest of the scene is shaded while the interface is made
  I.cpuMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cpu0).count();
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
  if (auto ground = I.materials.find("ground"); ground != I.materials.end())
    if (render::LitProgram* L = I.Lit({0, render::kGround, false, true})) {
      I.UseLit(*L);
      glm::mat4 model = glm::scale(glm::translate(glm::mat4(1), {0, -0.05f, 0}), {span + 8, 0.1f, 12});
      glUniformMatrix4fv(L->model, 1, GL_FALSE, glm::value_ptr(model));
      glUniform4f(L->color, ground->second.color.r, ground->second.color.g, ground->second.color.b, 1);
      glActiveTexture(GL_TEXTURE1);
      glBindTexture(GL_TEXTURE_2D, I.patternTex[render::kGround]);
      glUniform1f(L->patternScale, 1 / 16.0f);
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
    render::Pose pose = render::ClipPose(e.pose, std::fmod(seconds, 1.0), seconds);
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

// A hero's picture for the HUD and the screens ("Sprites/heroes/Heavy_1": the Heavy in the
// blue team's colours; "Sprites/portrait/...": the whole figure), drawn once from its figure.
GLuint Renderer::Impl::Portrait(const std::string& sprite) {
  if (auto it = portraits.find(sprite); it != portraits.end()) return it->second;
  portraits[sprite] = 0;
  auto slash = sprite.rfind('/');
  auto us = sprite.rfind('_');
  if (slash == std::string::npos || us == std::string::npos || us < slash) return 0;
  std::string kind = sprite.substr(0, slash);
  std::string hero = sprite.substr(slash + 1, us - slash - 1);
  int team = sprite.substr(us + 1) == "1" ? 1 : 0;
  const render::FigureModel* f = figures.Find(hero);
  if (!f || !f->rigged) return 0;
  bool whole = kind == "Sprites/portrait";
  int W = 256, H = whole ? 320 : 256;
  GLuint tex = Picture(W, H, [&] {
    glm::vec3 look = whole ? glm::vec3(0, 1.02f, 0) : glm::vec3(0, 1.6f, 0);
    glm::vec3 eye = look + glm::normalize(glm::vec3(0.35f, 0.08f, 1)) * (whole ? 4.3f : 1.5f);
    glm::mat4 view = glm::lookAtLH(eye, look, {0, 1, 0});
    glm::mat4 proj = glm::perspectiveLH_NO(glm::radians(whole ? 36.0f : 30.0f), float(W) / float(H), 0.1f, 20.0f);
    render::Pose pose = render::ClipPose("Idle", 0, 0.7);
    DrawFigureInto(*f, pose, glm::mat4(1), figures.teamColor(team), proj * view, eye);
  });
  portraits[sprite] = tex;
  return tex;
}

namespace {

// The first object of a content file's tree with this name (depth first), or null.
const nlohmann::json* FindObject(const nlohmann::json& o, const std::string& name) {
  if (!o.is_object()) return nullptr;
  if (o.value("name", "") == name) return &o;
  if (auto c = o.find("children"); c != o.end() && c->is_array())
    for (const auto& k : *c)
      if (const nlohmann::json* hit = FindObject(k, name)) return hit;
  return nullptr;
}

}  // namespace

// A shop item's picture, drawn as the portraits are: "Sprites/helmet/<Hero>/<item>" the hero's
// head wearing the helmet, as its template dresses it; "Sprites/dance/<Hero>/<item>" the whole
// hero in the dance's pose (the item's number is the dance the animator plays).
GLuint Renderer::Impl::ItemPortrait(const std::string& sprite) {
  if (auto it = portraits.find(sprite); it != portraits.end()) return it->second;
  portraits[sprite] = 0;
  std::string rest;
  bool helmet = sprite.rfind("Sprites/helmet/", 0) == 0;
  if (helmet)
    rest = sprite.substr(15);
  else if (sprite.rfind("Sprites/dance/", 0) == 0)
    rest = sprite.substr(14);
  else
    return 0;
  auto slash = rest.find('/');
  if (slash == std::string::npos) return 0;
  std::string hero = rest.substr(0, slash), item = rest.substr(slash + 1);
  const render::FigureModel* f = figures.Find(hero);
  if (!f || !f->rigged) return 0;
  // What the helmet is and where the hero's head point lies, read from the content files the
  // game itself dresses the hero from.
  std::string shape;
  glm::vec3 size(1), head(0, 1.75f, 0);
  std::vector<std::string> mats;
  if (helmet) try {
    nlohmann::json hdoc, fdoc;
    if (!ParseFile(contentDir + "/templates/Items/Helmets/" + item + ".json", hdoc, nullptr)) return 0;
    for (const auto& c : hdoc.value("components", nlohmann::json::array()))
      if (c.value("type", "") == "MeshVisual") {
        shape = c.value("shape", "box");
        ReadVec(c, "size", size);
        mats = c.value("materials", std::vector<std::string>{});
      }
    if (meshes.find(shape) == meshes.end()) return 0;
    if (ParseFile(contentDir + "/templates/heroes/" + hero + ".json", fdoc, nullptr))
      if (const nlohmann::json* tps = FindObject(fdoc, "TPS"))
        if (const nlohmann::json* h = FindObject(*tps, "Head")) ReadVec(*h, "position", head);
  } catch (const std::exception& e) {
    LogWarning(sprite + ": no picture (" + e.what() + ")");
    return 0;
  }
  int W = 256, H = helmet ? 256 : 320;
  GLuint tex = Picture(W, H, [&] {
    glm::vec3 look = helmet ? glm::vec3(0, 1.82f, 0) : glm::vec3(0, 1.02f, 0);
    glm::vec3 eye = look + glm::normalize(glm::vec3(0.35f, 0.12f, 1)) * (helmet ? 1.9f : 4.3f);
    glm::mat4 vp = glm::perspectiveLH_NO(glm::radians(helmet ? 30.0f : 36.0f), float(W) / float(H), 0.1f, 20.0f) *
                   glm::lookAtLH(eye, look, {0, 1, 0});
    render::Pose pose = render::ClipPose("Idle", 0, 0.7);
    if (!helmet) {
      int dance = std::atoi(item.c_str());
      pose = render::ClipPose(dance >= 1 && dance <= 3 ? "Dance" + std::to_string(dance) : "DanceOther", 0.35, 0.7);
    }
    DrawFigureInto(*f, pose, glm::mat4(1), figures.teamColor(0), vp, eye);
    if (!helmet) return;
    // On the head bone, as the arena and the home screen wear it.
    glm::mat4 bones[render::kBoneCount];
    render::SkinMatrices(*f, pose, bones);
    int team = 0;
    const Material& mat = MaterialOf(mats, &team);
    render::LitProgram* L = Lit({0, mat.pattern, false, true});
    if (!L) return;
    UseLit(*L);
    glm::mat4 model = bones[render::kHead] * glm::translate(glm::mat4(1), head) * glm::scale(glm::mat4(1), size);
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
    meshes[shape].Draw();
    glBindVertexArray(0);
  });
  portraits[sprite] = tex;
  return tex;
}

}  // namespace sk
