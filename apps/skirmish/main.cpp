// skirmish: the game in a window, or in a browser page (the web build). Starts at sign-in and the home screen, or with --play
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
#include <map>
#include <set>
#include <sys/resource.h>
#include <cmath>
#include <memory>
#include <optional>

#include "game/common/match_events.h"
#include "game/common/types.h"
#include "session/home_loop.h"
#include "session/home_run.h"
#include "session/sim_flags.h"
#include "session/sim_session.h"
#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
#include "game/match/gui_controller.h"
#include "game/profile/game_manager_all.h"
#include "game/profile/login_manager.h"
#include "game/match/arena_manager.h"
#include "game/match/match_properties.h"
#include "platform/audio/openal_device.h"
#include "platform/audio/step_sounds.h"
#include "platform/cli/command_line.h"
#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/core/quality_choice.h"
#include "platform/core/random.h"
#include "platform/core/visual.h"
#include "platform/core/world.h"
#include "platform/host/host.h"
#include "platform/physics/physics_scene.h"
#include "platform/ui/ui.h"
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
int WriteGallery(sk::GameWindow& window, sk::Renderer& renderer, const std::string& dir) {
  const std::vector<std::pair<std::string, std::string>>& heroes = renderer.gallery();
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

bool Shown(const sk::ObjRef& o) { return o && o->activeInHierarchy(); }

// Signed in, the player record read: the home screen's top and bottom bars are up.
bool HomeReady(sk::World& w) {
  sk::LoginManager* login = sk::LoginManager::instan;
  return w.sceneIndex() == 0 && login && sk::GameManagerAll::instan && sk::GameManagerAll::instan->user.matchs &&
         Shown(login->topPanel) && Shown(login->bottomPanel);
}

// The other fighters the player's camera sees (in its view and not behind a wall), each as a
// point of the canvas in fractions, so a script can tell a picture of the arena shows fighters.
nlohmann::json FightersInView(sk::World& w, const sk::SceneObject* camera, float aspect) {
  nlohmann::json out = nlohmann::json::array();
  auto* physics = w.service<sk::PhysicsScene>();
  sk::ArenaManager* arena = sk::ArenaManager::instan;
  if (!camera || !physics || !arena) return out;
  float fov = 60;
  if (auto* cv = camera->Get<sk::CameraView>()) fov = cv->fieldOfView;
  float tanV = std::tan(fov * sk::kDeg2Rad / 2), tanH = tanV * aspect;
  sk::Vec3 eye = camera->position(), fwd = camera->forward(), up = camera->up(), right = camera->right();
  const sk::SceneObject* playerRoot = arena->playerCharacter ? arena->playerCharacter->object().Root() : nullptr;
  for (auto& op : w.objects()) {
    const sk::SceneObject* o = op.get();
    if (o->destroyed() || !o->activeInHierarchy()) continue;
    auto* c = o->Get<sk::Character>();
    if (!c || c == arena->playerCharacter.get()) continue;
    // Where its body is drawn: the figure of its visual (a dead or hidden fighter has none shown;
    // the first-person arms are not a body).
    sk::MeshVisual* body = nullptr;
    std::vector<sk::MeshVisual*> visuals;
    op->GetAllInChildren<sk::MeshVisual>(visuals);
    for (sk::MeshVisual* v : visuals)
      if (v->shape.rfind("figure:", 0) == 0 && v->shape != "figure:Arms" && v->visible && v->IsActiveAndEnabled())
        body = v;
    if (!body) continue;
    const sk::SceneObject& bo = body->object();
    // A figure stands on its origin, its chest about a metre up.
    sk::Vec3 chest = bo.position() + bo.up() * (1.1f * bo.lossyScale().y), d = chest - eye;
    float z = sk::Dot(d, fwd);
    if (z < 0.5f || z > 80) continue;
    float x = sk::Dot(d, right) / (z * tanH), y = sk::Dot(d, up) / (z * tanV);
    if (std::fabs(x) > 0.95f || std::fabs(y) > 0.95f) continue;
    // The first thing on the line, the player's own body aside, must be this fighter.
    const sk::SceneObject* first = nullptr;
    float nearest = 1e9f;
    for (const sk::PhysicsHit& h : physics->RaycastAll(eye, d.Normalized(), d.Magnitude())) {
      if (!h.collider) continue;
      const sk::SceneObject* root = h.collider->object().Root();
      if (root == playerRoot || h.distance >= nearest) continue;
      nearest = h.distance;
      first = root;
    }
    if (first && first != op->Root()) continue;
    out.push_back({{"x", (x + 1) / 2}, {"y", (1 - y) / 2}, {"team", c->team}, {"distance", z}});
  }
  return out;
}


// Everything the frames use. A page's frames outlast main()'s stack, so this lives on the heap.
// The numbers over what the player hits: a fast gun's hits on one fighter within kGap of each
// other rise as one number (their sum) instead of a trail of "9 9 9 9" across the view.
struct DamageNumbers {
  static constexpr double kGap = 0.3;  // s of game time
  struct Victim {
    double lastShown = -1e9;
    float pending = 0;
  };
  std::map<int, Victim> victims;
  void Hit(sk::Renderer& r, double now, int victim, float amount) {
    Victim& v = victims[victim];
    v.pending += amount;
    if (now - v.lastShown >= kGap) Show(r, now, victim, v);
  }
  void Frame(sk::Renderer& r, double now) {
    for (auto& [id, v] : victims)
      if (v.pending >= 1 && now - v.lastShown >= kGap) Show(r, now, id, v);
  }
  void Show(sk::Renderer& r, double now, int victim, Victim& v);
};

struct Run {
  sk::SimOptions o;
  int hero = -1, frames = 0, quality = -1, width = 1280, height = 720, drawFrom = 0;
  std::string shot, play, benchOut, name, uiFile, gallery;
  bool fixedStep = false, autopilot = false, hidden = false, mute = false, report = false;
  std::vector<int> alsoAt;
  std::set<int> pictureFrames;

  sk::GameWindow window;
  sk::Renderer renderer;
  float pixelCap = 0;       // the page's pixel ratio cap last asked for
  double maxPixelRatio = 0;  // given: the cap whatever the quality level
  double sceneRatio = 0;     // given: the scene's cap whatever the quality level
  sk::QualityProbeRule probeRule;
  // The stored level, or while the first match measures which level this machine draws in time,
  // the level being measured.
  std::optional<sk::QualityChoice> choice;
  std::unique_ptr<sk::DesktopInput> input;
  sk::OpenAlAudioDevice audio;
  bool sound = false;
  sk::StepSounds steps;
  std::vector<sk::Footfall> footfalls;
  DamageNumbers damageNumbers;
  sk::Random stepPitch{7};  // its own: the match's generator replays the match
  std::unique_ptr<sk::SimSession> game;
  std::vector<sk::UiPress> presses;
  size_t nextPress = 0;

  std::vector<double> frameMs, drawMs;
  double cpuAtFirstDraw = 0;
  std::chrono::steady_clock::time_point last;
  int frame = 0;
  bool paused = false;
  int exitCode = 0;

  // What the page's script sees (tests, benchmarks): sent when it changes.
  std::string reportedWidgets;
  int pointerDowns = 0;  // presses handed to the widgets, however they came
  std::chrono::steady_clock::time_point fpsSince{};
  int fpsFrames = 0;
  double simSeconds = 0, drawSeconds = 0;  // of the frames since fpsSince

  std::string PictureName(int f) const {
    if (f == frames) return shot;
    std::string stem = shot, ext;
    if (auto dot = shot.rfind('.'); dot != std::string::npos && dot > shot.find_last_of('/') + 1) {
      stem = shot.substr(0, dot);
      ext = shot.substr(dot);
    }
    return stem + "-" + std::to_string(f) + ext;
  }
  void PageEvent(const SDL_Event& e);
  void PageReport();
  // The renderer's level, and in a page the pixel ratio cap that goes with it.
  void ApplyQuality(int level) {
    renderer.SetQuality(level);
    float cap = maxPixelRatio > 0 ? float(maxPixelRatio) : renderer.QualityFor(renderer.quality()).maxPixelRatio;
    if (cap == pixelCap) return;
    pixelCap = cap;
    sk::host::CapPixelRatio(cap);
  }
  void FollowQuality(sk::World& w, double dt);
  bool Frame();
  void Finish();
};

// In a page: a press counted for the page's script, and a tap on a text field asks the browser
// for the text (a phone's keyboard comes with its prompt); the field then ends its edit as if the
// player had typed it.
//
// The browser's prompt asks what the field's panel asks ("Choose your name"), never with the
// field's object name.
std::string PromptFor(const sk::SceneObject& field) {
  if (const sk::SceneObject* panel = field.parent()) {
    std::vector<sk::Label*> labels;
    panel->GetAllInChildren<sk::Label>(labels);
    auto inField = [&](const sk::SceneObject* o) {
      for (; o; o = o->parent())
        if (o == &field) return true;
      return false;
    };
    for (const sk::Label* l : labels)
      if (!l->text.empty() && !inField(&l->object())) return l->text;
  }
  return "Type your text";
}

void Run::PageEvent(const SDL_Event& e) {
  bool finger = e.type == SDL_FINGERDOWN || e.type == SDL_FINGERUP;
  bool mouse = (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) && e.button.which != SDL_TOUCH_MOUSEID &&
               e.button.button == SDL_BUTTON_LEFT;
  if (!finger && !mouse) return;
  if (e.type == SDL_FINGERDOWN || e.type == SDL_MOUSEBUTTONDOWN) {
    ++pointerDowns;
    return;
  }
  int ww, wh;
  window.WindowSize(ww, wh);
  float x = finger ? e.tfinger.x * float(ww) : float(e.button.x);
  float y = finger ? e.tfinger.y * float(wh) : float(e.button.y);
  sk::Vec2 p{x * 1280.0f / float(std::max(ww, 1)), 720.0f - y * 720.0f / float(std::max(wh, 1))};
  sk::World& w = game->world();
  // Only a field of the panel in front (or above it) can be tapped.
  std::vector<sk::Widget*> shown;
  sk::UiService::WidgetsInDrawOrder(w, shown);
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    auto* field = dynamic_cast<sk::TextInput*>(*it);
    if (!field || !field->touchable || !w.service<sk::UiService>()->PlacedContains(*field, p)) continue;
    sk::SceneObject* o = &field->object();
    sk::ObjRef keep(o);
    // The answer may come in a later frame: the field may be gone by then.
    sk::host::AskText(field->prompt.empty() ? PromptFor(*o) : field->prompt, field->text, [keep, field](std::string text) {
      if (!keep) return;
      field->SetText(text);
      field->EndEdit();
    });
    return;
  }
}

