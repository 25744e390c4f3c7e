// Draws a world: every visible MeshVisual from a camera, flat-shaded, and the widgets on top.
// Desktop client only; nothing of the game depends on it.
#pragma once

#include <memory>

namespace sk {

class World;
class SceneObject;

class Renderer {
 public:
  Renderer();
  ~Renderer();
  // Needs a current OpenGL 3.3 core context.
  bool Init(std::string* error);
  // Draws the scene seen from `camera` (its position, rotation and field of view) into a
  // viewport of the given size in pixels.
  void DrawScene(World& w, const SceneObject* camera, int width, int height);
  // Draws labels, images and buttons with Dear ImGui (between its NewFrame and Render).
  void DrawWidgets(World& w, int width, int height);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sk
