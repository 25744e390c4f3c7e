/*
 * Passes press and release to the GUIController as fire down and fire up, while a drag steers the
 * aim and moves the widget with the pointer until release puts it back.
 */
#include "game/match/fire_button_controller.h"

#include "game/match/gui_controller.h"
#include "game/match/roate_character_drag.h"

namespace sk {

void FireButtonController::Describe(Fields<FireButtonController>& f) {
  f("center", &Widget::center)("size", &Widget::size)("gUIController", &FireButtonController::gUIController);
}

void FireButtonController::OnPointerDown(const PointerEvent&) {
  if (gUIController) gUIController->ButtonFireDown();
}

void FireButtonController::OnPointerDrag(const PointerEvent& e) {
  center = e.position;
  // Firing is not touched here, so the shot started by the press goes on while aiming.
  if (gUIController && gUIController->roateCharacter) gUIController->roateCharacter->Aim(e);
}

void FireButtonController::OnPointerUp(const PointerEvent&) {
  if (gUIController) gUIController->ButtonFireUp();
  center = defaultPos_;
}

}  // namespace sk
