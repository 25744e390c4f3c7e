// One entry of the dance panel.
#pragma once

#include <string>

#include "platform/core/content.h"
#include "platform/ui/ui.h"

namespace sk {

// Ties a label, an image and a dance id together; SetButton receives all three values when
// GUIController::InstanDanceButton clones the button into the panel.
class DanceButton : public Component {
 public:
  Ref<Label> txtNameDance;
  Ref<Image> avtDance;
  int idDance = 0;
  static void Describe(Fields<DanceButton>& f);
  void SetButton(const std::string& nameDance, int id, const std::string& avtPath);
  void _Dance();
  static void DescribeMethods(Methods& m);
  void OnCreate() override;
};

}  // namespace sk
