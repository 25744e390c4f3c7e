/*
 * Late in the frame the rig follows its target and the camera slides along its local z towards it,
 * first past scenery and then past other fighters, so the second step starts from the depth the
 * first one set. The cursor component hides the pointer once but sets the lock again every frame.
 * The shake remembers the offset it last added and applies just the change, so it adds to other
 * movement of the same object instead of overwriting it; its routine ends once the trauma has run
 * out and the offset is taken back.
 */
#include "game/camera/camera_controller.h"

#include <algorithm>
#include <cmath>

#include "platform/core/noise.h"
#include "platform/input/input.h"
#include "platform/physics/physics_scene.h"

namespace sk {

void CameraController::Describe(Fields<CameraController>& f) {
  f("targetLook", &CameraController::targetLook)("speed", &CameraController::speed)(
      "cameraChild", &CameraController::cameraChild)("cameraC", &CameraController::cameraC)(
      "layerMask", &CameraController::layerMask)("fighterMask", &CameraController::fighterMask)(
      "freeCamera", &CameraController::freeCamera);
}

void CameraController::OnLateFrame() {
  if (!targetLook) return;
  // At speed 6 and a frame of 1/60 s, k is 0.1, a tenth of the remaining way. The position eases
  // by it, while the rotation below is taken over at once.
  float k = speed * world().time().deltaTime;
  object().SetPosition(SlerpVec(object().position(), targetLook->position(), k));
  if (!freeCamera) object().SetRotation(targetLook->rotation());
  if (!cameraChild || !cameraC) return;
  Vec3 from = cameraChild->position();
  Vec3 to = targetLook->position() + Vec3{0, 2, 0};
  auto* ps = world().service<PhysicsScene>();
  // Looked for from the target's side: the camera then stands just clear of the nearest face
  // that hides the target, never inside a block thicker than a jump past its front would clear.
  auto hit = ps ? ps->Linecast(to, from, uint32_t(layerMask)) : std::nullopt;
  if (hit) {
    // At once, no smoothing into a wall: kClearance in front of the face, towards the target.
    constexpr float kClearance = 0.3f;
    // Local z runs from the resting place towards the target. With 5 m between them and a face 2 m
    // from the target, d is 5 - 2 + 0.3 = 3.3, which leaves the camera 1.7 m from the target.
    float d = std::max(Distance(from, to) - Distance(to, hit->point) + kClearance, 0.0f);
    cameraC->SetLocalPosition({0, 0, d});
  } else {
    cameraC->SetLocalPosition(Lerp(cameraC->localPosition(), Vec3{}, k));
  }
  if (ps && fighterMask) KeepOutOfFighters(*ps, Distance(from, to));
}

namespace {
// Walks up the parents, so a collider on a child object of the target counts as the target's own
// body and does not push the camera.
bool Within(const SceneObject* o, const SceneObject* root) {
  for (; o; o = o->parent())
    if (o == root) return true;
  return false;
}
}  // namespace

void CameraController::KeepOutOfFighters(const PhysicsScene& ps, float reach) {
  // A fighter passing the camera is not hidden behind, only kept out of the lens: the camera
  // steps towards the target past the body instead of showing its inside.
  constexpr float kLens = 0.3f, kStep = 0.2f;
  Vec3 local = cameraC->localPosition();
  auto inside = [&] {
    for (ColliderComponent* c : ps.OverlapSphere(cameraC->position(), kLens, uint32_t(fighterMask), false))
      if (!Within(&c->object(), targetLook.get())) return true;
    return false;
  };
  // The new position is written on each step because inside() tests where the camera stands now.
  // The cap at reach ends the loop even when no clear spot is found.
  while (local.z < reach && inside()) {
    local.z = std::min(local.z + kStep, reach);
    cameraC->SetLocalPosition(local);
  }
}

void CursorLockHide::OnBegin() {
  if (auto* in = world().service<InputService>()) in->cursorVisible = false;
}

void CursorLockHide::OnFrame() {
  if (auto* in = world().service<InputService>()) in->cursorLocked = true;
}

void StressReceiver::Describe(Fields<StressReceiver>& f) {
  f("TraumaExponent", &StressReceiver::TraumaExponent)("MaximumAngularShake", &StressReceiver::MaximumAngularShake)(
      "MaximumTranslationShake", &StressReceiver::MaximumTranslationShake)("cameraM", &StressReceiver::cameraM)(
      "exPos", &StressReceiver::exPos)("explosive", &StressReceiver::explosive);
}

void StressReceiver::DescribeMethods(Methods& m) {
  m("InduceStress", &StressReceiver::InduceStress)("StartShake", &StressReceiver::StartShake);
}

// This only stores trauma; the object moves while a Shake routine runs, and a running one picks up
// the added stress.
void StressReceiver::InduceStress(float stress) { trauma_ = std::clamp(trauma_ + stress, 0.0f, 1.0f); }

void StressReceiver::StartShake() {
  if (explosive && exPos) world().Instantiate(*explosive.tmpl, exPos->position() + Vec3{0, 1.5f, 0}, Quat{});
  StartRoutine(Shake());
}

Routine StressReceiver::Shake() {
  for (;;) {
    // The exponent shapes the fade: trauma 0.5 shakes at half strength with exponent 1, at a
    // quarter with 2.
    float shake = std::pow(trauma_, TraumaExponent);
    SceneObject* cam = cameraM.get();
    if (shake > 0) {
      Vec3 p0 = lastPosition_, r0 = lastRotation_;
      float t = float(world().time().time) * 25.0f;
      // Rescales noise of 0..1 to -1..1. Every axis reads its own row, so the axes do not move in
      // step.
      auto N = [t](int c) { return 2.0f * Perlin(float(c), t) - 1.0f; };
      lastPosition_ = Vec3{MaximumTranslationShake.x * N(0), MaximumTranslationShake.y * N(1),
                           MaximumTranslationShake.z * N(2)} * shake;
      lastRotation_ =
          Vec3{MaximumAngularShake.x * N(3), MaximumAngularShake.y * N(4), MaximumAngularShake.z * N(5)} * shake;
      if (cam) {
        cam->SetLocalPosition(cam->localPosition() + (lastPosition_ - p0));
        cam->SetLocalEuler(cam->localEuler() + lastRotation_ - r0);
      }
      trauma_ = std::clamp(trauma_ - world().time().deltaTime, 0.0f, 1.0f);
    } else {
      // Reached on the pass after the offset was taken back; stress added in between keeps the
      // routine going.
      if (lastPosition_ == Vec3{} && lastRotation_ == Vec3{}) co_return;
      if (cam) {
        cam->SetLocalPosition(cam->localPosition() - lastPosition_);
        cam->SetLocalEuler(cam->localEuler() - lastRotation_);
      }
      lastPosition_ = {};
      lastRotation_ = {};
    }
    co_await WaitFrame();
  }
}

}  // namespace sk