// The page's script learns the scene, the account's coins and the widgets a finger can press
// (as fractions of the canvas, so a test taps them as a person would), and the frame rate.
void Run::PageReport() {
  using ojson = nlohmann::ordered_json;
  sk::World& w = game->world();
  if (frame == 1) sk::host::Report("firstFrame", "true");
  auto now = std::chrono::steady_clock::now();
  if (fpsSince == std::chrono::steady_clock::time_point{}) fpsSince = now;
  ++fpsFrames;
  double span = std::chrono::duration<double>(now - fpsSince).count();
  if (span >= 1.0) {
    sk::host::Report("fps", std::to_string(double(fpsFrames) / span));
    // Where a frame's time goes: the game's step, and the drawing calls (the GPU's work, which a
    // page does after the frame, is not in it).
    sk::host::Report("frameMs", nlohmann::json{{"sim", 1000 * simSeconds / fpsFrames},
                                               {"draw", 1000 * drawSeconds / fpsFrames}}.dump());
    simSeconds = drawSeconds = 0;
    fpsFrames = 0;
    fpsSince = now;
  }
  if (frame % 10 != 1) return;  // six times a second is enough for a script
  ojson state;
  state["scene"] = w.sceneIndex();
  state["frame"] = frame;
  if (sk::GameManagerAll* gm = sk::GameManagerAll::instan) {
    state["coins"] = gm->user.coin;
    state["signedIn"] = gm->user.userID.has_value();
    state["name"] = gm->user.username;
  }
  state["home"] = HomeReady(w);
  // The level drawn, and who chose it ("player", "measured", or nobody yet).
  state["quality"] = renderer.quality();
  if (auto* prefs = w.service<sk::Prefs>()) state["qualityChosen"] = prefs->GetString(sk::QualityStore::kChosenKey, "");
  state["sceneScale"] = renderer.sceneScale();
  state["pointerDowns"] = pointerDowns;
  if (sk::ArenaManager::instan) {
    int fighters = 0;
    for (auto& op : w.objects())
      if (!op->destroyed() && op->activeInHierarchy() && op->Get<sk::Character>()) ++fighters;
    state["fighters"] = fighters;
    state["ended"] = game->ended();
    if (sk::Character* player = sk::ArenaManager::instan->playerCharacter.get()) {
      sk::Vec3 p = player->object().position(), f = player->object().forward();
      state["player"] = {{"x", p.x}, {"z", p.z}, {"yaw", std::atan2(f.x, f.z) * 57.29578f}};
      state["shooting"] = player->characterController && player->characterController->isShoting;
      int ww, wh;
      window.WindowSize(ww, wh);
      state["inView"] = FightersInView(w, ActiveCamera(w), float(ww) / float(std::max(wh, 1)));
      // What the renderer drew: each fighter's figure with its team's colours.
      ojson drawn = ojson::array();
      for (auto& fig : renderer.lastFrame().figures) drawn.push_back({{"model", fig.model}, {"team", fig.team}});
      state["drawn"] = drawn;
      sk::GUIController* gui = sk::ArenaManager::instan->gUIController.get();
      if (gui && gui->moveJoystick) {
        sk::Vec2 d = gui->moveJoystick->Direction();
        state["joystick"] = {{"x", d.x}, {"y", d.y}};
      }
    }
  }
  sk::host::Report("state", state.dump());
  ojson widgets = ojson::array();
  for (auto& op : w.objects()) {
    sk::SceneObject* o = op.get();
    if (o->destroyed() || !o->activeInHierarchy()) continue;
    sk::Widget* wd = o->Get<sk::Widget>();
    if (!wd || !wd->IsActiveAndEnabled() || !wd->touchable) continue;
    if (!o->Get<sk::Button>() && !o->Get<sk::TextInput>() && !o->Get<sk::PointerReceiver>()) continue;
    std::string path = o->name();
    for (const sk::SceneObject* up = o->parent(); up; up = up->parent()) path = up->name() + "/" + path;
    sk::Vec2 c = wd->center, sz = wd->size;
    if (auto* ui = w.service<sk::UiService>()) {
      c = ui->PlacedCenter(*wd);
      sz = ui->PlacedSize(*wd);
    }
    widgets.push_back({{"name", o->name()},
                       {"path", path},
                       {"x", c.x / 1280.0f},
                       {"y", 1.0f - c.y / 720.0f},
                       {"w", sz.x / 1280.0f},
                       {"h", sz.y / 720.0f}});
  }
  std::string ws = widgets.dump();
  if (ws != reportedWidgets) {
    sk::host::Report("widgets", ws);
    reportedWidgets = ws;
  }
}

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "skirmish: %s\n", message.c_str());
  // A message may quote a file's bytes as they are (a damaged file need not be UTF-8): they
  // are replaced in the report, which must not throw while the client is failing.
  sk::host::Report("error", nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return code;
}

