// skirmish: the game in a window. Mouse or touch on the HUD (joystick, look area, fire, jump,
// ultimate), or the keyboard: WASD to walk, space to jump.
#include <SDL.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <cstdio>

#include "session/sim_session.h"
#include "game/heroes/character.h"
#include "game/match/arena_manager.h"
#include "game/match/gui_controller.h"
#include "platform/cli/command_line.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/render/renderer.h"
#include "platform/ui/ui.h"

#ifndef SK_CONTENT_DIR
#define SK_CONTENT_DIR "content"
#endif

namespace {

// The camera the player looks through: the first-person camera while the fighter is in
// first-person view, else the rig's lens.
const sk::SceneObject* ActiveCamera(sk::World& w) {
  sk::ArenaManager* arena = sk::ArenaManager::instan;
  if (arena && arena->playerCharacter && arena->playerCharacter->FPSMode && arena->camFPS &&
      arena->camFPS->activeInHierarchy())
    return arena->camFPS.get();
  if (const sk::SceneObject* lens = w.Find("CameraRig/Rest/Camera/Lens")) return lens;
  return w.Find("MainCamera");
}

sk::Vec2 ToCanvas(int x, int y, int w, int h) {
  return {float(x) * 1280.0f / float(w), 720.0f - float(y) * 720.0f / float(h)};
}

}  // namespace

int main(int argc, char** argv) {
  sk::cli::CommandLine app("skirmish", "skirmish: the game in a window");
  sk::SimOptions o;
  o.contentDir = SK_CONTENT_DIR;
  o.realClock = true;
  int hero = 0, frames = 0;
  std::string shot;
  app.Option("--hero", hero, "the player's hero id", sk::cli::Range::Between(0, 63));
  app.Flag("--test-arena", o.testArena, "development switch: scene team and hero, test settings");
  app.Option("--match-time", o.matchTime, "match length in seconds");
  app.Option("--seed", o.seed, "random seed");
  app.Option("--frames", frames, "quit after this many frames (0: play until the window closes)");
  app.Option("--screenshot", shot, "write the last frame to this PNG-less raw file name (.ppm)");
  app.Option("--ads", o.ads, "the advert network's answer: ready (default), none, fail or skip",
             {"ready", "none", "fail", "skip"});
  if (std::optional<int> exit = app.Parse(argc, argv)) return *exit;
  o.hero = hero;
  if (!o.matchTime) o.matchTime = 150;

  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "skirmish: cannot start the video system: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_Window* win = SDL_CreateWindow("Skirmish", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
  SDL_GLContext gl = win ? SDL_GL_CreateContext(win) : nullptr;
  if (!gl) {
    std::fprintf(stderr, "skirmish: cannot open an OpenGL 3.3 window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetSwapInterval(1);
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplSDL2_InitForOpenGL(win, gl);
  ImGui_ImplOpenGL3_Init("#version 330");

  sk::Renderer renderer;
  std::string err;
  if (!renderer.Init(&err)) {
    std::fprintf(stderr, "skirmish: %s\n", err.c_str());
    return 1;
  }
  sk::SimSession game(o);
  if (!game.Start(err)) {
    std::fprintf(stderr, "skirmish: %s\n", err.c_str());
    return 2;
  }
  sk::World& w = game.world();
  auto* ui = w.service<sk::UiService>();
  auto* input = w.service<sk::InputService>();
  bool keyboard = SDL_GetNumTouchDevices() == 0;

  uint64_t last = SDL_GetPerformanceCounter();
  bool running = true;
  int frame = 0;
  while (running) {
    int ww, wh;
    SDL_GetWindowSize(win, &ww, &wh);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      ImGui_ImplSDL2_ProcessEvent(&e);
      switch (e.type) {
        case SDL_QUIT: running = false; break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEMOTION: {
          if (e.type == SDL_MOUSEMOTION && !(e.motion.state & SDL_BUTTON_LMASK)) break;
          sk::PointerEvent pe;
          int x = e.type == SDL_MOUSEMOTION ? e.motion.x : e.button.x;
          int y = e.type == SDL_MOUSEMOTION ? e.motion.y : e.button.y;
          pe.position = ToCanvas(x, y, ww, wh);
          if (e.type == SDL_MOUSEBUTTONDOWN) ui->PointerDown(w, pe);
          else if (e.type == SDL_MOUSEBUTTONUP) ui->PointerUp(w, pe);
          else ui->PointerDrag(w, pe);
          break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION: {
          sk::PointerEvent pe;
          pe.pointerId = int(e.tfinger.fingerId % 1000) + 10;
          pe.position = {e.tfinger.x * 1280.0f, 720.0f - e.tfinger.y * 720.0f};
          if (e.type == SDL_FINGERDOWN) ui->PointerDown(w, pe);
          else if (e.type == SDL_FINGERUP) ui->PointerUp(w, pe);
          else ui->PointerDrag(w, pe);
          break;
        }
        case SDL_KEYDOWN:
          if (!e.key.repeat && e.key.keysym.sym == SDLK_SPACE) input->KeyDown("space");
          if (e.key.keysym.sym == SDLK_ESCAPE) running = false;
          break;
        case SDL_KEYUP:
          if (e.key.keysym.sym == SDLK_SPACE) input->KeyUp("space");
          break;
        default: break;
      }
    }
    const Uint8* k = SDL_GetKeyboardState(nullptr);
    input->horizontal = float(k[SDL_SCANCODE_D] - k[SDL_SCANCODE_A]);
    input->vertical = float(k[SDL_SCANCODE_W] - k[SDL_SCANCODE_S]);
    if (sk::ArenaManager* arena = sk::ArenaManager::instan; arena && arena->gUIController && keyboard &&
        (input->horizontal != 0 || input->vertical != 0))
      arena->gUIController->isMobile = false;  // the keys took over from the on-screen stick
    SDL_SetRelativeMouseMode(SDL_FALSE);
    SDL_ShowCursor(input->cursorVisible ? SDL_ENABLE : SDL_DISABLE);

    uint64_t now = SDL_GetPerformanceCounter();
    double dt = double(now - last) / double(SDL_GetPerformanceFrequency());
    last = now;
    game.Frame(std::min(dt, 0.1));  // a long stall is not replayed as one huge step

    int fw, fh;
    SDL_GL_GetDrawableSize(win, &fw, &fh);
    renderer.DrawScene(w, ActiveCamera(w), fw, fh);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    renderer.DrawWidgets(w, fw, fh);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (++frame == frames) {
      if (!shot.empty()) {
        std::vector<unsigned char> px(size_t(fw) * size_t(fh) * 3);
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
  }
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(win);
  SDL_Quit();
  return 0;
}
