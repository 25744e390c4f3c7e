// skirmish: the game in a window. Starts at sign-in and the home screen, or with --play
// straight in a match. Touch on the HUD's controls; mouse and keyboard (WASD, mouse-look once
// the view is clicked, left button fire, right button or Q ultimate, space jump, 1-4 dances,
// Esc settings); a gamepad. --screenshot FILE.png --frames N writes frame N and quits.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numeric>
#include <set>
#include <sys/resource.h>

#include "game/common/match_events.h"
#include "session/home_loop.h"
#include "session/home_run.h"
#include "session/sim_session.h"
#include "game/heroes/character.h"
#include "game/match/arena_manager.h"
#include "game/match/match_properties.h"
#include "platform/audio/openal_device.h"
#include "platform/cli/command_line.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/input/desktop_input.h"
#include "platform/render/renderer.h"
#include "platform/render/window.h"

#ifndef SK_CONTENT_DIR
#define SK_CONTENT_DIR "content"
#endif

namespace {

// The camera the player looks through: the first-person camera while the fighter is in
// first-person view, else the rig's lens; in the home scene its own camera.
const sk::SceneObject* ActiveCamera(sk::World& w) {
  sk::ArenaManager* arena = sk::ArenaManager::instan;
  if (arena && arena->playerCharacter && arena->playerCharacter->FPSMode && arena->camFPS &&
      arena->camFPS->activeInHierarchy())
    return arena->camFPS.get();
  if (const sk::SceneObject* lens = w.Find("CameraRig/Rest/Camera/Lens"); lens && lens->activeInHierarchy())
    return lens;
  for (const char* name : {"MainCamera", "Main Camera", "HomeCamera", "Camera"})
    if (const sk::SceneObject* c = w.Find(name); c && c->activeInHierarchy()) return c;
  return nullptr;
}

sk::Color TeamColor(int team) { return team == 1 ? sk::Color{0.45f, 0.65f, 1, 1} : sk::Color{1, 0.45f, 0.35f, 1}; }

const sk::Character* Fighter(int id) {
  sk::MatchProperties* mp = sk::MatchProperties::instance;
  if (!mp || id < 0 || size_t(id) >= mp->characters.size()) return nullptr;
  return mp->characters[size_t(id)].get();
}

// CPU time of the whole process so far, all threads (the software renderer's too).
double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The heroes' pictures for the documentation: all ten in a row in each team's colours, and one
// hero through the poses its animator plays.
int WriteGallery(sk::GameWindow& window, sk::Renderer& renderer, const std::string& contentDir,
                 const std::string& dir) {
  nlohmann::json doc;
  try {
    std::ifstream in(contentDir + "/render/figures.json");
    doc = nlohmann::json::parse(in);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "skirmish: %s/render/figures.json: %s\n", contentDir.c_str(), e.what());
    return 2;
  }
  std::vector<std::pair<std::string, std::string>> heroes;
  for (auto& g : doc.value("gallery", nlohmann::json::array()))
    heroes.emplace_back(g.at(0).get<std::string>(), g.at(1).get<std::string>());
  auto shoot = [&](const std::string& name, const std::vector<sk::Renderer::LineupEntry>& row, int w, int h) {
    renderer.DrawLineup(row, w, h, 0.35);
    std::vector<unsigned char> rgb;
    int pw, ph;
    std::string err;
    if (!window.ReadPixels(rgb, pw, ph)) return false;
    // The window may be larger than the picture: keep its bottom-left corner, where GL drew.
    std::vector<unsigned char> crop(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y)
      std::copy_n(&rgb[(size_t(ph - h + y) * size_t(pw)) * 3], size_t(w) * 3, &crop[size_t(y) * size_t(w) * 3]);
    if (!sk::WritePng(dir + "/" + name, crop, w, h, err)) {
      std::fprintf(stderr, "skirmish: %s\n", err.c_str());
      return false;
    }
    window.Present();
    return true;
  };
  for (int team : {0, 1}) {
    std::vector<sk::Renderer::LineupEntry> row;
    for (auto& [h, wpn] : heroes) row.push_back({h, wpn, "Idle", team});
    if (!shoot(team ? "heroes_blue.png" : "heroes.png", row, 1280, 330)) return 1;
  }
  std::vector<sk::Renderer::LineupEntry> poses;
  for (const char* p : {"Idle", "Run", "Jump", "Reload", "Dance1", "Dance3", "DanceOther", "Death"})
    poses.push_back({"Scout", "scattergun", p, 1});
  if (!shoot("poses.png", poses, 1280, 330)) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  sk::cli::CommandLine app("skirmish", "skirmish: the game in a window");
  sk::SimOptions o;
  o.contentDir = SK_CONTENT_DIR;
  o.realClock = true;
  int hero = -1, frames = 0, quality = -1, width = 1280, height = 720;
  std::string shot, play, benchOut;
  bool fixedStep = false, autopilot = false, hidden = false, mute = false, report = false;
  std::vector<int> alsoAt;
  app.Option("--play", play, "go straight into a match: competitive or ctf", {"competitive", "ctf"});
  app.Option("--hero", hero, "the player's hero id (0-9)", sk::cli::Range::Between(0, 9));
  app.Flag("--test-arena", o.testArena, "development switch: scene team and hero, test settings");
  app.Option("--match-time", o.matchTime, "match length in seconds", sk::cli::Range::Between(1, 3600));
  app.Option("--seed", o.seed, "random seed");
  app.Option("--input", o.inputFile, "a script of player input, as the simulator takes");
  app.Option("--data-dir", o.dataDir, "the user's data folder (settings and the embedded backend)");
  app.Option("--backend-url", o.backendUrl, "a backend server instead of the embedded one");
  app.Option("--device-id", o.deviceId, "stand-in for the device's identifier");
  app.Option("--ads", o.ads, "the advert network's answer: ready (default), none, fail or skip",
             {"ready", "none", "fail", "skip"});
  std::string name, uiFile;
  app.Option("--name", name, "the display name typed when the backend asks for one (home screen)");
  app.Option("--ui", uiFile, "press buttons from a script, one a line: T press OPERATION [ARG] (as the simulator)");
  app.Flag("--autopilot", autopilot, "the autopilot flies the player's fighter");
  app.Option("--frames", frames, "quit after this many frames (0: play until the window closes)",
             sk::cli::Range::Between(0, 10000000));
  app.Option("--screenshot", shot, "write the last frame to this PNG file");
  app.Option("--also-at", alsoAt, "also write this frame, as FILE-N.png beside the screenshot (repeatable)");
  app.Flag("--report", report, "beside each picture, FILE.json: the fighters in view and the texts shown");
  app.Option("--quality", quality, "graphics quality 0-2 (default: the stored setting)", sk::cli::Range::Between(0, 2));
  app.Option("--width", width, "window width in pixels", sk::cli::Range::Between(160, 7680));
  app.Option("--height", height, "window height in pixels", sk::cli::Range::Between(120, 4320));
  app.Flag("--fixed-step", fixedStep, "advance the game 1/60 s per frame whatever the time taken (benchmarks)");
  app.Flag("--hidden", hidden, "no window on the screen (screenshots, benchmarks)");
  app.Flag("--mute", mute, "no sound");
  app.Option("--bench", benchOut, "write each frame's time in milliseconds to this file");
  int drawFrom = 0;
  app.Option("--draw-from", drawFrom, "only advance the game until this frame, drawing from it on (benchmarks)",
             sk::cli::Range::Between(0, 10000000));
  std::string gallery;
  app.Option("--gallery", gallery, "write pictures of every hero into this folder and quit");
  if (std::optional<int> exit = app.Parse(argc, argv)) return *exit;
  if (!shot.empty() && frames == 0) {
    std::fprintf(stderr, "skirmish: --screenshot needs --frames N (the frame to write)\n");
    return 2;
  }
  if (hero >= 0) o.hero = hero;
  o.autopilot = autopilot;
  if (play.empty()) {
    o.home = true;
  } else {
    o.mode = play == "ctf" ? 1 : 0;
  }
  if (!alsoAt.empty() && shot.empty()) {
    std::fprintf(stderr, "skirmish: --also-at needs --screenshot FILE.png\n");
    return 2;
  }
  for (int f : alsoAt)
    if (f < 1 || f > frames) {
      std::fprintf(stderr, "skirmish: --also-at %d is not a frame of the run (1 to --frames %d)\n", f, frames);
      return 2;
    }
  std::set<int> pictureFrames(alsoAt.begin(), alsoAt.end());
  auto pictureName = [&](int f) {
    if (f == frames) return shot;
    std::string stem = shot, ext;
    if (auto dot = shot.rfind('.'); dot != std::string::npos && dot > shot.find_last_of('/') + 1) {
      stem = shot.substr(0, dot);
      ext = shot.substr(dot);
    }
    return stem + "-" + std::to_string(f) + ext;
  };
  if (fixedStep || !shot.empty()) o.realClock = false;  // a picture of frame N is the same picture every run

