// Player input as the game reads it: the on-screen joystick's vector, the keyboard's two axes
// and keys. The client fills it from SDL each frame; headless runs and tests fill it from a
// script. Pointer events go through the widget service.
#pragma once

#include <set>
#include <string>

#include "platform/core/math.h"
#include "platform/core/world.h"

namespace sk {

class InputService : public Service {
 public:
  // On-screen joystick: x right, y up, each -1..1.
  Vec2 joystick;
  // Pointer state the game asks for; the client applies it to the window.
  bool cursorVisible = true;
  bool cursorLocked = false;
  // Keyboard axes, -1..1.
  float horizontal = 0;
  float vertical = 0;

  void KeyDown(const std::string& key) {
    held_.insert(key);
    down_.insert(key);
  }
  void KeyUp(const std::string& key) { held_.erase(key); }
  bool GetKey(const std::string& key) const { return held_.count(key) > 0; }
  // True only in the frame the key went down.
  bool GetKeyDown(const std::string& key) const { return downThisFrame_.count(key) > 0; }

  void BeforeFrame() override {
    downThisFrame_.swap(down_);
    down_.clear();
  }

 private:
  std::set<std::string> held_, down_, downThisFrame_;
};

}  // namespace sk
