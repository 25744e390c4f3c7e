// What an object looks like, as far as the game decides it: a mesh shape with its material
// names and a colour. The client draws it; the top-down pictures read it.
#pragma once

#include <string>
#include <vector>

#include "platform/core/content.h"

namespace sk {

class MeshVisual : public Component {
 public:
  std::string shape = "box";  // box, capsule, sphere, cylinder or a mesh path
  Vec3 size = Vec3::One();    // metres
  Color color;
  std::vector<std::string> materials;
  bool visible = true;
  static void Describe(Fields<MeshVisual>& f) {
    f("shape", &MeshVisual::shape)("size", &MeshVisual::size)("color", &MeshVisual::color)(
        "materials", &MeshVisual::materials)("visible", &MeshVisual::visible);
  }
  // In the world's render scene while active and enabled, where there is one (render_scene.h).
  void OnEnabled() override;
  void OnDisabled() override;
  void OnDestroyed() override;
};

// A camera: the battle's main camera, the first-person camera and the overview camera.
class CameraView : public Component {
 public:
  float fieldOfView = 60;  // degrees, vertical
  static void Describe(Fields<CameraView>& f) { f("fieldOfView", &CameraView::fieldOfView); }
};

}  // namespace sk
