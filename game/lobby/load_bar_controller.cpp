#include "game/lobby/load_bar_controller.h"

#include "game/match/arena_manager.h"
#include "platform/core/world.h"

namespace sk {

void LoadBarController::OnBegin() {
  if (fill) fill->fillAmount = world().random().Range(0.0f, 0.3f);
  StartRoutine(RunFill());
}

Routine LoadBarController::RunFill() {
  for (;;) {
    if (!fill) co_return;
    // A new divisor of 1 to 4 every frame: about half the bar a second, never at an even pace.
    int k = world().random().Range(1, 5);
    fill->fillAmount += world().time().deltaTime / float(k);
    if (fill->fillAmount > 0.98f) {
      // Only the Competitive arena hands over here; elsewhere the scene clears the bar.
      if (world().sceneIndex() == 1) {
        if (SceneObject* screen = fill->object().parent()) screen->SetActive(false);
        if (ArenaManager::instan) ArenaManager::instan->StartGame();
      }
      co_return;
    }
    co_await WaitFrame();
  }
}

Routine LoadingScreenTimeout::Close() {
  co_await WaitSeconds(seconds);
  object().SetActive(false);
}

}  // namespace sk
