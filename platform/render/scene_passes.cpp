// The scene pass of the renderer as a list of passes (DrawScene below), each a function of
// the frame it works on (render::SceneFrame) and the renderer's lasting state: see README.md.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/animation/animator.h"
#include "platform/animation/animator_component.h"
#include "platform/core/render_scene.h"
#include "platform/core/visual.h"
#include "platform/core/world.h"
#include "platform/render/renderer_impl.h"

namespace sk {

using render::FigureInstance;
using render::Frustum;
using render::GpuMesh;
using render::Item;
using render::Material;
using render::G;
using render::WorldMatrix;
using render::ViewMatrix;
using render::kStillFrames;

namespace {

// The first-person rig's motion from its animator: a kick on each shot, a dip while
// reloading, a sway while walking.
glm::mat4 RigOffset(const AnimatorComponent& ac, const render::GameNames& names, double t) {
  const anim::Animator* a = ac.animator();
  if (!a) return glm::mat4(1);
  anim::LayerStatus st = a->CurrentState(0);
  float f = float(st.normalizedTime - std::floor(st.normalizedTime));
  glm::vec3 off(0);
  float pitch = 0;
  if (st.stateName == names.rigKick) {
    float k = std::exp(-f * 8.0f);
    off.z -= 0.06f * k;
    pitch -= 4 * k;
    off.x += 0.004f * float(std::sin(t * 90));
  } else if (st.stateName == names.rigDip) {
    float d = float(std::sin(std::min(st.normalizedTime, 1.0) * 3.14159));
    off.y -= 0.18f * d;
    pitch += 25 * d;
  }
  float v = std::clamp(a->GetFloat(names.runSpeed), 0.0f, 1.0f);
  off.x += 0.012f * v * float(std::sin(t * 8));
  off.y += 0.01f * v * float(std::fabs(std::sin(t * 8))) + 0.004f * float(std::sin(t * 1.5));
  return glm::translate(glm::mat4(1), off) * glm::rotate(glm::mat4(1), glm::radians(pitch), {1, 0, 0});
}

// How far the eye is from an item's box (0 inside it, or within the near plane of its faces).
float DistanceToBox(const render::Item& it, glm::vec3 eye) {
  glm::vec3 local = glm::vec3(glm::inverse(it.model) * glm::vec4(eye, 1));
  glm::vec3 nearest = glm::clamp(local, it.mesh->lo, it.mesh->hi);
  return std::max(glm::length(glm::vec3(it.model * glm::vec4(nearest, 1)) - eye) - 0.06f, 0.0f);
}

// A see-through volume (not an effect) fades as the camera nears it and is nothing from
// inside: a base's gate just ahead at the start, or round the camera, would otherwise tint
// the whole view with its faces.
constexpr float kVeilClear = 0.3f, kVeilFade = 8.0f, kVeilLeast = 0.15f;
float VeilNear(const render::Item& it, glm::vec3 eye) {
  float d = DistanceToBox(it, eye);
  if (d <= 0) return 0;
  return std::clamp((d - kVeilClear) / kVeilFade, kVeilLeast, 1.0f);
}

}  // namespace

render::SceneFrame Renderer::Impl::BeginScene(World& w, const SceneObject* camera, int width, int height) {
  Impl& I = *this;
  I.now = w.time().realtime;
  ++I.frameNo;
  // Where the picture goes: the window, or whatever framebuffer the caller has bound.
  render::SceneFrame F;
  F.camera = camera;
  // The visuals come and go from the world's render scene, made with the first frame drawn.
  F.scene = w.service<RenderScene>();
  if (!F.scene) {
    F.scene = w.AddService(std::make_unique<RenderScene>());
    F.scene->AddExisting(w);
  }
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &F.screenFbo);
  F.width = std::max(width, 1);
  F.height = std::max(height, 1);
  I.viewW = F.width;
  I.viewH = F.height;

  // The camera.
  float fov = 60;
  glm::vec3& eye = F.eye;
  glm::quat rot(1, 0, 0, 0);
  if (camera) {
    if (auto* cv = camera->Get<CameraView>()) fov = cv->fieldOfView;
    eye = G(camera->position());
    rot = G(camera->rotation());
  }
  glm::mat4& proj = F.proj;
  proj = glm::perspectiveLH_NO(glm::radians(fov), float(F.width) / float(F.height), 0.05f, 400.0f);
  F.view = ViewMatrix(eye, rot);
  I.viewProj = proj * F.view;
  I.camPos = eye;
  I.camFwd = rot * glm::vec3(0, 0, 1);
  F.t = w.time().realtime;
  I.report = FrameReport{};
  return F;
}

