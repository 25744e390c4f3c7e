#include "game/camera/camera_controller.h"

namespace sk {

void RegisterCameraComponents(ComponentRegistry& r) { r.Add<CameraController>("CameraController"); }

}  // namespace sk
