/*
 * Sets the camera's freeCamera flag for as long as the pointer is held, and turns the camera's
 * object by the horizontal drag in between.
 */
#include "game/match/free_camera_button.h"

#include "game/camera/camera_controller.h"

namespace sk {

void FreeCameraButton::Describe(Fields<FreeCameraButton>& f) {
  f("center", &Widget::center)("size", &Widget::size)("cameraController", &FreeCameraButton::cameraController)(
      "rotationSpeed", &FreeCameraButton::rotationSpeed);
}

void FreeCameraButton::OnPointerDown(const PointerEvent&) {
  if (cameraController) cameraController->freeCamera = true;
}

void FreeCameraButton::OnPointerDrag(const PointerEvent& e) {
  center = e.position;
  // Only x counts: a drag of 10 pixels at 0.3 turns 3 degrees about the y axis.
  if (cameraController) cameraController->object().Rotate({0, e.delta.x * rotationSpeed, 0});
}

void FreeCameraButton::OnPointerUp(const PointerEvent&) {
  if (cameraController) cameraController->freeCamera = false;
  center = defaultPos_;
}

}  // namespace sk
