// The head marker above a fighter (name, health bar, team colour), and the player's health
// panel, which has the same parts.
#pragma once

#include <array>

#include "platform/core/content.h"
#include "platform/ui/ui.h"

namespace sk {

class UIOnHealthController : public Component {
 public:
  ObjRef character;
  Ref<Label> txtName;
  Ref<Label> txtLevel;
  ObjRef uiLook;
  bool isRobot = false;
  Ref<Image> local;
  const Sprite* mineLocal = nullptr;
  Ref<Image> fillHealth;
  Ref<Image> effectDownHealth;
  Ref<Image> effectUpHealth;
  std::array<Color, 2> fillColor{Color{1, 0.3f, 0.2f, 1}, Color{0.2f, 0.5f, 1, 1}};

  static void Describe(Fields<UIOnHealthController>& f);
  void OnBegin() override;
  void OnLateFrame() override;
  void SetTeam(int team);

 private:
  ObjRef camera_;
  Vec3 temp_;
  // What the marker was last turned from, and to: the same view under the same turn of the
  // marker's parent gives the same turn again.
  bool turned_ = false;
  Vec3 lastView_;
  Quat lastAbove_, lastLocal_;
};

}  // namespace sk
