#include "game/heroes/health_controller.h"

#include "game/heroes/character.h"
#include "game/match/ui_on_health_controller.h"
#include "platform/ui/ui.h"

namespace sk {

void HealthController::Describe(Fields<HealthController>& f) { f("HeadUI", &HealthController::HeadUI); }

void HealthController::OnCreate() {
  if (!character) character = Get<Character>();
}

void HealthController::StartRun() {
  if (character) {
    team = character->team;
    if (character->characterStat) maxHealth = character->characterStat->maxHealth;
  }
  currentHealth = maxHealth;
  if (fillHealth) fillHealth->fillAmount = 1;
  if (effectDownHealth) effectDownHealth->fillAmount = 1;
  if (effectUpHealth) effectUpHealth->fillAmount = 0;
}

void HealthController::SetUIOnHealth(UIOnHealthController* ui) {
  if (!ui) return;
  fillHealth = ui->fillHealth;
  effectDownHealth = ui->effectDownHealth;
  effectUpHealth = ui->effectUpHealth;
}

}  // namespace sk
