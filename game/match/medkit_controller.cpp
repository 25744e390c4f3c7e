/*
 * Draws a medkit's size once in OnBegin, shows and spins the matching model, and retires the kit
 * through Pickuped, whether a fighter took it or the draw gave none.
 */
#include "game/match/medkit_controller.h"

#include "platform/core/world.h"
#include "platform/physics/physics_scene.h"

namespace sk {

void MedkitController::Describe(Fields<MedkitController>& f) {
  f("visualObj", &MedkitController::visualObj)("medkit", &MedkitController::medkit);
}

int MedkitController::SizeForDraw(int r) {
  if (r < 30) return 0;  // 30 %: 25 health
  if (r < 50) return 1;  // 20 %: 50 health
  if (r < 60) return 2;  // 10 %: 100 health
  return -1;             // 40 %: gone at once
}

void MedkitController::OnBegin() {
  int size = SizeForDraw(world().random().Range(0, 100));
  if (size < 0)
    Pickuped();
  else
    Init(size);
}

// Sets amount and model together; index 1 gives 50 health. An index outside the table changes
// nothing.
void MedkitController::Init(int index) {
  if (index < 0 || index >= int(healthAmounts.size())) return;
  healthAmount = healthAmounts[size_t(index)];
  if (SceneObject* m = medkit[size_t(index)].get()) {
    m->SetActive(true);
    visualObj = m;
  }
}

void MedkitController::OnFrame() {
  // Scaling by deltaTime keeps the spin at 180 degrees per second at any frame rate.
  if (visualObj) visualObj->Rotate({0, speedRotate * world().time().deltaTime, 0});
}

void MedkitController::Pickuped() {
  if (taken_) return;
  taken_ = true;
  healthAmount = 0;
  std::vector<ColliderComponent*> colliders;
  object().GetAll(colliders);
  for (auto* c : colliders) c->SetEnabled(false);
  world().Destroy(&object());
}

}  // namespace sk
