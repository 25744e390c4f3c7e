/*
 * Turns a text of timed player input into a list of steps and plays them on the HUD as game time
 * passes. Load reads the file and hands its text to Parse, which checks it line by line and stops
 * at the first error. Apply then walks the list with a cursor that only moves forward, which works
 * because Parse refuses times that go backwards. Parsing again clears the list and puts the cursor
 * back at the start.
 */
#include "apps/skirmish-sim/input_script.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
#include "game/match/arena_manager.h"
#include "game/match/gui_controller.h"
#include "platform/core/world.h"

namespace sk {

bool InputScript::Load(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot open input script";
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return Parse(ss.str(), path, error);
}

bool InputScript::Parse(const std::string& text, const std::string& name, std::string& error) {
  steps_.clear();
  next_ = 0;
  std::istringstream lines(text);
  std::string line;
  int n = 0;
  double last = -1;
  while (std::getline(lines, line)) {
    ++n;
    auto hash = line.find('#');
    // The cut can fall anywhere, so "2.5 jump # hop" is read as "2.5 jump ".
    if (hash != std::string::npos) line = line.substr(0, hash);
    std::istringstream w(line);
    InputStep s;
    s.line = n;
    if (!(w >> s.t)) {
      std::string rest;
      // A failed read of the time means either an empty line or a word in its place. A fresh
      // stream is needed to tell which, as w refuses further reads once it has failed.
      if (std::istringstream(line) >> rest) {
        error = name + ":" + std::to_string(n) + ": expected a time in seconds first";
        return false;
      }
      continue;  // blank or comment
    }
    auto fail = [&](const std::string& why) {
      error = name + ":" + std::to_string(n) + ": " + why;
      return false;
    };
    if (s.t < 0) return fail("time must not be negative");
    // Equal times pass: two steps at 2.0 run in the same Apply call, in file order.
    if (s.t < last) return fail("times must not go backwards");
    last = s.t;
    if (!(w >> s.action)) return fail("expected an action");
    if (s.action == "joystick" || s.action == "look") {
      if (!(w >> s.a >> s.b)) return fail(s.action + " needs two numbers");
      // Each axis is checked by itself, so "1 1" is accepted. Look deltas have no limit.
      if (s.action == "joystick" && (std::abs(s.a) > 1 || std::abs(s.b) > 1))
        return fail("joystick values must be within -1..1");
    } else if (s.action == "fire") {
      std::string ud;
      if (!(w >> ud) || (ud != "down" && ud != "up")) return fail("fire needs down or up");
      s.down = ud == "down";
    } else if (s.action == "dance") {
      if (!(w >> s.a) || s.a < 0) return fail("dance needs a dance number");
    } else if (s.action != "jump" && s.action != "ultimate") {
      return fail("unknown action \"" + s.action + "\"");
    }
    std::string extra;
    if (w >> extra) return fail("unexpected \"" + extra + "\"");
    steps_.push_back(s);
  }
  return true;
}

void InputScript::Apply(World&, double t) {
  ArenaManager* arena = ArenaManager::instan;
  GUIController* hud = arena ? arena->gUIController.get() : nullptr;
  // The small margin absorbs rounding: a clock summed from frames of 1/60 s can land a hair under
  // 1.0, and a step at 1 should still run on that frame.
  while (next_ < steps_.size() && steps_[next_].t <= t + 1e-9) {
    // The cursor moves before the HUD is checked, so a step that falls due while there is no HUD
    // is dropped, not saved for later.
    const InputStep& s = steps_[next_++];
    if (!hud) continue;
    if (s.action == "joystick") {
      if (hud->moveJoystick) hud->moveJoystick->SetDirection({s.a, s.b});
    } else if (s.action == "look") {
      PointerEvent e;
      e.delta = {s.a, s.b};
      if (hud->roateCharacter) hud->roateCharacter->Aim(e);
    } else if (s.action == "jump") {
      hud->Jump();
    } else if (s.action == "fire") {
      if (s.down)
        hud->ButtonFireDown();
      else
        hud->ButtonFireUp();
    } else if (s.action == "ultimate") {
      hud->_Roll();
    } else if (s.action == "dance") {
      // arena needs no test of its own, because hud is only set when there is an arena. The number
      // was read as a double and is cut to a whole one here, so 2.7 plays dance 2.
      if (arena->playerCharacter && arena->playerCharacter->characterController)
        arena->playerCharacter->characterController->Dance(int(s.a));
    }
  }
}

}  // namespace sk
