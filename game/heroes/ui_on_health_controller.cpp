#include "game/heroes/ui_on_health_controller.h"

#include <cstring>

#include "game/heroes/match_rules.h"

namespace sk {

namespace {
template <class T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}
}  // namespace

void UIOnHealthController::Describe(Fields<UIOnHealthController>& f) {
  f("character", &UIOnHealthController::character)("txtName", &UIOnHealthController::txtName)(
      "txtLevel", &UIOnHealthController::txtLevel)("uiLook", &UIOnHealthController::uiLook)(
      "isRobot", &UIOnHealthController::isRobot)("local", &UIOnHealthController::local)(
      "mineLocal", &UIOnHealthController::mineLocal)("fillHealth", &UIOnHealthController::fillHealth)(
      "effectDownHealth", &UIOnHealthController::effectDownHealth)(
      "effectUpHealth", &UIOnHealthController::effectUpHealth)("fillColor", &UIOnHealthController::fillColor);
}

void UIOnHealthController::OnBegin() {
  if (MatchRules* match = MatchRules::current) camera_ = match->ArenaCamera();
  temp_ = {0, object().position().y, 0};
}

void UIOnHealthController::OnLateFrame() {
  if (!uiLook || !camera_) return;
  // Turned to face along the camera's view: the same as looking at a point one view ahead of
  // itself, without working out its own position to take it off again.
  const Vec3 view = camera_->forward();
  if (view.SqrMagnitude() < 1e-12f) return;
  // Setting the same turn again would change no bit of it and only mark the marker's tree as
  // moved: a marker the camera and its fighter have not turned from is left as it is.
  const SceneObject* above = uiLook->parent();
  const Quat aboveTurn = above ? above->rotation() : Quat::Identity();
  if (turned_ && SameBits(view, lastView_) && SameBits(aboveTurn, lastAbove_) &&
      SameBits(uiLook->localRotation(), lastLocal_))
    return;
  uiLook->SetRotation(Quat::LookRotation(view, Vec3::Up()));
  turned_ = true;
  lastView_ = view;
  lastAbove_ = aboveTurn;
  lastLocal_ = uiLook->localRotation();
}

void UIOnHealthController::SetTeam(int team) {
  if (fillHealth) fillHealth->color = fillColor[team == 1 ? 1 : 0];
}

}  // namespace sk
