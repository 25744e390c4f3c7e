#include "platform/render/renderer.h"

#include <imgui.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/core/visual.h"
#include "platform/core/world.h"
#include "platform/render/gl.h"
#include "platform/ui/ui.h"

namespace sk {

namespace {

const char* kVertex = SK_GLSL_HEADER R"(
layout(location = 0) in vec3 pos;
layout(location = 1) in vec3 nrm;
uniform mat4 mvp;
uniform mat3 rot;
out vec3 n;
void main() { n = rot * nrm; gl_Position = mvp * vec4(pos, 1.0); })";

const char* kFragment = SK_GLSL_HEADER R"(
in vec3 n;
uniform vec4 color;
out vec4 frag;
void main() {
  float l = 0.35 + 0.65 * max(dot(normalize(n), normalize(vec3(0.4, 1.0, 0.25))), 0.0);
  frag = vec4(color.rgb * l, color.a);
})";

struct Mat4 {
  float m[16];  // column-major
};

Mat4 Mul(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int c = 0; c < 4; ++c)
    for (int rr = 0; rr < 4; ++rr) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[k * 4 + rr] * b.m[c * 4 + k];
      r.m[c * 4 + rr] = s;
    }
  return r;
}

// Object to world: translation, rotation and scale.
Mat4 Model(Vec3 p, Quat q, Vec3 s) {
  Vec3 x = q * Vec3{s.x, 0, 0}, y = q * Vec3{0, s.y, 0}, z = q * Vec3{0, 0, s.z};
  return Mat4{{x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, p.x, p.y, p.z, 1}};
}

// World to camera, with the camera looking along +Z (our forward) mapped to GL's -Z.
Mat4 View(Vec3 p, Quat q) {
  Quat inv = q.Inverse();
  Vec3 r = inv * Vec3::Right(), u = inv * Vec3::Up(), f = inv * Vec3::Forward();
  Vec3 t = inv * -p;
  // Rows: right, up, -forward.
  return Mat4{{r.x, u.x, -f.x, 0, r.y, u.y, -f.y, 0, r.z, u.z, -f.z, 0, t.x, t.y, -t.z, 1}};
}

Mat4 Perspective(float fovDeg, float aspect, float n, float f) {
  float t = 1.0f / std::tan(fovDeg * kDeg2Rad / 2);
  return Mat4{{t / aspect, 0, 0, 0, 0, t, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0, 2 * f * n / (n - f), 0}};
}

struct Mesh {
  GLuint vao = 0, vbo = 0;
  GLsizei count = 0;
};

Mesh Upload(const std::vector<float>& data) {
  Mesh m;
  glGenVertexArrays(1, &m.vao);
  glGenBuffers(1, &m.vbo);
  glBindVertexArray(m.vao);
  glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
  m.count = GLsizei(data.size() / 6);
  return m;
}

std::vector<float> CubeData() {
  std::vector<float> d;
  const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (auto& f : n) {
    Vec3 nn{f[0], f[1], f[2]};
    Vec3 a = std::fabs(nn.y) > 0.5f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    Vec3 b = Cross(nn, a);
    Vec3 c[4] = {nn * 0.5f + (a + b) * 0.5f, nn * 0.5f + (a - b) * 0.5f, nn * 0.5f + (-a - b) * 0.5f,
                 nn * 0.5f + (-a + b) * 0.5f};
    int idx[6] = {0, 1, 2, 0, 2, 3};
    for (int i : idx) d.insert(d.end(), {c[i].x, c[i].y, c[i].z, nn.x, nn.y, nn.z});
  }
  return d;
}

std::vector<float> SphereData(int rings = 10, int sectors = 16) {
  std::vector<float> d;
  auto P = [&](int r, int s) {
    float th = kPi * float(r) / float(rings), ph = 2 * kPi * float(s) / float(sectors);
    return Vec3{std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph)} * 0.5f;
  };
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < sectors; ++s) {
      Vec3 q[4] = {P(r, s), P(r + 1, s), P(r + 1, s + 1), P(r, s + 1)};
      int idx[6] = {0, 1, 2, 0, 2, 3};
      for (int i : idx) {
        Vec3 nn = q[i].Normalized();
        d.insert(d.end(), {q[i].x, q[i].y, q[i].z, nn.x, nn.y, nn.z});
      }
    }
  return d;
}

}  // namespace

struct Renderer::Impl {
  GLuint program = 0;
  GLint mvp = -1, rot = -1, color = -1;
  Mesh cube, sphere;
};

Renderer::Renderer() : impl_(std::make_unique<Impl>()) {}
Renderer::~Renderer() = default;

bool Renderer::Init(std::string* error) {
  auto compile = [&](GLenum kind, const char* src) -> GLuint {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      char log[512];
      glGetShaderInfoLog(s, sizeof log, nullptr, log);
      if (error) *error = std::string("shader: ") + log;
      return 0;
    }
    return s;
  };
  GLuint vs = compile(GL_VERTEX_SHADER, kVertex), fs = compile(GL_FRAGMENT_SHADER, kFragment);
  if (!vs || !fs) return false;
  impl_->program = glCreateProgram();
  glAttachShader(impl_->program, vs);
  glAttachShader(impl_->program, fs);
  glLinkProgram(impl_->program);
  impl_->mvp = glGetUniformLocation(impl_->program, "mvp");
  impl_->rot = glGetUniformLocation(impl_->program, "rot");
  impl_->color = glGetUniformLocation(impl_->program, "color");
  impl_->cube = Upload(CubeData());
  impl_->sphere = Upload(SphereData());
  return true;
}

