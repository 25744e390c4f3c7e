// The game's window: an SDL window with an OpenGL 3.3 core context (OpenGL ES 3.0 where
// SK_GLES is defined), Dear ImGui set up on it, the event pump and the screenshot.
// Desktop client only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

union SDL_Event;

namespace sk {
namespace render {
class InterfacePass;
}

struct WindowOptions {
  std::string title = "Skirmish";
  int width = 1280;
  int height = 720;
  bool vsync = true;
  bool hidden = false;  // screenshots and benchmarks need no window on the screen
};

class GameWindow {
 public:
  GameWindow();
  ~GameWindow();
  GameWindow(const GameWindow&) = delete;
  GameWindow& operator=(const GameWindow&) = delete;

  // Opens the window and its GL context and sets up Dear ImGui. False with SDL's reason.
  bool Open(const WindowOptions& o, std::string& error);
  // Every pending event goes to ImGui, then to `handler`.
  void PumpEvents(const std::function<void(const SDL_Event&)>& handler);
  // Between these two, ImGui draw lists may be filled; EndInterface renders them.
  void BeginInterface();
  void EndInterface();
  void Present();
  // The drawable's size in pixels (may differ from the window's size on high-DPI screens).
  void DrawableSize(int& w, int& h) const;
  void WindowSize(int& w, int& h) const;
  bool focused() const;
  // Lets the mouse turn the view: hidden and held in the window, reporting relative motion.
  void CapturePointer(bool on);
  bool pointerCaptured() const { return captured_; }
  // The system's pointer drawn over the window or not.
  void ShowPointer(bool shown);
  // The back buffer as RGB rows from the top, as last drawn (call before Present).
  bool ReadPixels(std::vector<unsigned char>& rgb, int& w, int& h) const;
  void* sdlWindow() const { return window_; }

 private:
  void* window_ = nullptr;   // SDL_Window
  void* context_ = nullptr;  // SDL_GLContext
  bool imgui_ = false;
  std::unique_ptr<render::InterfacePass> interface_;
  bool captured_ = false;
};

// Writes an RGB image (rows from the top) as PNG. False with the reason.
bool WritePng(const std::string& path, const std::vector<unsigned char>& rgb, int w, int h, std::string& error);

}  // namespace sk
