/*
 * Reads the text form of an input script into the steps that Apply later plays. Load reads the
 * whole file and passes it to Parse, which checks one line at a time and stops at the first bad
 * one with its name and line number. The step list is replaced only when the whole text has
 * passed.
 */
#include "session/input_script.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>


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
  // Read into a fresh list: a refused script leaves none of its steps behind.
  std::vector<InputStep> steps;
  // The earlier script is dropped and the position rewound before reading, so a failed Parse
  // leaves the script empty.
  steps_.clear();
  next_ = 0;
  std::istringstream lines(text);
  std::string line;
  int n = 0;
  // Starting below zero lets the first step be at 0. Equal times pass, and such steps keep their
  // written order.
  double last = -1;
  while (std::getline(lines, line)) {
    ++n;
    auto hash = line.find('#');
    if (hash != std::string::npos) line = line.substr(0, hash);
    std::istringstream w(line);
    InputStep s;
    s.line = n;
    if (!(w >> s.t)) {
      std::string rest;
      // No number could be read: a line with any word left on it is an error, a blank one is
      // skipped.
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
    if (!std::isfinite(s.t)) return fail("time is not a number");
    if (s.t < 0) return fail("time must not be negative");
    if (s.t < last) return fail("times must not go backwards");
    last = s.t;
    if (!(w >> s.action)) return fail("expected an action");
    if (s.t > kMaxScriptSeconds) return fail("time beyond " + std::to_string(int(kMaxScriptSeconds)) + " s");
    if (s.action == "joystick" || s.action == "look") {
      if (!(w >> s.a >> s.b)) return fail(s.action + " needs two numbers");
      // Written as a negated in-range test, so a NaN would be refused too.
      if (s.action == "joystick" && !(std::abs(s.a) <= 1 && std::abs(s.b) <= 1))
        return fail("joystick values must be within -1..1");
      if (s.action == "look" && !(std::abs(s.a) <= kMaxLookPixels && std::abs(s.b) <= kMaxLookPixels))
        return fail("look drags must be within -" + std::to_string(int(kMaxLookPixels)) + ".." +
                    std::to_string(int(kMaxLookPixels)) + " pixels");
    } else if (s.action == "fire") {
      std::string ud;
      if (!(w >> ud) || (ud != "down" && ud != "up")) return fail("fire needs down or up");
      s.down = ud == "down";
    } else if (s.action == "dance") {
      // Read as a float and compared with its floor, so 2 passes and 2.5 is refused.
      if (!(w >> s.a) || !(s.a >= 0 && s.a <= kMaxDance) || s.a != std::floor(s.a))
        return fail("dance needs a whole dance number from 0 to " + std::to_string(kMaxDance));
    } else if (s.action != "jump" && s.action != "ultimate") {
      return fail("unknown action \"" + s.action + "\"");
    }
    std::string extra;
    // Leftover words are refused, as in "jump 3".
    if (w >> extra) return fail("unexpected \"" + extra + "\"");
    steps.push_back(s);
  }
  steps_ = std::move(steps);
  return true;
}

}  // namespace sk
