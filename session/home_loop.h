// The whole game loop headless: sign-in, button presses from a script, and rounds of home ->
// Battle -> mode -> matchmaking wait -> arena (the autopilot playing) -> coin award -> home.
//
// Every press goes through the widget path a touch takes: a pointer down and up at the centre of
// the button, which must be shown, interactable and the topmost widget there.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace sk {

class World;
class Button;
class SimSession;
struct SimOptions;

// One line of a --ui script: "T press OPERATION [ARG]". OPERATION is what the button calls,
// "Method" or "Class.Method" (the class of the component on the button's target); ARG picks one
// of several such buttons: the argument wired into the button, or else the hero id of a hero card
// (HeroShop) or the catalog item id of an item entry (ItemController). T is the earliest time, in
// seconds of game time from the home scene's start.
struct UiPress {
  int line = 0;
  double t = 0;
  std::string cls, method, arg;
  std::string text;  // the line as written, for messages
};

// Blank lines and lines starting with '#' are skipped. False with a message naming the line.
bool ParseUiScript(std::istream& in, const std::string& name, std::vector<UiPress>& out, std::string& error);
bool LoadUiScript(const std::string& path, std::vector<UiPress>& out, std::string& error);

// The button `press` would touch now: shown, interactable, wired to the operation (and ARG), and
// the topmost widget at its centre. Null with the reason when there is none.
Button* FindPressable(World& world, const UiPress& press, std::string& why);
// A touch on the button's centre: down, then up. True when the button was the one touched.
bool PressLikeATouch(World& world, Button& button);

struct HomeLoopOptions {
  std::string name;             // typed when the backend asks for a display name
  std::vector<UiPress> script;  // run first, at home
  std::optional<int> play;      // game mode of the rounds (0 Competitive, 1 Capture The Flag)
  int matches = 1;              // rounds of the loop
  double stepWaitSeconds = 30;  // how long a step waits for its button (game time)
};

struct HomeLoopResult {
  bool ok = false;
  std::string error;
  std::string accountBefore, accountAfter;  // JSON objects, as the backend holds the account
  std::vector<std::string> matches;         // JSON match summaries, in order
  std::vector<std::string> screens;         // panels shown, in order
  std::string record;                       // the player record at the end (JSON)
};

// Runs a started home session (SimOptions::home) to the end of the script and the rounds, and
// on to a settled home screen.
HomeLoopResult RunHomeLoop(SimSession& session, const HomeLoopOptions& options);

// skirmish-sim --home with --play or --ui: the exit code (0 done, 1 failed, 2 bad options).
int RunHomeLoopCommand(const SimOptions& o, HomeLoopOptions options, const std::string& uiFile, bool json);

}  // namespace sk
