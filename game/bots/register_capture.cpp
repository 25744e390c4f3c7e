// The capture mode's parts: its mode controller, the briefcases, the bases and their deliveries,
// the pointers to the briefcases and the bots' capture brain. They are a library of their own
// (game/CMakeLists.txt), so that a build without them still builds and plays Competitive; it
// sits on the bots' floor, the highest its parts stand on.
#include "game/bots/ai_ctf_controller.h"
#include "game/match/arena_ctf_controller.h"
#include "game/match/briefcase_pointer.h"
#include "game/match/ctf_check_win.h"
#include "game/match/home_ctf_controller.h"
#include "game/match/vali_controller.h"

namespace sk {

void RegisterCaptureComponents(ComponentRegistry& r) {
  r.Add<ArenaCTFController>("ArenaCTFController");
  r.Add<ValiController>("ValiController");
  r.Add<CTFCheckWin>("CTFCheckWin");
  r.Add<HomeCTFController>("HomeCTFController");
  r.Add<BriefcasePointer>("BriefcasePointer");
  r.Add<AICTFController>("AICTFController");
}

}  // namespace sk