// The level drawn: while the first match measures, the one measured; otherwise the stored one
// (a settings panel may change it at any time).
void Run::FollowQuality(sk::World& w, double dt) {
  sk::Prefs* prefs = w.service<sk::Prefs>();
  if (!prefs || !choice) return;
  bool measuring = choice->measuring();
  // Only a match's frames are timed (the home screen draws far less); a paused frame is no
  // measure of the level's cost.
  int level = choice->Frame(*prefs, 1000 * dt, sk::ArenaManager::instan && !paused);
  if (measuring) {
    ApplyQuality(level);
    w.qualityLevel = level;
    if (!choice->measuring() && choice->measuredLevel() >= 0) {
      char line[120];
      std::snprintf(line, sizeof line, "graphics quality %d chosen: its median frame %.1f ms", choice->measuredLevel(),
                    choice->measuredMs());
      sk::LogInfo(line);
    }
  } else if (frame % 30 == 0) {
    ApplyQuality(level);
  }
}

// One frame: input, the game's step, the drawing; false once the run is over.
bool Run::Frame() {
  sk::World& w = game->world();
  if (input->quitRequested()) return false;
  auto frameStart = std::chrono::steady_clock::now();
  window.PumpEvents([&](const SDL_Event& e) {
    input->Handle(e, w, window);
    if (sk::host::InPage()) PageEvent(e);
  });
  // Losing focus pauses the game as a phone app in the background is paused; the match
  // clock follows the wall clock, so the time away still counts against the match. A page
  // pauses when it is hidden instead (the host says so, see main()).
  if (!sk::host::InPage() && !input->focused() != paused && shot.empty() && benchOut.empty()) {
    paused = !input->focused();
    w.SetPaused(paused);
    audio.SetPaused(paused);
  }
  // A development switch: every match from the home screen this long.
  if (o.matchTime && w.sceneIndex() == 0 && sk::GameManagerAll::instan)
    for (auto& t : sk::GameManagerAll::instan->matchTime) t = *o.matchTime;
  auto now = std::chrono::steady_clock::now();
  double dt = std::chrono::duration<double>(now - last).count();
  last = now;
  if (!paused) {
    input->Frame(w, window, float(dt));
    if (o.realClock)
      game->Frame(std::min(dt, 0.1));  // a long stall is not replayed as one huge step
    else
      game->Frame();
  } else if (!sk::host::InPage()) {
    SDL_Delay(30);
  }
  auto simmed = std::chrono::steady_clock::now();
  // The script's presses, each as a touch once its button can be touched.
  while (nextPress < presses.size() && game->SceneTime() >= presses[nextPress].t) {
    std::string why;
    sk::Button* b = sk::FindPressable(w, presses[nextPress], why);
    if (!b) {
      if (game->SceneTime() > presses[nextPress].t + 30) {
        std::fprintf(stderr, "skirmish: %s: %s\n", presses[nextPress].text.c_str(), why.c_str());
        exitCode = 1;
        return false;
      }
      break;
    }
    sk::PressLikeATouch(w, *b);
    ++nextPress;
  }
  damageNumbers.Frame(renderer, w.time().time);
  if (sound) {
    footfalls.clear();
    steps.Collect(w, footfalls);
    for (const sk::Footfall& f : footfalls) {
      audio.PlayAt("Audio/step", f.where, 0.8f * f.loudness, stepPitch.Range(0.9f, 1.1f));
    }
    // The volume settings, as either settings panel stores them.
    if (auto* prefs = w.service<sk::Prefs>())
      audio.SetBusGains(prefs->GetFloat("MusicVolume", 1), prefs->GetFloat("EffectsVolume", 1));
    audio.Update(w);
  }
  if (quality < 0) FollowQuality(w, dt);
  // The pointer shows whenever the mouse is not turning the view.
  SDL_ShowCursor(window.pointerCaptured() ? SDL_DISABLE : SDL_ENABLE);

  // A screenshot needs only its own frame drawn (and one before it, for the effects' ages):
  // the frames before it only advance the game.
  if ((!shot.empty() && frame < frames - 2 && !pictureFrames.count(frame + 1) && !pictureFrames.count(frame + 2)) ||
      frame + 1 < drawFrom) {
    ++frame;
    return true;
  }
  if (frameMs.empty() && !benchOut.empty()) cpuAtFirstDraw = CpuSeconds();
  int fw, fh, ww, wh;
  window.DrawableSize(fw, fh);
  window.WindowSize(ww, wh);
  // A screen of more pixels per layout pixel draws the scene no finer than the level allows.
  if (ww > 0) renderer.SetPixelRatio(float(fw) / float(ww), float(sceneRatio));
  auto t0 = std::chrono::steady_clock::now();
  renderer.DrawScene(w, ActiveCamera(w), fw, fh);
  window.BeginInterface();
  renderer.DrawInterface(w, fw, fh);
  window.EndInterface();
  ++frame;
  if (!shot.empty() && (frame == frames || pictureFrames.count(frame))) {
    std::vector<unsigned char> rgb;
    int pw, ph;
    std::string file = PictureName(frame), err;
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
      // Every widget drawn, by name (the hit markers and the damage edges among them).
      std::vector<sk::Widget*> shown;
      sk::UiService::WidgetsInDrawOrder(w, shown);
      j["widgets"] = nlohmann::json::array();
      for (sk::Widget* wd : shown) j["widgets"].push_back(wd->object().name());
      std::ofstream(file + ".json") << j.dump(1) << '\n';
    }
  }
  window.Present();
  auto end = std::chrono::steady_clock::now();
  if (!benchOut.empty()) {
    // The whole frame as the player waits for it: input, the game's frame, drawing and the
    // swap (the software GL pipeline finishes with the swap).
    frameMs.push_back(std::chrono::duration<double, std::milli>(end - frameStart).count());
    drawMs.push_back(std::chrono::duration<double, std::milli>(end - t0).count());
  }
  if (sk::host::InPage()) {
    simSeconds += std::chrono::duration<double>(simmed - now).count();
    drawSeconds += std::chrono::duration<double>(end - t0).count();
    PageReport();
  }
  return !(frames && frame >= frames);
}

