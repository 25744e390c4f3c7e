// Lets a control take touches only while its object is active in the hierarchy.
#pragma once

#include "platform/ui/ui.h"

namespace sk {

class IgnoreUiRaycastWhenInactive : public Component, public TouchFilter {
 public:
  bool AcceptsTouch(const PointerEvent&) const override { return object().activeInHierarchy(); }
};

}  // namespace sk