  sk::GameWindow window;
  sk::WindowOptions wo;
  wo.width = width;
  wo.height = height;
  wo.hidden = hidden;
  wo.vsync = benchOut.empty() && shot.empty();
  std::string err;
  if (!window.Open(wo, err)) {
    std::fprintf(stderr, "skirmish: %s\n", err.c_str());
    return 1;
  }
  sk::Renderer renderer;
  if (!renderer.Init(o.contentDir, &err)) {
    std::fprintf(stderr, "skirmish: %s\n", err.c_str());
    return 1;
  }
  if (!gallery.empty()) return WriteGallery(window, renderer, o.contentDir, gallery);
  sk::InputBindings bindings;
  if (!bindings.Load(o.contentDir + "/input/bindings.json", err)) {
    std::fprintf(stderr, "skirmish: %s\n", err.c_str());
    return 2;
  }
  sk::DesktopInput input(bindings);

  // Sound: a device that will not open is no sound, never a failed start.
  sk::OpenAlAudioDevice audio;
  bool sound = false;
  if (!mute && shot.empty()) {
    sound = audio.Open(o.contentDir, err);
    if (!sound) sk::LogWarning("no sound: " + err);
  }
  if (sound) o.audioDevice = &audio;

  sk::SimSession game(o);
  if (!game.Start(err)) {
    std::fprintf(stderr, "skirmish: %s\n", err.c_str());
    return 2;
  }
  sk::World& w = game.world();
  std::vector<sk::UiPress> presses;
  if (!uiFile.empty() && !sk::LoadUiScript(uiFile, presses, err)) {
    std::fprintf(stderr, "skirmish: %s\n", err.c_str());
    return 2;
  }
  size_t nextPress = 0;
  if (o.home && !name.empty() && !sk::RunHomeToReady(game, name, err)) {
    std::fprintf(stderr, "skirmish: %s\n", err.c_str());
    return 1;
  }
  if (quality >= 0) {
    renderer.SetQuality(quality);
  } else if (auto* prefs = w.service<sk::Prefs>()) {
    renderer.SetQuality(prefs->GetInt("GraphicSetting", 2));
  }

