// The fire button: press fires, drag also aims, release stops.
#pragma once

#include "platform/core/content.h"
#include "platform/ui/ui.h"

namespace sk {

class GUIController;

class FireButtonController : public Widget, public PointerReceiver {
 public:
  Ref<GUIController> gUIController;
  static void Describe(Fields<FireButtonController>& f);
  void OnBegin() override { defaultPos_ = center; }
  void OnPointerDown(const PointerEvent& e) override;
  void OnPointerDrag(const PointerEvent& e) override;
  void OnPointerUp(const PointerEvent& e) override;

 private:
  Vec2 defaultPos_;
};

}  // namespace sk
