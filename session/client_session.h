// The game in a window, or in a browser page: the same session the simulator drives, around it
// the window, the renderer, the player's devices and the sound, all through platform/. One
// frame is the devices' events, the session's step, the script's presses, the sounds and the
// drawing; pictures of set frames, frame times for the benchmarks and, in a page, what the
// page's script is told. A hidden window runs it all with no screen (tests, screenshots).
#pragma once

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/quality_choice.h"
#include "session/sim_options.h"

namespace sk {

class GameWindow;
class Renderer;
class SimSession;
struct PointerPress;

// What the window client is asked to do, beyond the session's own options.
struct ClientOptions {
  SimOptions sim;
  std::string name;          // the display name typed when the backend asks for one (home screen)
  std::string uiFile;        // buttons pressed from a script (input_script.h)
  int frames = 0;            // quit after this many frames; 0: until the window closes
  std::string screenshot;    // frame `frames` as a PNG file
  std::vector<int> alsoAt;   // more frames pictured, as FILE-N.png beside it
  bool report = false;       // beside each picture, FILE.json: what was in view
  int quality = -1;          // 0-2; -1: the stored setting
  int width = 1280, height = 720;
  bool fixedStep = false;    // 1/60 s a frame whatever the time taken
  bool hidden = false;       // no window on the screen
  bool mute = false;
  std::string benchOut;      // each frame's time, one line a frame
  std::string workOut;       // each drawn frame's passes and their fragments
  int drawFrom = 0;          // only advance the game until this frame
  std::string gallery;       // write pictures of every hero into this folder and stop
  double maxPixelRatio = 0;  // a page: the cap whatever the quality level
  double sceneRatio = 0;     // the scene's cap whatever the quality level
};

class ClientSession {
 public:
  explicit ClientSession(ClientOptions o);
  ~ClientSession();
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  // Checks the options against each other, opens the window and its devices and starts the
  // session. Nothing: run the frames. Else the run is over before its first frame, with this
  // exit code (0 after a gallery) and `error` saying why.
  std::optional<int> Start(std::string& error);
  // One frame; false once the run is over.
  bool Frame();
  // The run's last words: the sound mix, the benchmark's file.
  void Finish();

  int exitCode() const { return exitCode_; }
  int frame() const { return frame_; }
  int framesDrawn() const { return framesDrawn_; }
  SimSession& game() { return *game_; }
  GameWindow& window();
  Renderer& renderer();

 private:
  struct Devices;
  std::string PictureName(int f) const;
  void ApplyQuality(int level);
  void FollowQuality(double dt);
  void HookMatchEvents();
  void PageEvent(const PointerPress& p);
  void PageReport();
  int WriteGallery(std::string& error);
  void WritePicture(int frame);

  ClientOptions o_;
  std::set<int> pictureFrames_;
  std::unique_ptr<Devices> d_;
  std::unique_ptr<SimSession> game_;
  float pixelCap_ = 0;  // the page's pixel ratio cap last asked for
  QualityProbeRule probeRule_;
  // The stored level, or while the first match measures which level this machine draws in time,
  // the level being measured.
  std::optional<QualityChoice> choice_;
  size_t nextPress_ = 0;
  std::vector<double> frameMs_, drawMs_;
  // Where each drawn frame's time went, for finding what makes the slow ones slow: the input
  // and the game's step, sending the scene, the interface, the swap (which waits for the
  // software renderer to finish), and what the renderer did besides drawing.
  struct FrameParts {
    double step, scene, ui, swap;
    int rebuilds, programs, draws;
  };
  std::vector<FrameParts> parts_;
  std::ofstream work_;  // each drawn frame's passes and their fragments (--count-work)
  double cpuAtFirstDraw_ = 0;
  std::chrono::steady_clock::time_point last_;
  int frame_ = 0, framesDrawn_ = 0;
  bool paused_ = false;
  int exitCode_ = 0;

  // What the page's script sees (tests, benchmarks): sent when it changes.
  std::string reportedWidgets_;
  int pointerDowns_ = 0;  // presses handed to the widgets, however they came
  std::chrono::steady_clock::time_point fpsSince_{};
  int fpsFrames_ = 0;
  double simSeconds_ = 0, drawSeconds_ = 0;  // of the frames since fpsSince_
};

// Runs the client's frames until the run is over and returns its exit code. In a page the
// browser's animation frames call them and this returns at once with 0: the client then lives
// as long as the page.
int RunClient(std::unique_ptr<ClientSession> client);

}  // namespace sk