  // Numbers over what the player hits, and the kill feed, from the match's events.
  if (auto* ev = w.service<sk::MatchEvents>()) {
    auto onDamage = ev->onDamage;
    ev->onDamage = [&, onDamage](int a, int v, float amount) {
      if (onDamage) onDamage(a, v, amount);
      const sk::Character* att = Fighter(a);
      const sk::Character* vic = Fighter(v);
      if (att && vic && att->isPlayer() && amount >= 1)
        renderer.AddFloatingText(vic->object().position() + sk::Vec3{0, 2.0f, 0}, std::to_string(int(amount)),
                                 sk::Color{1, 0.9f, 0.3f, 1});
    };
    auto onDeath = ev->onDeath;
    ev->onDeath = [&, onDeath](int v, int k) {
      if (onDeath) onDeath(v, k);
      const sk::Character* vic = Fighter(v);
      const sk::Character* kil = Fighter(k);
      if (!vic) return;
      std::string killer = kil ? (kil->characterName.empty() ? kil->heroName : kil->characterName) : "Base";
      std::string victim = vic->characterName.empty() ? vic->heroName : vic->characterName;
      renderer.AddFeedLine(killer, kil ? TeamColor(kil->team) : sk::Color{0.8f, 0.8f, 0.8f, 1}, victim,
                           TeamColor(vic->team));
    };
  }

