#include "game/camera/camera_controller.h"

namespace sk {

void CameraController::OnLateFrame() {
  if (targetLook) object().SetPosition(targetLook->position());
}

}  // namespace sk