void Run::Finish() {
  if (sound) {
    sk::OpenAlAudioDevice::ShotMix m = audio.shotMix();
    {
      char line[160];
      std::snprintf(line, sizeof line, "sound mix: %d own shots, %d of the others; own %.1f dB above the others' average",
                    m.ownShots, m.othersShots, m.OwnAboveOthersDb());
      sk::LogInfo(line);
    }
  }
  if (!benchOut.empty()) {
    // One line a frame: the whole frame and the drawing part, milliseconds; then the process's
    // CPU time over all its threads (the software renderer's too).
    std::ofstream out(benchOut);
    for (size_t i = 0; i < frameMs.size(); ++i) out << frameMs[i] << ' ' << drawMs[i] << '\n';
    out << "# cpu_seconds " << CpuSeconds() - cpuAtFirstDraw << " frames " << frameMs.size() << '\n';
  }
}

void DamageNumbers::Show(sk::Renderer& r, double now, int victim, Victim& v) {
  const sk::Character* vic = Fighter(victim);
  v.lastShown = now;
  if (vic && v.pending >= 1)
    r.AddFloatingText(vic->object().position() + sk::Vec3{0, 2.0f, 0}, std::to_string(int(v.pending)),
                      sk::Color{1, 0.9f, 0.3f, 1});
  v.pending = 0;
}

}  // namespace

