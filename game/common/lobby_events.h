// What happened on the home screen and with adverts, for whoever listens: the simulator's trace
// and tests. The game only reports; nothing in it depends on a listener being there.
#pragma once

#include <functional>
#include <string>

#include "platform/core/world.h"

namespace sk {

class LobbyEvents : public Service {
 public:
  // An advert the game asked for: `result` is "finished", "skipped", "failed" or "not_ready"
  // (asked for while no video was ready, so nothing was shown).
  std::function<void(const std::string& placement, const std::string& result)> onAdvert;
};

inline LobbyEvents* LobbyEventsOf(World& w) { return w.service<LobbyEvents>(); }

}  // namespace sk
