// The on-screen joystick: a drag from its centre gives a vector of length up to 1.
#pragma once

#include "platform/core/content.h"
#include "platform/ui/ui.h"

namespace sk {

class Joystick : public Widget, public PointerReceiver {
 public:
  float radius = 80;  // canvas pixels for a full deflection
  Ref<Image> handle;  // the knob drawn where the stick points, if any
  Vec2 Direction() const { return dir_; }
  static void Describe(Fields<Joystick>& f);
  void OnPointerDown(const PointerEvent& e) override { Follow(e.position); }
  void OnPointerDrag(const PointerEvent& e) override { Follow(e.position); }
  void OnPointerUp(const PointerEvent&) override { SetDirection({}); }
  void SetDirection(Vec2 d);

 private:
  void Follow(Vec2 p);
  Vec2 dir_;
};

}  // namespace sk
