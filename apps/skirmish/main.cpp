// skirmish: the game in a window, or in a browser page (the web build). Starts at sign-in and the home screen, or with --play
// straight in a match. Touch on the HUD's controls; mouse and keyboard (WASD, mouse-look once
// the view is clicked, left button fire, right button or Q ultimate, space jump, 1-4 dances,
// Esc settings); a gamepad. --screenshot FILE.png --frames N writes frame N and quits.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "game/common/types.h"
#include "platform/cli/command_line.h"
#include "platform/host/host.h"
#include "session/client_session.h"
#include "session/sim_flags.h"

#ifndef SK_CONTENT_DIR
#define SK_CONTENT_DIR "content"
#endif

namespace {

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "skirmish: %s\n", message.c_str());
  // A message may quote a file's bytes as they are (a damaged file need not be UTF-8): they
  // are replaced in the report, which must not throw while the client is failing.
  sk::host::Report("error", nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return code;
}

// The client's own options; those it shares with the simulator come from session/sim_flags.h.
struct ClientFlags {
  std::string play;
  int hero = -1;
  bool windowed = false;
};

void DeclareOptions(sk::cli::CommandLine& app, sk::ClientOptions& c, sk::SessionFlags& s, ClientFlags& f) {
  sk::DeclareSessionOptions(app, c.sim, s);
  app.Option("--play", f.play, "go straight into a match: competitive or ctf", {"competitive", "ctf"});
  app.Option("--hero", f.hero, "the player's hero id (0-9)", sk::cli::Range::Between(0, 9));
  app.Option("--match-time", c.sim.matchTime, "match length in seconds", sk::cli::Range::Between(1, 3600));
  app.Option("--ui", c.uiFile, "press buttons from a script, one a line: T press OPERATION [ARG] (as the simulator)");
  app.Option("--frames", c.frames, "quit after this many frames (0: play until the window closes)",
             sk::cli::Range::Between(0, 10000000));
  app.Option("--screenshot", c.screenshot, "write the last frame to this PNG file");
  app.Option("--also-at", c.alsoAt, "also write this frame, as FILE-N.png beside the screenshot (repeatable)");
  app.Flag("--report", c.report, "beside each picture, FILE.json: the fighters in view and the texts shown");
  app.Option("--quality", c.quality, "graphics quality 0-2 (default: the stored setting)", sk::cli::Range::Between(0, 2));
  app.Option("--width", c.width, "window width in pixels", sk::cli::Range::Between(160, 7680));
  app.Option("--height", c.height, "window height in pixels", sk::cli::Range::Between(120, 4320));
  app.Flag("--fixed-step", c.fixedStep, "advance the game 1/60 s per frame whatever the time taken (benchmarks)");
  app.Flag("--hidden", c.hidden, "no window on the screen (screenshots, benchmarks)");
  app.Flag("--mute", c.mute, "no sound");
  app.Option("--bench", c.benchOut, "write each frame's time in milliseconds to this file");
  app.Option("--count-work", c.workOut,
             "write each drawn frame's passes and the fragments each shaded and passed to this file (benchmarks)");
  app.Option("--draw-from", c.drawFrom, "only advance the game until this frame, drawing from it on (benchmarks)",
             sk::cli::Range::Between(0, 10000000));
  app.Option("--gallery", c.gallery, "write pictures of every hero into this folder and quit");
  app.Flag("--windowed", f.windowed, "a page: no full screen on the first touch");
  app.Option("--max-pixel-ratio", c.maxPixelRatio,
             "a page: canvas pixels per CSS pixel at most, whatever the quality level (benchmarks)",
             sk::cli::Range::Between(0.5, 4.0));
  app.Option("--scene-ratio", c.sceneRatio,
             "the scene's pixels per layout pixel at most, whatever the quality level (benchmarks)",
             sk::cli::Range::Between(0.25, 4.0));
}

}  // namespace

int main(int argc, char** argv) {
  sk::cli::CommandLine app("skirmish", "skirmish: the game in a window, or in a browser page");
  sk::ClientOptions c;
  c.sim.contentDir = SK_CONTENT_DIR;
  c.sim.realClock = true;
  sk::SessionFlags shared;
  ClientFlags flags;
  DeclareOptions(app, c, shared, flags);
  // A page's options come from its query string; the parser takes them as a command line.
  std::vector<std::string> args = sk::host::Arguments(argc, argv);
  args.insert(args.begin(), argc > 0 ? argv[0] : "skirmish");
  std::vector<char*> argvs;
  for (std::string& a : args) argvs.push_back(a.data());
  argvs.push_back(nullptr);
  if (std::optional<int> exit = app.Parse(int(args.size()), argvs.data())) {
    if (*exit != 0) sk::host::Report("error", nlohmann::json("bad page options (see the console)").dump());
    return *exit;
  }
  sk::ApplySessionFlags(app, shared, c.sim);
  c.name = shared.name;
  if (flags.hero >= 0) c.sim.hero = flags.hero;
  if (flags.play.empty())
    c.sim.home = true;
  else
    c.sim.mode = flags.play == "ctf" ? sk::kModeCaptureTheFlag : sk::kModeCompetitive;

  auto client = std::make_unique<sk::ClientSession>(std::move(c));
  std::string err;
  if (std::optional<int> done = client->Start(err)) return *done ? Fail(*done, err) : 0;
  return sk::RunClient(std::move(client));
}