// The client's options, and the few it reads itself after parsing (`f`).
struct ClientFlags {
  bool windowed = false;
  std::string difficulty, utc;
};

void DeclareOptions(sk::cli::CommandLine& app, Run& r, ClientFlags& f) {
  app.Option("--play", r.play, "go straight into a match: competitive or ctf", {"competitive", "ctf"});
  app.Option("--hero", r.hero, "the player's hero id (0-9)", sk::cli::Range::Between(0, 9));
  app.Flag("--test-arena", r.o.testArena, "development switch: scene team and hero, test settings");
  app.Option("--match-time", r.o.matchTime, "match length in seconds", sk::cli::Range::Between(1, 3600));
  app.Option("--seed", r.o.seed, "random seed");
  app.Option("--input", r.o.inputFile, "a script of player input, as the simulator takes");
  app.Option("--data-dir", r.o.dataDir, "the user's data folder (settings and the embedded backend)");
  app.Option("--backend-url", r.o.backendUrl, "a backend server instead of the embedded one");
  app.Option("--device-id", r.o.deviceId, "stand-in for the device's identifier");
  app.Option("--ads", r.o.ads, "the advert network's answer: ready (default), none, fail or skip",
             {"ready", "none", "fail", "skip"});
  app.Option("--name", r.name, "the display name typed when the backend asks for one (home screen)");
  app.Option("--ui", r.uiFile, "press buttons from a script, one a line: T press OPERATION [ARG] (as the simulator)");
  app.Flag("--autopilot", r.autopilot, "the autopilot flies the player's fighter");
  app.Option("--frames", r.frames, "quit after this many frames (0: play until the window closes)",
             sk::cli::Range::Between(0, 10000000));
  app.Option("--screenshot", r.shot, "write the last frame to this PNG file");
  app.Option("--also-at", r.alsoAt, "also write this frame, as FILE-N.png beside the screenshot (repeatable)");
  app.Flag("--report", r.report, "beside each picture, FILE.json: the fighters in view and the texts shown");
  app.Option("--quality", r.quality, "graphics quality 0-2 (default: the stored setting)", sk::cli::Range::Between(0, 2));
  app.Option("--width", r.width, "window width in pixels", sk::cli::Range::Between(160, 7680));
  app.Option("--height", r.height, "window height in pixels", sk::cli::Range::Between(120, 4320));
  app.Flag("--fixed-step", r.fixedStep, "advance the game 1/60 s per frame whatever the time taken (benchmarks)");
  app.Flag("--hidden", r.hidden, "no window on the screen (screenshots, benchmarks)");
  app.Flag("--mute", r.mute, "no sound");
  app.Option("--bench", r.benchOut, "write each frame's time in milliseconds to this file");
  app.Option("--draw-from", r.drawFrom, "only advance the game until this frame, drawing from it on (benchmarks)",
             sk::cli::Range::Between(0, 10000000));
  app.Option("--gallery", r.gallery, "write pictures of every hero into this folder and quit");
  app.Option("--content", r.o.contentDir, "the content folder (default: the one the game was built with)");
  app.Option("--difficulty", f.difficulty, "the bots' level, stored as the settings store it", {"easy", "normal", "hard"});
  app.Flag("--windowed", f.windowed, "a page: no full screen on the first touch");
  app.Option("--utc", f.utc, "the calendar at the start, ISO 8601 UTC (e.g. 2027-01-03T09:00:00Z); default: now");
  app.Validate("--seed", sk::SeedFlagError, "0 to 2^64-1");
  app.Validate("--utc", sk::UtcFlagError, "an ISO 8601 UTC date and time");
  app.Option("--max-pixel-ratio", r.maxPixelRatio,
             "a page: canvas pixels per CSS pixel at most, whatever the quality level (benchmarks)",
             sk::cli::Range::Between(0.5, 4.0));
  app.Option("--scene-ratio", r.sceneRatio,
             "the scene's pixels per layout pixel at most, whatever the quality level (benchmarks)",
             sk::cli::Range::Between(0.25, 4.0));
}

