// A place in the arena where a medkit appears, and appears again a while after it was taken
// (or removed itself at its draw), so that a whole match has kits to fight over.
#pragma once

#include "platform/core/content.h"

namespace sk {

class MedkitSpot : public Component {
 public:
  TemplateRef medkitTemplate;  // the medkit to place
  float respawnSeconds = 20;   // game seconds between a kit going and the next one

  static void Describe(Fields<MedkitSpot>& f);
  void OnBegin() override;
  // The kit lying here now, if any.
  SceneObject* current() const { return current_.get(); }

 private:
  Routine Keep();
  ObjRef current_;
};

}  // namespace sk
