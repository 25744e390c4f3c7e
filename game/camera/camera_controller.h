// The third-person camera rig: follows its target, turns freely while the free-camera area is
// dragged, and moves in front of whatever blocks its view.
#pragma once

#include "platform/core/content.h"

namespace sk {

class CameraController : public Component {
 public:
  ObjRef targetLook;
  bool freeCamera = false;
  static void Describe(Fields<CameraController>& f) { f("targetLook", &CameraController::targetLook); }
  void OnLateFrame() override;
};

}  // namespace sk
