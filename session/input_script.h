// A script of player input at given game times, replayed through the calls the HUD makes.
//
//   # seconds since the scene started, then the action
//   31.0 joystick 0 1        # stick vector (x right, y forward), held until changed
//   32.5 look 120 -10        # one drag of the look surface, in pixels
//   33.0 jump
//   34.0 fire down
//   36.0 fire up
//   37.0 ultimate
//   38.0 dance 2
#pragma once

#include <string>
#include <vector>

namespace sk {

class World;

struct InputStep {
  double t = 0;
  std::string action;  // joystick, look, jump, fire, ultimate, dance
  float a = 0, b = 0;
  bool down = false;
  int line = 0;
};

class InputScript {
 public:
  // False with "FILE:LINE: problem" on a bad script.
  bool Load(const std::string& path, std::string& error);
  bool Parse(const std::string& text, const std::string& name, std::string& error);
  // Applies every step due at scene time `t` (each once, in order).
  void Apply(World& w, double t);
  bool empty() const { return steps_.empty(); }
  const std::vector<InputStep>& steps() const { return steps_; }

  // Bounds of a step's values: beyond them a script is mistyped, not meant.
  static constexpr double kMaxScriptSeconds = 36000;
  static constexpr float kMaxLookPixels = 10000;
  static constexpr int kMaxDance = 1000;

 private:
  std::vector<InputStep> steps_;
  size_t next_ = 0;
};

}  // namespace sk
