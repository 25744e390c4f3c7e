#include "game/match/ctf_check_win.h"

#include "game/common/match_events.h"
#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
#include "game/match/ctf_announcer.h"
#include "game/match/arena_ctf_controller.h"
#include "game/match/vali_controller.h"
#include "platform/core/world.h"
#include "platform/physics/physics_scene.h"

namespace sk {

void CTFCheckWin::Deliver(ColliderComponent& other) {
  if (!other.object().CompareTag("Vali")) return;
  ValiController* vali = other.object().Get<ValiController>();
  // A team's own briefcase in its own base is simply at home.
  if (!vali || vali->team == team) return;
  // A briefcase counts when its carrier brings it in; one lying here (its carrier died waiting)
  // counts once somebody of this team picks it up again.
  if (vali->state != ValiController::kCarried) return;
  ArenaCTFController* mode = ArenaCTFController::instan;
  // Never sent home uncounted: while the capture cannot count, the carrier keeps the briefcase.
  if (mode && !mode->CanCount(team)) return;
  Character* carrier = vali->hoilder.get();
  int by = carrier && carrier->registered ? int(carrier->playerID) : -1;
  // Home first, then the count: a capture that ends the match must find both briefcases
  // where the board and the pictures will show them.
  vali->BackToHome();
  if (auto* ev = Events(world()); ev && ev->onBriefcase) ev->onBriefcase(vali->team, vali->state, by, "delivery");
  AnnounceBriefcase(vali->team, vali->state, "delivery");
  if (carrier && carrier->characterController) carrier->characterController->ValiBackHome();
  if (mode) mode->OnCaptureDone(team, by);
}

}  // namespace sk
