// A drag area that turns the third-person camera freely.
#pragma once

#include "platform/core/content.h"
#include "platform/ui/ui.h"

namespace sk {

class CameraController;

class FreeCameraButton : public Widget, public PointerReceiver {
 public:
  Ref<CameraController> cameraController;
  float rotationSpeed = 0.3f;  // degrees of turn per pixel of horizontal drag
  static void Describe(Fields<FreeCameraButton>& f);
  void OnBegin() override { defaultPos_ = center; }
  void OnPointerDown(const PointerEvent& e) override;
  void OnPointerDrag(const PointerEvent& e) override;
  void OnPointerUp(const PointerEvent& e) override;

 private:
  Vec2 defaultPos_;
};

}  // namespace sk
