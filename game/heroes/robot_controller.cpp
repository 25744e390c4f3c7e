#include "game/heroes/robot_controller.h"

#include "platform/animation/animator_component.h"

namespace sk {

void RobotController::OnBegin() {
  CharacterControllerM::OnBegin();
  for (auto& p : shootPoints)
    if (p)
      if (auto* a = p->GetInParent<AnimatorComponent>(); a && &a->object() != &object()) guns_.push_back(a);
}

// The guns' firing animations run while the body aims: nothing else drives them.
void RobotController::OnFrame() {
  AnimatorComponent* body = TPSAnimator();
  if (!body || guns_.empty()) return;
  bool shoot = body->GetBool("Shoot") && !IsDead();
  for (auto& g : guns_)
    if (g) g->SetBool("Shoot", shoot);
}

void RobotController::_Shoot(int gunPoint) {
  if (gunPoint < 0 || gunPoint >= int(shootPoints.size())) return;
  ShootProjectile(shootPoints[size_t(gunPoint)].get(), StatDamage(), nullptr);
  PlayShootSound();
}

// Not a gun hero's clip: the robot fires for as long as the button is held.
void RobotController::Fire() {
  if (Now() < timeNextShot) return;
  timeNextShot = Now() + timeShot;
  ShootProjectile(shotPointFPS.get(), StatDamage(), nullptr);
  PlayShootSound();
}

}  // namespace sk
