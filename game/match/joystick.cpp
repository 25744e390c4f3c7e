/*
 * Turns a touch position into a deflection of length 0 to 1 and moves the knob to match.
 */
#include "game/match/joystick.h"

#include <algorithm>

namespace sk {

void Joystick::Describe(Fields<Joystick>& f) {
  f("center", &Widget::center)("size", &Widget::size)("radius", &Joystick::radius)("handle", &Joystick::handle);
}

void Joystick::Follow(Vec2 p) {
  Vec2 d = (p - center) * (1.0f / std::max(radius, 1.0f));
  float m = d.Magnitude();
  // At radius 80, a touch 160 pixels right gives m = 2 and is shortened to 1.
  SetDirection(m > 1 ? d * (1.0f / m) : d);
}

void Joystick::SetDirection(Vec2 d) {
  dir_ = d;
  if (handle) handle->center = center + d * radius;
}

}  // namespace sk