// The names a visual gives (its shape, its first material) worked out once, and again only
// when they change.
const RenderScene::Resolved& Renderer::Impl::Resolve(RenderScene::Entry& e) {
  const MeshVisual& mv = *e.visual;
  RenderScene::Resolved& r = e.resolved;
  static const std::string kNone;
  const std::string& first = mv.materials.empty() ? kNone : mv.materials[0];
  if (r.valid && r.shape == mv.shape && r.material == first) return r;
  r.shape = mv.shape;
  r.material = first;
  auto mesh = meshes.find(mv.shape);
  r.mesh = mesh == meshes.end() ? nullptr : &mesh->second;
  r.figure = mv.shape.rfind("figure:", 0) == 0 ? figures.Find(std::string_view(mv.shape).substr(7)) : nullptr;
  r.look = &MaterialOf(mv.materials, &r.team);
  r.valid = true;
  return r;
}

// Each posed figure's bones, and its rectangle on the screen for the frame's report.
void Renderer::Impl::PoseFigures(render::SceneFrame& F) {
  Impl& I = *this;
  const double t = F.t;
  auto& figures = F.figures;
  auto& figureOf = F.figureOf;
  const int width = F.width, height = F.height;
  for (auto& [serial, entry] : F.scene->visuals()) {
    const MeshVisual* mv = entry.visual;
    const SceneObject* o = &mv->object();
    if (o->destroyed() || !o->activeInHierarchy() || !mv->visible || !mv->IsActiveAndEnabled()) continue;
    const RenderScene::Resolved& found = I.Resolve(entry);
    const auto* fm = static_cast<const render::FigureModel*>(found.figure);
    if (!fm || !found.mesh) continue;
    FigureInstance fi;
    fi.obj = o;
    fi.world = WorldMatrix(o, G(o->lossyScale()));
    fi.inverse = glm::inverse(fi.world);
    render::Pose pose;
    if (auto* ac = o->GetInParent<AnimatorComponent>(); ac && ac->animator() && fm->rigged)
      pose = render::PoseFromAnimator(*ac->animator(), I.names.clips, t + double(o->serial() % 17),
                                      ac->GetFloat(I.names.runSpeed));
    else
      pose = render::MotionPose(render::Motion::Stand, 0, t);
    render::SkinMatrices(*fm, pose, fi.bones);
    figureOf[o] = int(figures.size());
    figures.push_back(fi);
    if (fm->rigged && fm->fighter) {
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
        I.report.figures.push_back({mv->shape.substr(7), found.team, std::max(x0, 0.0f), std::max(y0, 0.0f),
                                    std::min(x1, float(width)), std::min(y1, float(height))});
      }
    }
  }
}

