// Capture The Flag's announcements: what happened to a briefcase, said on the player's HUD with a
// sound ("Your briefcase was taken!" or "Enemy briefcase taken!", "Dropped", "Returned",
// "Captured!"), for either team's briefcase, in the colour of the team it concerns (a capture in
// the capturing team's). Only told, never deciding anything: the
// briefcase and the bases call it after they have changed state.
#pragma once

#include <string>

namespace sk {

// A briefcase of `team` went to `state` (0 home, 1 carried, 2 dropped) for `why` (pickup, death,
// timeout, delivery).
void AnnounceBriefcase(int team, int state, const std::string& why);

}  // namespace sk
