// skirmish: the game in a window, or in a browser page (the web build). Mouse or touch on the HUD
// (joystick, look area, fire, jump, ultimate), or the keyboard: WASD to walk, space to jump.
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "apps/skirmish-sim/sim_session.h"
#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
#include "game/match/arena_manager.h"
#include "game/match/gui_controller.h"
#include "game/profile/game_manager_all.h"
#include "game/profile/login_manager.h"
#include "platform/cli/command_line.h"
#include "platform/core/log.h"
#include "platform/core/visual.h"
#include "platform/core/world.h"
#include "platform/host/host.h"
#include "platform/input/input.h"
#include "platform/physics/physics_scene.h"
#include "platform/render/gl.h"
#include "platform/render/renderer.h"
#include "platform/ui/ui.h"

#ifndef SK_CONTENT_DIR
#define SK_CONTENT_DIR "content"
#endif

namespace {

// The camera the player looks through: the first-person camera while the fighter is in
// first-person view, else the rig's lens; the home scene's own camera there.
const sk::SceneObject* ActiveCamera(sk::World& w) {
  sk::ArenaManager* arena = sk::ArenaManager::instan;
  if (arena && arena->playerCharacter && arena->playerCharacter->FPSMode && arena->camFPS &&
      arena->camFPS->activeInHierarchy())
    return arena->camFPS.get();
  if (const sk::SceneObject* lens = w.Find("CameraRig/Rest/Camera/Lens")) return lens;
  if (const sk::SceneObject* main = w.Find("MainCamera")) return main;
  return w.Find("HomeCamera");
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
    // Where its body is drawn: the capsule of its visual (a dead or hidden fighter has none shown).
    sk::MeshVisual* body = nullptr;
    std::vector<sk::MeshVisual*> visuals;
    op->GetAllInChildren<sk::MeshVisual>(visuals);
    for (sk::MeshVisual* v : visuals)
      if (v->shape == "capsule" && v->visible && v->IsActiveAndEnabled()) body = v;
    if (!body) continue;
    const sk::SceneObject& bo = body->object();
    sk::Vec3 chest = bo.position() + bo.up() * (sk::Scale(body->size, bo.lossyScale()).y * 0.5f), d = chest - eye;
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

sk::Vec2 ToCanvas(float x, float y, int w, int h) {
  return {x * 1280.0f / float(w), 720.0f - y * 720.0f / float(h)};
}

// Everything the frames use. A page's frames outlast main()'s stack, so this lives on the heap.
struct Client {
  sk::SimOptions options;
  int frames = 0;  // quit after this many (0: never)
  std::string shot;
  std::optional<int> matchTime;  // a development switch: every match this long

  SDL_Window* win = nullptr;
  SDL_GLContext gl = nullptr;
  sk::Renderer renderer;
  std::unique_ptr<sk::SimSession> game;
  bool keyboard = false;
  uint64_t last = 0;
  int frame = 0;

  // What the page's script sees (tests, benchmarks): sent when it changes.
  std::string reportedWidgets;
  int pointerDowns = 0;  // presses handed to the widgets, however they came
  uint64_t fpsSince = 0;
  int fpsFrames = 0;
  double simSeconds = 0, drawSeconds = 0;  // of the frames since fpsSince

  bool Frame();
  void Close();
  void HandleEvent(const SDL_Event& e, int ww, int wh, bool& running);
  void PointerUp(sk::World& w, sk::Vec2 p);
  void Report();
};

// A tap on a text field asks the host for the text (a phone's keyboard comes with the browser's
// prompt); the field then ends its edit as if the player had typed it.
void Client::PointerUp(sk::World& w, sk::Vec2 p) {
  for (auto& op : w.objects()) {
    sk::SceneObject* o = op.get();
    if (o->destroyed() || !o->activeInHierarchy()) continue;
    auto* field = o->Get<sk::TextInput>();
    if (!field || !field->IsActiveAndEnabled() || !field->touchable || !field->Contains(p)) continue;
    sk::ObjRef keep(o);
    sk::host::AskText(o->name(), field->text, [&](std::string text) {
      if (!keep) return;
      field->SetText(text);
      field->EndEdit();
    });
    return;
  }
}

void Client::HandleEvent(const SDL_Event& e, int ww, int wh, bool& running) {
  sk::World& w = game->world();
  auto* ui = w.service<sk::UiService>();
  auto* input = w.service<sk::InputService>();
  switch (e.type) {
    case SDL_QUIT: running = false; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION: {
      // Every touch also arrives as a mouse event; the finger events below take it once.
      if ((e.type == SDL_MOUSEMOTION ? e.motion.which : e.button.which) == SDL_TOUCH_MOUSEID) break;
      if (e.type == SDL_MOUSEMOTION && !(e.motion.state & SDL_BUTTON_LMASK)) break;
      sk::PointerEvent pe;
      int x = e.type == SDL_MOUSEMOTION ? e.motion.x : e.button.x;
      int y = e.type == SDL_MOUSEMOTION ? e.motion.y : e.button.y;
      pe.position = ToCanvas(float(x), float(y), ww, wh);
      if (e.type == SDL_MOUSEBUTTONDOWN) {
        ++pointerDowns;
        ui->PointerDown(w, pe);
      } else if (e.type == SDL_MOUSEBUTTONUP) {
        ui->PointerUp(w, pe);
        PointerUp(w, pe.position);
      } else {
        ui->PointerDrag(w, pe);
      }
      break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
      sk::PointerEvent pe;
      pe.pointerId = int(e.tfinger.fingerId % 1000) + 10;
      pe.position = ToCanvas(e.tfinger.x * float(ww), e.tfinger.y * float(wh), ww, wh);
      if (e.type == SDL_FINGERDOWN) {
        ++pointerDowns;
        ui->PointerDown(w, pe);
      } else if (e.type == SDL_FINGERUP) {
        ui->PointerUp(w, pe);
        PointerUp(w, pe.position);
      } else {
        ui->PointerDrag(w, pe);
      }
      break;
    }
    case SDL_KEYDOWN:
      if (!e.key.repeat && e.key.keysym.sym == SDLK_SPACE) input->KeyDown("space");
      if (e.key.keysym.sym == SDLK_ESCAPE && !sk::host::InPage()) running = false;
      break;
    case SDL_KEYUP:
      if (e.key.keysym.sym == SDLK_SPACE) input->KeyUp("space");
      break;
    default: break;
  }
}

bool Client::Frame() {
  sk::World& w = game->world();
  auto* input = w.service<sk::InputService>();
  int ww, wh;
  SDL_GetWindowSize(win, &ww, &wh);
  bool running = true;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    ImGui_ImplSDL2_ProcessEvent(&e);
    HandleEvent(e, ww, wh, running);
  }
  const Uint8* k = SDL_GetKeyboardState(nullptr);
  input->horizontal = float(k[SDL_SCANCODE_D] - k[SDL_SCANCODE_A]);
  input->vertical = float(k[SDL_SCANCODE_W] - k[SDL_SCANCODE_S]);
  if (sk::ArenaManager* arena = sk::ArenaManager::instan; arena && arena->gUIController && keyboard &&
      (input->horizontal != 0 || input->vertical != 0))
    arena->gUIController->isMobile = false;  // the keys took over from the on-screen stick
  SDL_SetRelativeMouseMode(SDL_FALSE);
  SDL_ShowCursor(input->cursorVisible ? SDL_ENABLE : SDL_DISABLE);
  if (matchTime && w.sceneIndex() == 0 && sk::GameManagerAll::instan)
    for (auto& t : sk::GameManagerAll::instan->matchTime) t = *matchTime;

  uint64_t now = SDL_GetPerformanceCounter();
  double dt = double(now - last) / double(SDL_GetPerformanceFrequency());
  last = now;
  game->Frame(std::min(dt, 0.1));  // a long stall (a hidden page) is not replayed as one huge step
  uint64_t simmed = SDL_GetPerformanceCounter();

  int fw, fh;
  SDL_GL_GetDrawableSize(win, &fw, &fh);
  const sk::SceneObject* camera = ActiveCamera(w);
  renderer.DrawScene(w, camera, fw, fh);
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  renderer.DrawWidgets(w, fw, fh);
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  uint64_t drawn = SDL_GetPerformanceCounter();
  simSeconds += double(simmed - now) / double(SDL_GetPerformanceFrequency());
  drawSeconds += double(drawn - simmed) / double(SDL_GetPerformanceFrequency());
  ++frame;
  Report();
  if (frame == frames) {
    if (!shot.empty()) {
      std::vector<unsigned char> px(size_t(fw) * size_t(fh) * 3);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, fw, fh, GL_RGB, GL_UNSIGNED_BYTE, px.data());
      if (FILE* f = std::fopen(shot.c_str(), "wb")) {
        std::fprintf(f, "P6\n%d %d\n255\n", fw, fh);
        for (int y = fh - 1; y >= 0; --y) std::fwrite(&px[size_t(y) * size_t(fw) * 3], 1, size_t(fw) * 3, f);
        std::fclose(f);
      }
    }
    running = false;
  }
  SDL_GL_SwapWindow(win);
  return running;
}

