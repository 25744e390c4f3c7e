/*
 * Adds the rig, pointer and shake components to the registry by name.
 */
#include "game/camera/camera_controller.h"

namespace sk {

void RegisterCameraComponents(ComponentRegistry& r) {
  r.Add<CameraController>("CameraController");
  r.Add<CursorLockHide>("CursorLockHide");
  r.Add<StressReceiver>("StressReceiver");
}

}  // namespace sk