// Every visible MeshVisual as an item to draw: where it is (on the bone or rig that carries
// it), its material and colours, an effect's motion; a piece that stands still is left to the
// batches.
void Renderer::Impl::GatherVisuals(render::SceneFrame& F) {
  Impl& I = *this;
  const QualityLevel& q = I.q;
  const glm::vec3 eye = F.eye;
  const double t = F.t;
  auto& figures = F.figures;
  auto& figureOf = F.figureOf;
  auto& opaque = F.opaque;
  auto& blended = F.blended;
  for (auto& [serial, entry] : F.scene->visuals()) {
    const MeshVisual* mv = entry.visual;
    const SceneObject* o = &mv->object();
    if (o->destroyed() || !o->activeInHierarchy() || !mv->visible || !mv->IsActiveAndEnabled()) continue;
    const RenderScene::Resolved& found = I.Resolve(entry);
    if (!found.mesh) continue;
    const int team = found.team;
    const Material& mat = *static_cast<const Material*>(found.look);
    if (!q.effects && !mat.look().essential) continue;
    Item it;
    it.mesh = static_cast<const GpuMesh*>(found.mesh);
    it.mat = &mat;
    it.team = I.figures.teamColor(team);
    it.alpha = mat.alpha;
    bool isFigure = mv->shape.rfind("figure:", 0) == 0;
    bool isModel = mv->shape.rfind("model:", 0) == 0;
    glm::vec3 scale = isModel ? G(o->lossyScale()) : G(Scale(mv->size, o->lossyScale()));
    it.model = isFigure ? figures[size_t(figureOf[o])].world : WorldMatrix(o, scale);
    if (isFigure) it.figure = figureOf[o];
    bool carried = isFigure;  // by a figure or a first-person rig: never still for long
    bool firstPerson = false;
    if (!isFigure) {
      // Parts of a posed figure (its weapon, helmet, props) move with the bone they hang on.
      bool head = false;
      for (const SceneObject* a = o; a; a = a->parent()) {
        if (a->name() == I.names.headPart) head = true;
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
        if (auto* ac = p->Get<AnimatorComponent>(); ac && !p->Get<MeshVisual>() && p->name() == I.names.rig) {
          it.model = WorldMatrix(p, glm::vec3(1)) * RigOffset(*ac, I.names, t) * glm::inverse(WorldMatrix(p, glm::vec3(1))) *
                     it.model;
          carried = true;
          firstPerson = true;
        }
    }
    if (mat.team) it.tint = it.team;
    // Without a material of its own a shape keeps the colour its visual gives it.
    if (&mat == &I.defaultMaterial && !isFigure && !isModel) it.tint = G(Vec3{mv->color.r, mv->color.g, mv->color.b}) / mat.color;
    // Effects play by their age.
    if (mat.effect) I.AnimateEffect(*o, mat, scale, F.t, it);
    it.dist = glm::length(glm::vec3(it.model[3]) - eye);
    {
      float grow = std::max({glm::length(glm::vec3(it.model[0])), glm::length(glm::vec3(it.model[1])),
                             glm::length(glm::vec3(it.model[2]))});
      it.centre = glm::vec3(it.model * glm::vec4(it.mesh->centre, 1));
      // A posed figure reaches beyond its mesh's rest pose (an arm raised, a body fallen):
      // round its feet, as far as any of it can turn.
      it.radius = isFigure ? (it.mesh->radius + glm::length(it.mesh->centre)) * grow + 0.3f : it.mesh->radius * grow;
    }
    // Some patterns keep their own frame (a crate's, from the box's own corners): never merged.
    if (!carried && mat.blend == 0 && !mat.effect && mat.surface().merged && it.alpha >= 1 &&
        !it.mesh->vertices.empty() && I.KeepStill(o->serial(), F, it))
      continue;  // drawn by its batch
    if (mat.blend == 0 && it.alpha >= 1)
      (firstPerson ? F.firstOpaque : opaque).push_back(it);
    else {
      if (!mat.effect && !firstPerson) it.alpha *= VeilNear(it, eye);
      if (it.alpha > 0.003f) (firstPerson ? F.firstBlended : blended).push_back(it);
    }
  }
}

void Renderer::Impl::AnimateEffect(const SceneObject& object, const Material& mat, glm::vec3 scale, double t,
                                   Item& it) {
  Impl& I = *this;
  const SceneObject* o = &object;
  auto [s, fresh] = I.seen.try_emplace(o->serial(), Impl::Seen{t, G(o->position()), glm::vec3(0), I.frameNo});
  Impl::Seen& seen = s->second;
  if (!fresh && seen.frame + 1 < I.frameNo) seen.born = t;  // shown again: a new burst
  seen.frame = I.frameNo;
  float age = float(t - seen.born);
  glm::vec3 pos = G(o->position());
  const render::EffectMotion motion = mat.look().motion;
  if (motion == render::EffectMotion::Swell) {
    float grow = 0.35f + 0.65f * std::min(age / 0.25f, 1.0f);
    it.model = glm::scale(it.model, glm::vec3(grow));
    it.alpha *= std::clamp(1.0f - (age - 0.15f) / 0.6f, 0.0f, 1.0f);
  } else if (motion == render::EffectMotion::Flicker) {
    float fl = 0.75f + 0.5f * float(std::fabs(std::sin(double(I.frameNo) * 2.7 + double(o->serial()))));
    it.model = glm::scale(it.model, glm::vec3(fl));
    it.alpha *= std::clamp(1.0f - age / 0.12f, 0.0f, 1.0f);
  } else if (motion == render::EffectMotion::Streak) {
    glm::vec3 d = pos - seen.last;
    if (glm::length(d) > 1e-3f) seen.dir = d;
    float len = std::clamp(glm::length(seen.dir) * 1.6f, 0.2f, 2.0f);
    // Until it has moved it has no way to stretch along: a ball of light would hang there.
    if (glm::length(seen.dir) <= 1e-3f) it.alpha = 0;
    if (glm::length(seen.dir) > 1e-3f) {
      glm::vec3 f = glm::normalize(seen.dir);
      glm::vec3 side = glm::normalize(glm::cross(std::fabs(f.y) > 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0), f));
      glm::mat4 basis(glm::vec4(side, 0), glm::vec4(glm::cross(f, side), 0), glm::vec4(f, 0), glm::vec4(0, 0, 0, 1));
      it.model = glm::translate(glm::mat4(1), pos - f * (len * 0.4f)) * basis *
                 glm::scale(glm::mat4(1), {scale.x * 0.45f, scale.y * 0.45f, len});
    }
  }
  seen.last = pos;
}

