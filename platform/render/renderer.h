// Draws a world as the player sees it: every visible MeshVisual from a camera (fighters as
// posed low-poly figures, weapons and props as models, the arena textured procedurally), lit
// by a sun with a shadow map, ambient light and fog under a sky; effects (flames, flashes,
// explosions, tracers, the heal beam, the invisible Spy's shimmer) from their materials; then
// the widgets of the UI model (HUD and screens) and the world-space markers above fighters.
// The renderer reads scene objects only: transforms, visuals, animators and widgets.
// Desktop client only; nothing of the game depends on it. Needs a current GL 3.3 core (or
// GL ES 3.0) context for every call after Init.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/content.h"
#include "platform/core/math.h"

namespace sk {

class World;
class SceneObject;

// The graphics quality levels (the player's graphics setting): what each one draws.
struct QualityLevel {
  int shadowSize = 0;       // shadow map texels per side; 0: no shadows
  float resolutionScale = 1;  // the 3D view's pixels per window pixel
  // A page's window pixels per CSS pixel at most: a phone's screen of three device pixels per CSS
  // pixel would otherwise draw nine times the pixels of one.
  float maxPixelRatio = 1.5f;
  // On a screen of more than one window pixel per layout pixel (a CSS pixel, or a window's point
  // on a high-density screen), the 3D view's pixels per layout pixel at most: the view is drawn
  // smaller and stretched, while the interface keeps every window pixel. A screen of one draws
  // at resolutionScale.
  float sceneRatio = 1.5f;
  bool effects = true;      // flames, flashes, tracers, shimmer, floating numbers
  bool fog = true;
  float fineDistance = 9;   // metres: farther fighters and props are drawn with fewer facets
};

// What the last frame showed, for tests and tools that check the picture: the fighters
// drawn in view (with their rectangle on the screen, pixels from the top-left) and the texts
// of the interface.
struct FrameReport {
  struct Figure {
    std::string model;
    int team = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };
  std::vector<Figure> figures;
  std::vector<std::string> texts;
  std::vector<std::string> markers;  // the names shown over fighters
  int drawCalls = 0;
  // Work besides drawing that a frame may have to do (a cause of uneven frames).
  int batchRebuilds = 0;  // the still pieces merged again
  int programsMade = 0;   // shader programs compiled and linked
};

// The fragments one pass made the driver work on in a frame, from GL queries: `shaded`, those
// the fragment shader ran for (a software rasteriser runs it on whole 4 x 4 blocks, so a
// triangle's edge counts the block's pixels it does not cover, and hidden ones count until
// the depth test in the shader drops them); `passed`, those that passed the depth test. -1
// where the driver cannot count it.
struct PassWork {
  std::string pass;
  long long shaded = -1, passed = -1;
};

class Renderer {
 public:
  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Loads content/render/ (figures, materials) and the UI font, compiles the shaders.
  // False with a message when a content file or the GL set-up fails.
  bool Init(const std::string& contentDir, std::string* error);
  void SetQuality(int level);
  // The window's pixels per layout pixel (a page's canvas pixels per CSS pixel, a desktop
  // window's drawable pixels per point): with the level's `sceneRatio`, how small the 3D view
  // is drawn. 1 until told. `sceneRatio` above 0 stands for every level's own (benchmarks).
  void SetPixelRatio(float ratio, float sceneRatio = 0);
  // The 3D view's pixels per window pixel in effect: the level's `resolutionScale`, or less
  // on a denser screen, where the level's `sceneRatio` per layout pixel bounds it.
  float sceneScale() const;
  // Every run draws the same pictures of the same frames: what a frame shows no longer waits
  // on how fast the driver answered the last one (the markers' sight), at the cost of waiting
  // for it. For screenshots and the tests that compare them; a player's frames never wait.
  void SetSteadyPictures(bool steady);
  int quality() const;
  // What a level draws (content/render/world.json); below 0 is 0, above 2 is 2.
  QualityLevel QualityFor(int level) const;

  // The 3D scene seen from `camera` (its position, rotation and CameraView's field of view)
  // into the current framebuffer of `width` x `height` pixels; a sky only when there is none.
  void DrawScene(World& w, const SceneObject* camera, int width, int height);
  // Widgets and world markers with Dear ImGui (between its NewFrame and Render).
  void DrawInterface(World& w, int width, int height);

  // A number or word that rises from a point of the world and fades (damage dealt).
  void AddFloatingText(Vec3 worldPos, const std::string& text, Color color);
  // A line of the kill feed in the top-right corner.
  void AddFeedLine(const std::string& killer, Color killerColor, const std::string& victim, Color victimColor);
  const FrameReport& lastFrame() const;

  // A picture of figures side by side on a lawn under the sky, each in the named pose with
  // its weapon (a model) in its hands: the heroes' gallery for the documentation. Draws into
  // the current framebuffer.
  struct LineupEntry {
    std::string figure, weapon;
    std::string pose;  // a clip of content/render/game.json; none: standing
    int team = 0;
  };
  void DrawLineup(const std::vector<LineupEntry>& entries, int width, int height, double seconds);
  // The heroes' gallery (content/render/figures.json): each hero's figure with its weapon's model.
  const std::vector<std::pair<std::string, std::string>>& gallery() const;
  // Compiles the lit shader for every effect and every pattern of the tables (looks.h), each
  // with and without shadows and back faces: false with the first the driver refuses. The
  // frame compiles only the kinds it meets; tools and tests check them all.
  bool CheckShaders(std::string* error);
  // Counting each pass's fragments (PassWork) for benchmarks: the answers are waited for, so a
  // counted frame is not a timed one. A page cannot count (false); nor a driver without
  // occlusion queries.
  bool CountWork(bool on);
  // Around a pass the caller draws itself (the interface), while counting.
  void BeginCounted(const char* pass);
  void EndCounted();
  // The passes counted since the last call, with their answers (waits for them).
  std::vector<PassWork> TakeWork();
  // CPU time of the last DrawScene, milliseconds.
  double lastFrameCpuMs() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sk
