/*
 * Turns a briefcase's change of state into a text, a colour and a sound for the HUD's hit
 * feedback, and stays silent when there is no arena, HUD or feedback.
 */
#include "game/match/ctf_announcer.h"

#include "game/match/arena_manager.h"
#include "game/match/gui_controller.h"
#include "game/match/hit_feedback.h"

namespace sk {

void AnnounceBriefcase(int team, int state, const std::string& why) {
  ArenaManager* arena = ArenaManager::instan;
  GUIController* hud = arena ? arena->gUIController.get() : nullptr;
  HitFeedback* fb = hud ? hud->hitFeedback.get() : nullptr;
  // A non-null fb implies a non-null arena, which the code below relies on, and the range test
  // guards the index into kTeam.
  if (!fb || team < 0 || team > 1) return;
  static const Color kTeam[2] = {{1, 0.42f, 0.35f, 1}, {0.45f, 0.65f, 1, 1}};
  const bool ours = team == arena->playerTeam;
  if (state == 1) {
    if (ours)
      fb->Announce("Your briefcase was taken!", kTeam[team], fb->takenSound);
    else
      fb->Announce("Enemy briefcase taken!", kTeam[team], fb->briefcaseSound);
  } else if (state == 2) {
    fb->Announce("Dropped", kTeam[team], fb->briefcaseSound);
  } else if (state == 0 && why == "delivery") {
    // The briefcase of `team` was carried into the other team's base: the other team captured.
    fb->Announce("Captured!", kTeam[1 - team], fb->captureSound);
  } else if (state == 0) {
    // Reached for a return home with any reason other than delivery, such as a timeout.
    fb->Announce("Returned", kTeam[team], fb->briefcaseSound);
  }
}

}  // namespace sk