// The page's script learns the scene, the account's coins and the widgets a finger can press
// (as fractions of the canvas, so a test taps them as a person would), and the frame rate.
void Client::Report() {
  if (!sk::host::InPage()) return;
  using ojson = nlohmann::ordered_json;
  sk::World& w = game->world();
  if (frame == 1) sk::host::Report("firstFrame", "true");
  uint64_t now = SDL_GetPerformanceCounter();
  if (fpsSince == 0) fpsSince = now;
  ++fpsFrames;
  double span = double(now - fpsSince) / double(SDL_GetPerformanceFrequency());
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
      SDL_GetWindowSize(win, &ww, &wh);
      state["inView"] = FightersInView(w, ActiveCamera(w), float(ww) / float(std::max(wh, 1)));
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
    widgets.push_back({{"name", o->name()},
                       {"path", path},
                       {"x", wd->center.x / 1280.0f},
                       {"y", 1.0f - wd->center.y / 720.0f},
                       {"w", wd->size.x / 1280.0f},
                       {"h", wd->size.y / 720.0f}});
  }
  std::string ws = widgets.dump();
  if (ws != reportedWidgets) {
    sk::host::Report("widgets", ws);
    reportedWidgets = ws;
  }
}

void Client::Close() {
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  game.reset();
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(win);
  SDL_Quit();
}

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "skirmish: %s\n", message.c_str());
  sk::host::Report("error", nlohmann::json(message).dump());
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  auto* c = new Client();
  sk::SimOptions& o = c->options;
  sk::cli::CommandLine app("skirmish", "skirmish: the game in a window, or in a browser page");
  o.contentDir = SK_CONTENT_DIR;
  o.realClock = true;
  int hero = 0;
  std::optional<int> matchTime;
  bool home = false, arena = false, windowed = false;
  app.Option("--hero", hero, "the player's hero id", sk::cli::Range::Between(0, 63));
  app.Flag("--test-arena", o.testArena, "development switch: scene team and hero, test settings");
  app.Option("--match-time", matchTime, "match length in seconds (with --home a development switch for every match)",
             sk::cli::Range::Between(1, 36000));
  app.Option("--seed", o.seed, "random seed");
  app.Option("--frames", c->frames, "quit after this many frames (0: play until the window closes)");
  app.Option("--screenshot", c->shot, "write the last frame to this PNG-less raw file name (.ppm)");
  app.Option("--ads", o.ads, "the advert network's answer: ready (default), none, fail or skip",
             {"ready", "none", "fail", "skip"});
  app.Flag("--home", home, "start at the home screen: sign-in, the account, matches from there (a page's default)");
  app.Flag("--arena", arena, "start in a match (the desktop's default)");
  app.Option("--data-dir", o.dataDir, "the user's data folder: key-value store and embedded backend");
  app.Option("--backend-url", o.backendUrl, "a backend server (http://host:port) instead of the embedded one");
  app.Flag("--windowed", windowed, "a page: no full screen on the first touch");
  app.Flag("--autopilot", o.autopilot, "development switch: a bot-like pilot plays the player's fighter");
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
  if (home && arena) return Fail(2, "--home and --arena exclude each other");
  home = home || (sk::host::InPage() && !arena);
  o.hero = hero;
  o.home = home;
  c->matchTime = matchTime;
  o.matchTime = matchTime ? *matchTime : 150;
  if (home && o.dataDir.empty() && o.backendUrl.empty()) {
    std::string error;
    o.dataDir = sk::host::DataFolder(&error);
    if (o.dataDir.empty()) return Fail(2, error);
  }
  if (sk::host::InPage()) o.navCacheDir = sk::host::CacheFolder() + "/navmesh";

  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    return Fail(1, std::string("cannot start the video system: ") + SDL_GetError());
  sk::host::RequestGlContext();
  c->win = SDL_CreateWindow("Skirmish", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720,
                            SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
  c->gl = c->win ? SDL_GL_CreateContext(c->win) : nullptr;
  if (!c->gl) return Fail(1, std::string("cannot open an OpenGL window: ") + SDL_GetError());
  SDL_GL_SetSwapInterval(1);
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplSDL2_InitForOpenGL(c->win, c->gl);
  ImGui_ImplOpenGL3_Init(sk::host::ImGuiGlslVersion());

  std::string err;
  if (!c->renderer.Init(&err)) return Fail(1, err);
  c->game = std::make_unique<sk::SimSession>(o);
  if (!c->game->Start(err)) return Fail(2, err);
  sk::World& w = c->game->world();
  c->keyboard = SDL_GetNumTouchDevices() == 0 && !sk::host::InPage();
  // A hidden page pauses the game as a phone's app going to the background does.
  sk::host::OnHidden([&w](bool hidden) {
    w.SetPaused(hidden);
    sk::host::Report("paused", hidden ? "true" : "false");
  });
  c->last = SDL_GetPerformanceCounter();
  sk::host::RunFrames([c] { return c->Frame(); }, [c] {
    c->Close();
    delete c;
  });
  return 0;
}
