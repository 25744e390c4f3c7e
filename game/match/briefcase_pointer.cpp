/*
 * Each late frame, places or hides a screen-edge pointer for both briefcases. OnLateFrame takes
 * the camera from ViewCamera, moves a point above the briefcase into that camera's frame, and
 * EdgePosition either reports it in view or gives a spot on the canvas. No result is kept between
 * frames, so a change of camera or carrier takes effect at the next call.
 */
#include "game/match/briefcase_pointer.h"

#include <algorithm>
#include <cmath>

#include "game/heroes/character.h"
#include "game/match/arena_manager.h"
#include "game/match/vali_controller.h"
#include "platform/core/visual.h"
#include "platform/core/world.h"

namespace sk {

namespace {
constexpr float kCanvasW = 1280, kCanvasH = 720;

// The camera the player looks through: the first-person one in first person, else the rig's.
const SceneObject* ViewCamera(World& w) {
  ArenaManager* arena = ArenaManager::instan;
  if (arena && arena->playerCharacter && arena->playerCharacter->FPSMode && arena->camFPS &&
      arena->camFPS->activeInHierarchy())
    return arena->camFPS.get();
  // The lens is found by its path in the scene, so renaming one of those objects makes this fall
  // back to the arena's camera.
  if (const SceneObject* lens = w.Find("CameraRig/Rest/Camera/Lens"); lens && lens->activeInHierarchy()) return lens;
  return arena ? arena->camera.get() : nullptr;
}
}  // namespace

void BriefcasePointer::Describe(Fields<BriefcasePointer>& f) {
  f("valies", &BriefcasePointer::valies)("pointers", &BriefcasePointer::pointers)("margin", &BriefcasePointer::margin)(
      "aboveGround", &BriefcasePointer::aboveGround);
}

bool BriefcasePointer::EdgePosition(Vec3 local, float fov, float margin, Vec2& at) {
  const float t = std::tan(fov * 0.5f * 3.14159265f / 180.0f);
  const float aspect = kCanvasW / kCanvasH;
  // The depth limit keeps the division away from zero and stops a point behind the camera from
  // being mirrored into view.
  if (local.z > 0.05f) {
    float x = local.x / (local.z * t * aspect), y = local.y / (local.z * t);
    if (std::abs(x) <= 1 && std::abs(y) <= 1) return false;
  }
  // Out of view (or behind): along the direction it lies in, seen on the screen's plane, pushed
  // out to the edge. Behind the camera the sideways part decides, as turning will.
  Vec2 d{local.x / aspect, local.z > 0.05f ? local.y : local.y * 0.25f};
  // A point straight behind has no sideways direction, so it goes to the bottom: with margin 48
  // that is (640, 48).
  if (d.Magnitude() < 1e-4f) d = {0, -1};
  const float hw = kCanvasW / 2 - margin, hh = kCanvasH / 2 - margin;
  // The smaller scale reaches the nearer edge first, and 1e9 takes an axis with almost no extent
  // out of the choice. With a field of view of 90 and margin 48, the point (10, 0, 5) gives x =
  // 1.125, out of view; d.x is 5.625, k about 105, and the pointer lands at (1232, 360).
  float k = std::min(std::abs(d.x) > 1e-6f ? hw / std::abs(d.x) : 1e9f, std::abs(d.y) > 1e-6f ? hh / std::abs(d.y) : 1e9f);
  at = {kCanvasW / 2 + d.x * k, kCanvasH / 2 + d.y * k};
  return true;
}

void BriefcasePointer::OnLateFrame() {
  const SceneObject* cam = ViewCamera(world());
  ArenaManager* arena = ArenaManager::instan;
  const Character* me = arena ? arena->playerCharacter.get() : nullptr;
  for (size_t k = 0; k < 2; ++k) {
    Image* pointer = pointers[k].get();
    if (!pointer) continue;
    const ValiController* vali = valies[k].get();
    bool show = false;
    Vec2 at;
    if (cam && vali && me && !(vali->state == ValiController::kCarried && vali->hoilder.get() == me)) {
      const CameraView* view = cam->Get<CameraView>();
      Vec3 local = cam->InverseTransformPoint(vali->object().position() + Vec3{0, aboveGround, 0});
      show = EdgePosition(local, view ? view->fieldOfView : 60, margin, at);
    }
    if (pointer->object().activeSelf() != show) pointer->object().SetActive(show);
    if (show) pointer->center = at;
  }
}

}  // namespace sk
