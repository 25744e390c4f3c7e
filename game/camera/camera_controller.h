// The third-person camera rig: the root follows its target, turns with it unless the free
// camera is on, and the camera jumps in front of whatever hides the target, easing back once
// the view is clear. It never rests inside another fighter: it moves towards the target until
// it is clear of the body.
#pragma once

#include "platform/core/content.h"

namespace sk {

class PhysicsScene;

class CameraController : public Component {
 public:
  ObjRef targetLook;
  float speed = 6;  // follow rate per second
  ObjRef cameraChild;
  ObjRef cameraC;
  int layerMask = 1;  // layers that can hide the target
  int fighterMask = 0;  // layers of the bodies the camera must not stand in (it looks past them)
  bool freeCamera = false;
  static void Describe(Fields<CameraController>& f);
  void OnLateFrame() override;

 private:
  void KeepOutOfFighters(const PhysicsScene& ps, float reach);
};

// Hides the pointer and keeps it locked to the centre of the screen.
class CursorLockHide : public Component {
 public:
  void OnBegin() override;
  void OnFrame() override;
};

// Trauma-based shake of an object, normally the camera.
class StressReceiver : public Component {
 public:
  float TraumaExponent = 1;
  Vec3 MaximumAngularShake{5, 5, 5};          // degrees
  Vec3 MaximumTranslationShake{0.75f, 0.75f, 0.75f};  // metres
  ObjRef cameraM;
  ObjRef exPos;
  TemplateRef explosive;
  static void Describe(Fields<StressReceiver>& f);
  static void DescribeMethods(Methods& m);

  void InduceStress(float stress);
  void StartShake();
  float trauma() const { return trauma_; }

 private:
  Routine Shake();
  float trauma_ = 0;
  Vec3 lastPosition_;
  Vec3 lastRotation_;
};

}  // namespace sk
