// The desktop's input devices turned into what a finger would do on the HUD: fingers are
// pointers; the mouse is a pointer until it is captured for mouse-look, then its motion drags
// the look area and its buttons press fire and the ultimate; keys and the gamepad press the
// controls that content/input/bindings.json names (WASD and the left stick deflect the
// joystick, so touch and keys never fight over who moves). Text typed goes to the text input
// last pressed. Window focus is reported so that the app can pause.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/math.h"

union SDL_Event;

namespace sk {

class World;
class GameWindow;
class TextInput;

struct InputBindings {
  std::string move, look, fire, ultimate, jump, settings, dancePanel, dances, thirdPersonBack;
  std::vector<std::string> screens;  // while one of these is shown the mouse is a pointer
  float mouseLookPixels = 1;         // canvas pixels of look drag per mouse pixel
  float padLookSpeed = 700;          // canvas pixels per second at full right-stick deflection
  // Reads the file; false with a message naming it and the bad entry.
  bool Load(const std::string& path, std::string& error);
};

// A finger, or the mouse's left button (not the mouse SDL makes up from a touch), going down or
// up: where, in the window's pixels from its top left.
struct PointerPress {
  bool down = false;
  float x = 0, y = 0;
};
// False for any other event.
bool PrimaryPress(const SDL_Event& e, const GameWindow& win, PointerPress& out);

class DesktopInput {
 public:
  explicit DesktopInput(InputBindings b);
  ~DesktopInput();

  void Handle(const SDL_Event& e, World& w, GameWindow& win);
  // Once per frame before the world's tick: held keys, sticks and triggers.
  void Frame(World& w, GameWindow& win, float dt);

  bool quitRequested() const { return quit_; }
  bool focused() const { return focused_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool quit_ = false;
  bool focused_ = true;
};

}  // namespace sk
