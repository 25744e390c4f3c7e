#include "game/match/medkit_spot.h"

#include "platform/core/world.h"

namespace sk {

void MedkitSpot::Describe(Fields<MedkitSpot>& f) {
  f("medkitTemplate", &MedkitSpot::medkitTemplate)("respawnSeconds", &MedkitSpot::respawnSeconds);
}

void MedkitSpot::OnBegin() {
  if (medkitTemplate) StartRoutine(Keep());
}

Routine MedkitSpot::Keep() {
  for (;;) {
    if (!current_) current_ = world().Instantiate(*medkitTemplate.tmpl, object().position(), object().rotation());
    // Wait for the kit to go, then the respawn time. A kit that removed itself at its draw
    // counts as gone too, so a spot is empty 40 % of the time between draws.
    while (current_) co_await WaitSeconds(1);
    co_await WaitSeconds(respawnSeconds);
  }
}

}  // namespace sk