// A piece that may be merged: how long it has stood still, whether its batch is stale; true
// when its batch draws it.
bool Renderer::Impl::KeepStill(uint64_t serial, render::SceneFrame& F, Item& it) {
  Impl& I = *this;
  auto [entry, fresh] = I.still.try_emplace(serial);
  render::StillPiece& p = entry->second;
  if (fresh || p.model != it.model || p.mesh != it.mesh || p.mat != it.mat || p.team != it.team ||
      p.tint != it.tint) {
    if (p.batched) F.stale = true;  // its batch shows it where it was
    p = render::StillPiece{it.model, it.mesh, it.mat, it.team, it.tint, 0, I.frameNo, false};
  } else {
    ++p.stillFrames;
  }
  p.seenFrame = I.frameNo;
  it.serial = serial;
  if (p.batched) {
    ++F.batchedSeen;
    F.inBatches.push_back(it);  // drawn by its batch, unless the batches change
    return true;
  }
  // A piece left alone in its group stays out until something changes.
  if (p.stillFrames >= kStillFrames && !p.grouped) F.newlyStill = true;
  return false;
}

// The batches made again when a merged piece moved or went (or new still pieces wait), and
// drawn in place of their pieces; effects and pieces not seen for a while forgotten.
void Renderer::Impl::MergeStillPieces(render::SceneFrame& F) {
  Impl& I = *this;
  // A merged piece that went (destroyed, hidden) or moved: the batches are made again now,
  // before anything is drawn from them. New still pieces join at most twice a second.
  if (F.stale || F.batchedSeen != I.batchedPieces || (F.newlyStill && I.frameNo >= I.batchesBuilt + 30)) {
    I.RebuildBatches();
    auto batched = [&](const Item& it) {
      auto p = it.serial ? I.still.find(it.serial) : I.still.end();
      return p != I.still.end() && p->second.batched;
    };
    std::erase_if(F.opaque, batched);
    // A piece its batch drew until now that is on its own again (left alone in its group).
    for (const Item& it : F.inBatches)
      if (!batched(it)) F.opaque.push_back(it);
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
    it.dist = glm::length(b.mesh.centre - F.eye);
    it.sunless = b.sunless;
    F.opaque.push_back(it);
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

void Renderer::Impl::ShadowPass(render::SceneFrame& F) {
  Impl& I = *this;
  const QualityLevel& q = I.q;
  // Shadow pass: the sun's view of a square round the camera.
  F.shadows = q.shadowSize > 0 && F.camera;
  if (!F.shadows) return;
  {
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
    glm::vec3 centre = F.eye + glm::normalize(glm::vec3(I.camFwd.x, 0, I.camFwd.z) + glm::vec3(1e-4f)) * 14.0f;
    centre.y = 0;
    float texel = 2 * half / float(q.shadowSize);
    centre.x = std::floor(centre.x / texel) * texel;
    centre.z = std::floor(centre.z / texel) * texel;
    glm::mat4 lv = glm::lookAtLH(centre + I.env.sunDir * 60.0f, centre, glm::vec3(0, 1, 0));
    F.lightVP = glm::orthoLH_NO(-half, half, -half, half, 1.0f, 140.0f) * lv;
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
    glUniformMatrix4fv(I.depth["uLightVP"], 1, GL_FALSE, glm::value_ptr(F.lightVP));
    const GLint uModel = I.depth["uModel"], uBones = I.depth["uBones"];
    const glm::mat4* bonesNow = I.identityBones;
    glUniformMatrix4fv(uBones, render::kBoneCount, GL_FALSE, glm::value_ptr(bonesNow[0]));
    const Frustum sunView(F.lightVP);
    for (const Item& it : F.opaque) {
      // The ground only receives shadows: leaving it out of the sun's view saves filling the
      // whole map with it.
      if (it.mat->underfoot() || it.sunless) continue;
      if (!sunView.Sees(it.centre, it.radius)) continue;
      const glm::mat4* bones = it.figure >= 0 ? F.figures[size_t(it.figure)].bones : I.identityBones;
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
}

// The main pass's target, cleared: the window, or a smaller buffer when the quality level
// scales the resolution.
void Renderer::Impl::BindSceneTarget(render::SceneFrame& F) {
  Impl& I = *this;
  const QualityLevel& q = I.q;
  F.scaled = q.resolutionScale < 0.999f;
  int& vw = F.vw;
  int& vh = F.vh;
  vw = F.width;
  vh = F.height;
  if (F.scaled) {
    vw = std::max(1, int(float(F.width) * q.resolutionScale));
    vh = std::max(1, int(float(F.height) * q.resolutionScale));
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
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(F.screenFbo));
  }
  glViewport(0, 0, vw, vh);
  glm::vec3 below = I.BelowTheSky();
  glClearColor(below.r, below.g, below.b, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void Renderer::Impl::DrawItem(render::SceneFrame& F, const Item& it, bool twoSided) {
  Impl& I = *this;
  const Material& m = *it.mat;
  render::LitKind kind = render::KindFor(m, F.shadows && !it.sunless, twoSided);
  render::LitProgram* L = I.Lit(kind);
  if (!L) return;
  const glm::mat4* bones = it.figure >= 0 ? F.figures[size_t(it.figure)].bones : nullptr;
  if (L != F.current || L->bonesNow != (bones ? bones : I.identityBones)) I.UseLit(*L, bones);
  F.current = L;
  glUniformMatrix4fv(L->model, 1, GL_FALSE, glm::value_ptr(it.model));
  glm::vec3 c = m.color * it.tint;
  glUniform4f(L->color, c.r, c.g, c.b, it.alpha);
  glUniform3fv(L->team, 1, glm::value_ptr(it.team));
  if (kind.pattern > 0) {
    const render::PatternInfo& row = render::kPatterns[size_t(kind.pattern)];
    if (row.texture != F.boundPattern) glBindTexture(GL_TEXTURE_2D, I.patternTex[row.texture]);
    glUniform1f(L->patternScale, row.scale);
    F.boundPattern = row.texture;
  } else if (m.look().noise && F.boundPattern != render::kNoise) {
    glBindTexture(GL_TEXTURE_2D, I.patternTex[render::kNoise]);
    F.boundPattern = render::kNoise;
  }
  glUniform1f(L->glow, m.glow);
  it.mesh->Draw(it.dist > I.q.fineDistance);
  ++I.report.drawCalls;
}

// Opaque items near to far, lit and shadowed.
void Renderer::Impl::OpaquePass(render::SceneFrame& F) {
  Impl& I = *this;
  const QualityLevel& q = I.q;
  const glm::vec3 eye = F.eye;
  const double t = F.t;
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  // The view turns our left-handed world into GL's right-handed one, which mirrors the
  // winding of every triangle.
  glFrontFace(GL_CW);
  render::LitFrame lf;
  lf.viewProj = I.viewProj;
  lf.lightVP = F.lightVP;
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
  glBindTexture(GL_TEXTURE_2D, F.shadows ? I.shadowTex : 0);
  glActiveTexture(GL_TEXTURE1);
  F.boundPattern = -1;
  F.current = nullptr;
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
  std::sort(F.opaque.begin(), F.opaque.end(), [&](const Item& a, const Item& b) { return nearest(a) < nearest(b); });
  for (const Item& it : F.opaque)
    if (cameraView.Sees(it.centre, it.radius)) I.DrawItem(F, it, false);

  glDisable(GL_CULL_FACE);
  // A software renderer shades what it was given only when told to: the opaque part goes now,
  // and its threads shade it while this one sends the rest.
  glFlush();
}

// The sky where no opaque surface is, and the markers' sight tests against the scene's depth.
void Renderer::Impl::SkyPass(const World& w, render::SceneFrame& F) {
  Impl& I = *this;
  // Sky: what no opaque surface covers.
  glDepthMask(GL_FALSE);
  I.ProbeMarkers(w, F.view);
  // Ground hides the sky under its floor (with the walls round it); a scene without any, the
  // home screen's stand in the open, shows all of it.
  bool grounded = std::any_of(F.opaque.begin(), F.opaque.end(), [](const Item& it) { return it.mat->underfoot(); });
  I.BeginCounted("sky");
  I.DrawSky(F.proj, F.view, float(std::fmod(F.t, 10000.0)), !grounded);
  I.EndCounted();
}

// Blended items far to near, over everything opaque, writing no depth.
void Renderer::Impl::BlendedPass(render::SceneFrame& F) {
  Impl& I = *this;
  const Frustum cameraView(I.viewProj);
  F.current = nullptr;
  std::sort(F.blended.begin(), F.blended.end(), [](const Item& a, const Item& b) { return a.dist > b.dist; });
  glEnable(GL_BLEND);
  for (const Item& it : F.blended) {
    if (!cameraView.Sees(it.centre, it.radius)) continue;
    if (it.mat->blend == 2)
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    else
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    I.DrawItem(F, it, true);
  }
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
}

// The first-person weapon and arms over the finished scene, in a depth range of their own (the
// scene's depth cleared): they sit in front of everything, as the player holds them.
void Renderer::Impl::FirstPersonPass(render::SceneFrame& F) {
  Impl& I = *this;
  if (F.firstOpaque.empty() && F.firstBlended.empty()) return;
  glDepthMask(GL_TRUE);  // a masked depth would not clear
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glFrontFace(GL_CW);
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  F.current = nullptr;
  std::sort(F.firstOpaque.begin(), F.firstOpaque.end(), [](const Item& a, const Item& b) { return a.dist < b.dist; });
  for (const Item& it : F.firstOpaque) I.DrawItem(F, it, false);
  glDisable(GL_CULL_FACE);
  std::sort(F.firstBlended.begin(), F.firstBlended.end(), [](const Item& a, const Item& b) { return a.dist > b.dist; });
  glEnable(GL_BLEND);
  glDepthMask(GL_FALSE);
  for (const Item& it : F.firstBlended) {
    glBlendFunc(GL_SRC_ALPHA, it.mat->blend == 2 ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
    I.DrawItem(F, it, true);
  }
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
}

// The scaled view up to the window, and the GL state as the interface pass expects it.
void Renderer::Impl::FinishScene(render::SceneFrame& F) {
  Impl& I = *this;
  if (F.scaled) {
    // Up to the window's size, filtered.
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(F.screenFbo));
    glViewport(0, 0, F.width, F.height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glUseProgram(I.stretch.id);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, I.sceneColor);
    glUniform1i(I.stretch["uScene"], 0);
    glBindVertexArray(I.stretchVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDepthMask(GL_TRUE);
  }
  glBindVertexArray(0);
  glUseProgram(0);
  glDisable(GL_DEPTH_TEST);
  glFrontFace(GL_CCW);
  glFlush();  // the rest of the scene is shaded while the interface is made
}

void Renderer::DrawScene(World& w, const SceneObject* camera, int width, int height) {
  auto cpu0 = std::chrono::steady_clock::now();
  Impl& I = *impl_;
  render::SceneFrame F = I.BeginScene(w, camera, width, height);
  if (camera) {
    I.PoseFigures(F);
    I.GatherVisuals(F);
    I.MergeStillPieces(F);
  }
  // While a benchmark counts the work, each pass's fragments (the sky's inside its pass, apart
  // from the markers' own queries).
  auto counted = [&I](const char* pass, auto&& run) {
    I.BeginCounted(pass);
    run();
    I.EndCounted();
  };
  counted("shadow", [&] { I.ShadowPass(F); });
  I.BindSceneTarget(F);
  if (camera) {
    counted("opaque", [&] { I.OpaquePass(F); });
    I.SkyPass(w, F);
    counted("blended", [&] { I.BlendedPass(F); });
    counted("first-person", [&] { I.FirstPersonPass(F); });
  }
  counted("finish", [&] { I.FinishScene(F); });
  I.cpuMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cpu0).count();
}

}  // namespace sk
