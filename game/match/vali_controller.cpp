#include "game/match/vali_controller.h"

#include "game/common/match_events.h"
#include "game/match/ctf_announcer.h"
#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
#include "game/match/arena_ctf_controller.h"
#include "game/match/arena_manager.h"
#include "game/match/home_ctf_controller.h"
#include "platform/core/world.h"
#include "platform/physics/physics_scene.h"

namespace sk {

void ValiController::Describe(Fields<ValiController>& f) {
  f("team", &ValiController::team)("timeBack", &ValiController::timeBack)("visual", &ValiController::visual)(
      "layerMask", &ValiController::layerMask)("defaultLocalPos", &ValiController::defaultLocalPos);
}

void ValiController::OnBegin() {
  state = kHome;
  if (defaultLocalPos == Vec3{}) defaultLocalPos = object().localPosition();
  homeParent_ = object().parent();
  if (auto* mode = ArenaCTFController::instan) mode->SetValiState(team, kHome);
}

void ValiController::ShowVisual(bool on) {
  if (visual) visual->SetActive(on);
}

void ValiController::Report(int by, const char* why) {
  if (auto* mode = ArenaCTFController::instan) mode->SetValiState(team, state);
  if (auto* ev = Events(world()); ev && ev->onBriefcase) ev->onBriefcase(team, state, by, why);
  AnnounceBriefcase(team, state, why);
}

void ValiController::OnTriggerStay(ColliderComponent& other) {
  if (state == kCarried || !other.object().CompareTag("Player")) return;
  if (Distance(object().position(), other.object().position()) >= kReach) return;
  Character* c = other.object().Get<Character>();
  if (!c || c->team == team || c->death) return;
  CharacterControllerM* ctl = c->characterController.get();
  // A fighter with no weapon controller has nowhere to keep the briefcase.
  if (!ctl) return;
  ctl->PickupValies(this);
  state = kCarried;
  hoilder = c;
  if (groundTimer_) StopRoutine(groundTimer_);
  groundTimer_ = 0;
  Follow();
  ShowVisual(false);
  Report(c->registered ? int(c->playerID) : -1, "pickup");
}

// The briefcase follows its carrier instead of becoming the carrier's child: a child would be
// removed with a fighter that is removed (a body that leaves the match when it dies), and the
// match would lose a briefcase for good. It keeps up before every physics step (for the
// delivery volumes) and after every frame (for whoever draws it).
void ValiController::Follow() {
  if (Character* c = hoilder.get()) object().SetPosition(c->object().position());
}

// A carried briefcase must never stay with a fighter that died, came back or let it go without
// dropping it (a death path that skips the drop, a body removed at death): it falls where the
// carrier was last.
bool ValiController::CheckCarrier() {
  if (state != kCarried) return false;
  // At the end every fighter stands still as if dead; what they carry stays with them.
  if (ArenaManager::instan && ArenaManager::instan->endGame) return true;
  Character* c = hoilder.get();
  CharacterControllerM* ctl = c ? c->characterController.get() : nullptr;
  bool held = c && !c->death && !c->object().destroyed() && ctl && ctl->isHoldVali && ctl->valiHold.get() == this;
  if (held) return true;
  if (ctl && ctl->isHoldVali && ctl->valiHold.get() == this)
    ctl->DropVali();  // the carrier's side too (speed, visual); it calls Drop()
  if (state == kCarried) Drop();
  return false;
}

void ValiController::OnStep() {
  if (CheckCarrier()) Follow();
}

void ValiController::OnLateFrame() {
  if (CheckCarrier()) Follow();
}

void ValiController::DescribeMethods(Methods& m) {
  m("Drop", &ValiController::Drop);
}

void ValiController::Drop() {
  // Only a carried briefcase can fall; a second drop (or one after delivery) changes nothing.
  if (state != kCarried) return;
  state = kDropped;
  Follow();  // where the carrier is now, if it is still there
  Vec3 at = object().position();
  Vec3 land{at.x, kRestHeight, at.z};
  // The ray starts a little above the carrier's feet: from exactly the floor's surface it
  // could miss the floor the carrier stands on and put the briefcase inside a ledge.
  constexpr float kLift = 0.5f;
  if (auto* ps = world().service<PhysicsScene>())
    if (auto hit = ps->Raycast(at + Vec3{0, kLift, 0}, Vec3{0, -1, 0}, kDropRay + kLift, uint32_t(layerMask)))
      land.y = hit->point.y + kRestHeight;
  timeCount = 0;
  ShowVisual(true);
  object().SetPosition(land);
  Report(hoilder && hoilder->registered ? int(hoilder->playerID) : -1, "death");
  // One ground timer at a time: a pick-up and a drop within one frame would otherwise leave
  // the old timer counting on beside the new one.
  if (groundTimer_) StopRoutine(groundTimer_);
  groundTimer_ = StartRoutine(GroundTimer());
}

Routine ValiController::GroundTimer() {
  for (;;) {
    if (timeCount >= timeBack) {
      groundTimer_ = 0;
      BackToHome();
      Report(-1, "timeout");
      co_return;
    }
    if (state != kDropped) {
      groundTimer_ = 0;
      co_return;
    }
    co_await WaitFrame();
    timeCount += world().time().deltaTime;
  }
}

void ValiController::BackToHome() {
  if (groundTimer_) StopRoutine(groundTimer_);
  groundTimer_ = 0;
  state = kHome;
  SceneObject* home = homeParent_.get();
  if (auto* mode = ArenaCTFController::instan; mode && size_t(team) < mode->homes.size() && mode->homes[size_t(team)])
    home = mode->homes[size_t(team)]->object().parent();
  object().SetParent(home, false);
  object().SetLocalPosition(defaultLocalPos);
  object().SetLocalRotation(Quat::Identity());
  ShowVisual(true);
  if (auto* mode = ArenaCTFController::instan) mode->SetValiState(team, state);
}

}  // namespace sk