int main(int argc, char** argv) {
  std::unique_ptr<Run> run = std::make_unique<Run>();
  Run& r = *run;
  sk::cli::CommandLine app("skirmish", "skirmish: the game in a window, or in a browser page");
  sk::SimOptions& o = r.o;
  o.contentDir = SK_CONTENT_DIR;
  o.realClock = true;
  ClientFlags flags;
  DeclareOptions(app, r, flags);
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
  if (!r.shot.empty() && r.frames == 0) return Fail(2, "--screenshot needs --frames N (the frame to write)");
  if (app.Given("--utc")) o.utcStart = sk::ParseUtcMoment(flags.utc);
  if (r.hero >= 0) o.hero = r.hero;
  if (!flags.difficulty.empty()) o.difficulty = flags.difficulty == "easy" ? 0 : flags.difficulty == "hard" ? 2 : 1;
  o.autopilot = r.autopilot;
  if (r.play.empty()) {
    o.home = true;
  } else {
    o.mode = r.play == "ctf" ? sk::kModeCaptureTheFlag : sk::kModeCompetitive;
  }
  if (!r.alsoAt.empty() && r.shot.empty()) return Fail(2, "--also-at needs --screenshot FILE.png");
  for (int f : r.alsoAt)
    if (f < 1 || f > r.frames)
      return Fail(2, "--also-at " + std::to_string(f) + " is not a frame of the run (1 to --frames " +
                         std::to_string(r.frames) + ")");
  r.pictureFrames = std::set<int>(r.alsoAt.begin(), r.alsoAt.end());
  if (r.fixedStep || !r.shot.empty()) o.realClock = false;  // a picture of frame N is the same picture every run
  // The account and settings live in the user's data folder unless told otherwise: a page's in
  // the browser's storage (mounted before the game starts), a desktop's where the desktop keeps
  // applications' data. With a backend server too: the settings, the device identifier and the
  // grants still to send are kept there.
  if (o.dataDir.empty()) {
    std::string error;
    o.dataDir = sk::host::DataFolder(&error);
    if (o.dataDir.empty()) return Fail(2, error);
  }
  if (sk::host::InPage()) o.navCacheDir = sk::host::CacheFolder() + "/navmesh";

  sk::WindowOptions wo;
  wo.width = r.width;
  wo.height = r.height;
  wo.hidden = r.hidden;
  wo.vsync = r.benchOut.empty() && r.shot.empty();
  std::string err;
  if (!r.window.Open(wo, err)) return Fail(1, err);
  if (!r.renderer.Init(o.contentDir, &err)) return Fail(1, err);
  if (!sk::ReadQualityProbeRule(o.contentDir + "/render/measure.json", r.probeRule, err)) return Fail(2, err);
  r.renderer.SetSteadyPictures(!r.shot.empty());
  if (!r.gallery.empty()) return WriteGallery(r.window, r.renderer, r.gallery);
  sk::InputBindings bindings;
  if (!bindings.Load(o.contentDir + "/input/bindings.json", err)) return Fail(2, err);
  r.input = std::make_unique<sk::DesktopInput>(bindings);

  // Sound: a device that will not open is no sound, never a failed start.
  if (!r.mute && r.shot.empty()) {
    r.sound = r.audio.Open(o.contentDir, err);
    if (!r.sound && r.audio.badContent()) return Fail(2, err);
    if (!r.sound) sk::LogWarning("no sound: " + err);
  }
  if (r.sound) o.audioDevice = &r.audio;

  r.game = std::make_unique<sk::SimSession>(o);
  if (!r.game->Start(err)) return Fail(2, err);
  sk::World& w = r.game->world();
  if (auto* ui = w.service<sk::UiService>(); ui && r.sound) {
    sk::OpenAlAudioDevice* audio = &r.audio;
    ui->onButtonClick = [audio](const sk::Button&) { audio->PlayFlat("Audio/ui/click", 1); };
  }
  if (!r.uiFile.empty() && !sk::LoadUiScript(r.uiFile, r.presses, err)) return Fail(2, err);
  if (o.home && !r.name.empty() && !sk::RunHomeToReady(*r.game, r.name, err)) return Fail(1, err);
  if (r.quality >= 0) {
    r.ApplyQuality(r.quality);
    w.qualityLevel = r.quality;  // what the settings sliders show as the level drawn
  } else if (auto* prefs = w.service<sk::Prefs>()) {
    r.ApplyQuality(sk::QualityStore::Level(*prefs));
    // Measured only where the frames are the player's own time: not in pictures or benchmarks
    // that step the game a frame at a time.
    r.choice.emplace(r.probeRule, *prefs, o.realClock && r.benchOut.empty());
  } else {
    r.ApplyQuality(r.renderer.quality());
  }

  // Numbers over what the player hits, and the kill feed, from the match's events.
  if (auto* ev = w.service<sk::MatchEvents>()) {
    sk::Renderer* renderer = &r.renderer;
    auto onDamage = ev->onDamage;
    DamageNumbers* numbers = &r.damageNumbers;
    sk::World* world = &w;
    ev->onDamage = [renderer, onDamage, numbers, world](int a, int v, float amount) {
      if (onDamage) onDamage(a, v, amount);
      const sk::Character* att = Fighter(a);
      const sk::Character* vic = Fighter(v);
      if (att && vic && att->isPlayer()) numbers->Hit(*renderer, world->time().time, v, amount);
    };
    auto onDeath = ev->onDeath;
    ev->onDeath = [renderer, onDeath](int v, int k) {
      if (onDeath) onDeath(v, k);
      const sk::Character* vic = Fighter(v);
      const sk::Character* kil = Fighter(k);
      if (!vic) return;
      std::string killer = kil ? (kil->characterName.empty() ? kil->heroName : kil->characterName) : "Base";
      std::string victim = vic->characterName.empty() ? vic->heroName : vic->characterName;
      renderer->AddFeedLine(killer, kil ? TeamColor(kil->team) : sk::Color{0.8f, 0.8f, 0.8f, 1}, victim,
                            TeamColor(vic->team));
    };
  }
  // A hidden page pauses the game as a phone's app going to the background does.
  Run* rp = &r;
  // A hidden page gets no frames, so the pause is taken here and then.
  sk::host::OnHidden([rp](bool hidden) {
    rp->paused = hidden;
    rp->game->world().SetPaused(hidden);
    rp->audio.SetPaused(hidden);
    sk::host::Report("paused", hidden ? "true" : "false");
  });

  r.last = std::chrono::steady_clock::now();
  // In a page the browser's animation frame calls the frames, and this returns at once: the run
  // then lives as long as the page.
  int* exitCode = new int(0);
  Run* keep = run.release();
  sk::host::RunFrames([keep] { return keep->Frame(); }, [keep, exitCode] {
    keep->Finish();
    *exitCode = keep->exitCode;
    delete keep;
  });
  int code = *exitCode;
  delete exitCode;
  return code;
}
