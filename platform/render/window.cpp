/*
 * Creates the SDL window and its GL context, runs Dear ImGui on top of them, and copies the
 * finished picture back for saving. Open has to succeed before the frame calls, since
 * BeginInterface and EndInterface use the interface pass it creates without checking for it. A
 * frame pumps events, fills ImGui's lists between those two calls, optionally reads the pixels,
 * then presents. The interface and the read-back both measure in drawable pixels, not window
 * points.
 */
#include "platform/render/window.h"

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <stb_image_write.h>

#include "platform/render/gl.h"
#include "platform/render/interface_pass.h"

namespace sk {

GameWindow::GameWindow() = default;

// Takes things down in the reverse of Open's order, so the interface pass goes while the GL
// context still exists. Each step has its own check because Open may have stopped partway.
GameWindow::~GameWindow() {
  if (imgui_) {
    interface_.reset();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
  }
  if (context_) SDL_GL_DeleteContext(context_);
  if (window_) SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
  if (window_ || context_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
}

bool GameWindow::Open(const WindowOptions& o, std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error = std::string("cannot start the video system: ") + SDL_GetError();
    return false;
  }
  // A missing controller subsystem only means no gamepad.
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
#ifdef SK_GLES
  // SDL applies these attributes to windows and contexts created later, so they have to precede
  // SDL_CreateWindow.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
#else
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
#endif
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (o.hidden) flags |= SDL_WINDOW_HIDDEN;
  SDL_Window* win = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width, o.height,
                                     flags);
  if (!win) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  // Stored before the context is attempted, so the destructor still destroys the window if that
  // fails.
  window_ = win;
  context_ = SDL_GL_CreateContext(win);
  if (!context_) {
    error = std::string("cannot create an OpenGL 3.3 context: ") + SDL_GetError();
    return false;
  }
  SDL_GL_MakeCurrent(win, context_);
  // The swap interval belongs to the current context, hence after SDL_GL_MakeCurrent.
  SDL_GL_SetSwapInterval(o.vsync ? 1 : 0);
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  // A null name keeps ImGui from loading or saving its layout file.
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplSDL2_InitForOpenGL(win, context_);
  ImGui::GetIO().BackendRendererName = "skirmish";
  // Set before the interface pass is initialised: if Init fails, the destructor still shuts ImGui
  // down.
  imgui_ = true;
  interface_ = std::make_unique<render::InterfacePass>();
  std::string why;
  if (!interface_->Init(&why)) {
    error = "the interface's " + why;
    return false;
  }
  return true;
}

void GameWindow::PumpEvents(const std::function<void(const SDL_Event&)>& handler) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    ImGui_ImplSDL2_ProcessEvent(&e);
    handler(e);
  }
}

void GameWindow::BeginInterface() {
  interface_->MakeFontTexture();
  ImGui_ImplSDL2_NewFrame();
  // The interface lays itself out in the drawable's pixels (Renderer::DrawInterface), not in the
  // window's points that the platform backend reports: on a denser screen (a phone's page, where
  // a point is 1.5 canvas pixels) the two differ, and the interface came out that much too big,
  // its clip rectangles too small.
  int w, h;
  DrawableSize(w, h);
  ImGuiIO& io = ImGui::GetIO();
  // Must sit between the backend's NewFrame, which writes these fields, and ImGui::NewFrame, which
  // reads them. At 1.5 pixels a point, an 800x600 window gives 1200x900 here, with scale 1 so it
  // is not enlarged again.
  io.DisplaySize = ImVec2(float(w), float(h));
  io.DisplayFramebufferScale = ImVec2(1, 1);
  ImGui::NewFrame();
}

void GameWindow::EndInterface() {
  ImGui::Render();
  int w, h;
  DrawableSize(w, h);
  interface_->Draw(ImGui::GetDrawData(), w, h);
}

void GameWindow::Present() { SDL_GL_SwapWindow(static_cast<SDL_Window*>(window_)); }

void GameWindow::DrawableSize(int& w, int& h) const { SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(window_), &w, &h); }
void GameWindow::WindowSize(int& w, int& h) const { SDL_GetWindowSize(static_cast<SDL_Window*>(window_), &w, &h); }

bool GameWindow::focused() const {
  return (SDL_GetWindowFlags(static_cast<SDL_Window*>(window_)) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void GameWindow::ShowPointer(bool shown) { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

// A refused capture leaves captured_ false, so the next call with true tries again; a release
// clears it whatever SDL answers.
void GameWindow::CapturePointer(bool on) {
  if (on == captured_) return;
  // Relative mode can be refused (no pointer, some remote displays): then the mouse stays a
  // pointer on the HUD.
  if (SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0 || !on) captured_ = on;
}

bool GameWindow::ReadPixels(std::vector<unsigned char>& rgb, int& w, int& h) const {
  DrawableSize(w, h);
  if (w <= 0 || h <= 0) return false;
  std::vector<unsigned char> rgba(size_t(w) * size_t(h) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  rgb.resize(size_t(w) * size_t(h) * 3);
  for (int y = 0; y < h; ++y) {
    // GL's first row is the bottom one, so rows are flipped: with h = 720, output row 0 comes from
    // row 719.
    const unsigned char* src = &rgba[size_t(h - 1 - y) * size_t(w) * 4];
    unsigned char* dst = &rgb[size_t(y) * size_t(w) * 3];
    for (int x = 0; x < w; ++x) {
      dst[x * 3] = src[x * 4];
      dst[x * 3 + 1] = src[x * 4 + 1];
      dst[x * 3 + 2] = src[x * 4 + 2];
    }
  }
  return true;
}

bool WritePng(const std::string& path, const std::vector<unsigned char>& rgb, int w, int h, std::string& error) {
  // Rows are tightly packed, so 1280x720 needs at least 2,764,800 bytes; a longer buffer passes
  // and its tail is ignored.
  if (w <= 0 || h <= 0 || rgb.size() < size_t(w) * size_t(h) * 3) {
    error = "no picture to write";
    return false;
  }
  if (!stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3)) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace sk