void Renderer::DrawScene(World& w, const SceneObject* camera, int width, int height) {
  glViewport(0, 0, width, height);
  glClearColor(0.55f, 0.7f, 0.85f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (!camera) return;
  glEnable(GL_DEPTH_TEST);
  // Blending only for what is see-through: a software rasterizer (a page's WebGL without a GPU)
  // pays for it on every pixel.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_BLEND);
  bool blending = false;
  float fov = 60;
  if (auto* cv = camera->Get<CameraView>()) fov = cv->fieldOfView;
  Mat4 vp = Mul(Perspective(fov, float(width) / float(std::max(height, 1)), 0.1f, 300), View(camera->position(), camera->rotation()));
  glUseProgram(impl_->program);
  for (auto& op : w.objects()) {
    const SceneObject* o = op.get();
    if (o->destroyed() || !o->activeInHierarchy()) continue;
    auto* mv = o->Get<MeshVisual>();
    if (!mv || !mv->visible || !mv->IsActiveAndEnabled()) continue;
    Vec3 size = Scale(mv->size, o->lossyScale());
    const Mesh& mesh = mv->shape == "box" ? impl_->cube : impl_->sphere;
    Vec3 pos = o->position();
    if (mv->shape == "capsule") pos += o->up() * (size.y * 0.5f);  // capsules stand on their base
    Mat4 mvp = Mul(vp, Model(pos, o->rotation(), size));
    Quat q = o->rotation();
    Vec3 x = q * Vec3::Right(), y = q * Vec3::Up(), z = q * Vec3::Forward();
    float rot[9] = {x.x, x.y, x.z, y.x, y.y, y.z, z.x, z.y, z.z};
    // Team materials tint the body: "_blue" materials are the blue team's.
    Color c = mv->color;
    for (auto& m : mv->materials)
      if (m.find("blue") != std::string::npos) c = {0.25f, 0.45f, 0.95f, 1};
    glUniformMatrix4fv(impl_->mvp, 1, GL_FALSE, mvp.m);
    glUniformMatrix3fv(impl_->rot, 1, GL_FALSE, rot);
    if ((c.a < 1) != blending) {
      blending = c.a < 1;
      if (blending)
        glEnable(GL_BLEND);
      else
        glDisable(GL_BLEND);
    }
    glUniform4f(impl_->color, c.r, c.g, c.b, c.a);
    glBindVertexArray(mesh.vao);
    glDrawArrays(GL_TRIANGLES, 0, mesh.count);
  }
  glBindVertexArray(0);
  glUseProgram(0);
}

void Renderer::DrawWidgets(World& w, int width, int height) {
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  float sx = float(width) / 1280.0f, sy = float(height) / 720.0f;
  auto toScreen = [&](Vec2 p) { return ImVec2(p.x * sx, float(height) - p.y * sy); };
  for (auto& op : w.objects()) {
    SceneObject* o = op.get();
    if (o->destroyed() || !o->activeInHierarchy()) continue;
    // World-space markers (head markers) are not drawn in this simple view.
    const std::string& root = o->Root()->name();
    if (o->Root()->Get<Widget>() == nullptr && root != "HUD" && root != "Canvas") continue;
    if (auto* img = o->Get<Image>(); img && img->IsActiveAndEnabled()) {
      ImVec2 a = toScreen({img->center.x - img->size.x / 2, img->center.y + img->size.y / 2});
      ImVec2 b = toScreen({img->center.x - img->size.x / 2 + img->size.x * img->fillAmount, img->center.y - img->size.y / 2});
      dl->AddRectFilled(a, b, ImGui::GetColorU32(ImVec4(img->color.r, img->color.g, img->color.b, 0.25f)));
    }
    if (auto* b = o->Get<Button>(); b && b->IsActiveAndEnabled()) {
      ImVec2 a = toScreen({b->center.x - b->size.x / 2, b->center.y + b->size.y / 2});
      ImVec2 c = toScreen({b->center.x + b->size.x / 2, b->center.y - b->size.y / 2});
      dl->AddRect(a, c, IM_COL32(255, 255, 255, 200), 6, 0, 2);
      dl->AddText(ImVec2(a.x + 6, a.y + 6), IM_COL32(255, 255, 255, 230), o->name().c_str());
    }
    if (auto* t = o->Get<TextInput>(); t && t->IsActiveAndEnabled()) {
      ImVec2 a = toScreen({t->center.x - t->size.x / 2, t->center.y + t->size.y / 2});
      ImVec2 c = toScreen({t->center.x + t->size.x / 2, t->center.y - t->size.y / 2});
      dl->AddRectFilled(a, c, IM_COL32(255, 255, 255, 60), 4);
      dl->AddRect(a, c, IM_COL32(255, 255, 255, 200), 4, 0, 2);
      ImVec2 ts = ImGui::CalcTextSize(t->text.c_str());
      dl->AddText(ImVec2(a.x + 8, (a.y + c.y - ts.y) / 2), IM_COL32(255, 255, 255, 240), t->text.c_str());
    }
    if (auto* l = o->Get<Label>(); l && l->IsActiveAndEnabled() && !l->text.empty()) {
      ImVec2 ts = ImGui::CalcTextSize(l->text.c_str());
      ImVec2 p = toScreen(l->center);
      dl->AddText(ImVec2(p.x - ts.x / 2, p.y - ts.y / 2),
                  ImGui::GetColorU32(ImVec4(l->color.r, l->color.g, l->color.b, l->color.a)), l->text.c_str());
    }
  }
}

}  // namespace sk