  std::vector<double> frameMs, drawMs;
  double cpuAtFirstDraw = 0;
  auto last = std::chrono::steady_clock::now();
  int frame = 0;
  bool paused = false;
  int exitCode = 0;
  while (!input.quitRequested()) {
    auto frameStart = std::chrono::steady_clock::now();
    window.PumpEvents([&](const SDL_Event& e) { input.Handle(e, w, window); });
    // Losing focus pauses the game as a phone app in the background is paused; the match
    // clock follows the wall clock, so the time away still counts against the match.
    if (!input.focused() != paused && shot.empty() && benchOut.empty()) {
      paused = !input.focused();
      w.SetPaused(paused);
      audio.SetPaused(paused);
    }
    auto now = std::chrono::steady_clock::now();
    double dt = std::chrono::duration<double>(now - last).count();
    last = now;
    if (!paused) {
      input.Frame(w, window, float(dt));
      if (o.realClock)
        game.Frame(std::min(dt, 0.1));  // a long stall is not replayed as one huge step
      else
        game.Frame();
    } else {
      SDL_Delay(30);
    }
    // The script's presses, each as a touch once its button can be touched.
    while (nextPress < presses.size() && game.SceneTime() >= presses[nextPress].t) {
      std::string why;
      sk::Button* b = sk::FindPressable(w, presses[nextPress], why);
      if (!b) {
        if (game.SceneTime() > presses[nextPress].t + 30) {
          std::fprintf(stderr, "skirmish: %s: %s\n", presses[nextPress].text.c_str(), why.c_str());
          return 1;
        }
        break;
      }
      sk::PressLikeATouch(w, *b);
      ++nextPress;
    }
    if (sound) audio.Update(w);
    if (frame % 30 == 0 && quality < 0)
      if (auto* prefs = w.service<sk::Prefs>()) renderer.SetQuality(prefs->GetInt("GraphicSetting", 2));
    // The pointer shows whenever the mouse is not turning the view.
    SDL_ShowCursor(window.pointerCaptured() ? SDL_DISABLE : SDL_ENABLE);

    // A screenshot needs only its own frame drawn (and one before it, for the effects' ages):
    // the frames before it only advance the game.
    if ((!shot.empty() && frame < frames - 2 && !pictureFrames.count(frame + 1) && !pictureFrames.count(frame + 2)) ||
        frame + 1 < drawFrom) {
      ++frame;
      continue;
    }
    if (frameMs.empty() && !benchOut.empty()) cpuAtFirstDraw = CpuSeconds();
    int fw, fh;
    window.DrawableSize(fw, fh);
    auto t0 = std::chrono::steady_clock::now();
    renderer.DrawScene(w, ActiveCamera(w), fw, fh);
    window.BeginInterface();
    renderer.DrawInterface(w, fw, fh);
    window.EndInterface();
    ++frame;
    if (!shot.empty() && (frame == frames || pictureFrames.count(frame))) {
      std::vector<unsigned char> rgb;
      int pw, ph;
      std::string file = pictureName(frame);
      if (!window.ReadPixels(rgb, pw, ph) || !sk::WritePng(file, rgb, pw, ph, err)) {
        std::fprintf(stderr, "skirmish: %s\n", err.empty() ? "cannot read the picture back" : err.c_str());
        exitCode = 1;
      }
      if (report) {
        const sk::FrameReport& r = renderer.lastFrame();
        nlohmann::json j = {{"frame", frame}, {"width", pw}, {"height", ph}, {"texts", r.texts},
                            {"figures", nlohmann::json::array()}};
        for (auto& f : r.figures)
          j["figures"].push_back({{"model", f.model}, {"team", f.team}, {"box", {f.x0, f.y0, f.x1, f.y1}}});
        std::ofstream(file + ".json") << j.dump(1) << '\n';
      }
    }
    window.Present();
    if (!benchOut.empty()) {
      // The whole frame as the player waits for it: input, the game's frame, drawing and the
      // swap (the software GL pipeline finishes with the swap).
      auto end = std::chrono::steady_clock::now();
      frameMs.push_back(std::chrono::duration<double, std::milli>(end - frameStart).count());
      drawMs.push_back(std::chrono::duration<double, std::milli>(end - t0).count());
    }
    if (frames && frame >= frames) break;
  }
  if (!benchOut.empty()) {
    // One line a frame: the whole frame and the drawing part, milliseconds; then the process's
    // CPU time over all its threads (the software renderer's too).
    std::ofstream out(benchOut);
    for (size_t i = 0; i < frameMs.size(); ++i) out << frameMs[i] << ' ' << drawMs[i] << '\n';
    out << "# cpu_seconds " << CpuSeconds() - cpuAtFirstDraw << " frames " << frameMs.size() << '\n';
  }
  return exitCode;
}
