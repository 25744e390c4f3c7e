/*
 * Shows the coin award of a match and credits it on collection. CoinEndGameActive starts the
 * chain: after a one-second delay ShowCoin stores the amount and opens the panel, and CountUp then
 * animates the label. _GetCoin credits the stored amount, whatever the label shows at that moment.
 */
#include "game/match/coin_end_game.h"

#include "game/ads/ads_manager.h"
#include "game/heroes/character.h"
#include "game/match/arena_manager.h"
#include "game/match/gui_controller.h"
#include "game/match/match_properties.h"
#include "game/profile/game_manager_all.h"
#include "platform/backend/backend_client.h"

namespace sk {

CoinEndGame* CoinEndGame::instan = nullptr;

void CoinEndGame::OnCreate() {
  if (instan && instan != this) world().Destroy(&instan->object());
  instan = this;
}

void CoinEndGame::OnDestroyed() {
  // A newer instance may already have taken over when the replaced one is destroyed; without this
  // test the old one would clear the new pointer.
  if (instan == this) instan = nullptr;
}

void CoinEndGame::DescribeMethods(Methods& m) {
  m("_GetCoin", &CoinEndGame::_GetCoin);
}

void CoinEndGame::CoinEndGameActive() {
  // While an interstitial shows the time scale is 0, which holds the delay below until it ends.
  if (GameManagerAll::instan && GameManagerAll::instan->IsShowAds() && AdsManager::instan)
    AdsManager::instan->PlayInterAd();
  StartRoutine(Delay());
}

Routine CoinEndGame::Delay() {
  co_await WaitSeconds(1);
  ShowCoin();
}

void CoinEndGame::ShowCoin() {
  ArenaManager* arena = ArenaManager::instan;
  int id = arena && arena->playerCharacter ? arena->playerCharacter->playerID : 0;
  // Without match statistics the award falls back to kMatchCoinFloor.
  coinRecevie_ = MatchProperties::instance ? MatchProperties::instance->GetPlayerCharacter(id) : float(kMatchCoinFloor);
  if (coinPanel) coinPanel->SetActive(true);
  StartRoutine(CountUp());
}

Routine CoinEndGame::CountUp() {
  int start = 0;
  if (txtCoin) {
    try {
      start = std::stoi(txtCoin->text);
    } catch (...) {
      start = 0;  // the panel's starting text is content; a non-number counts from 0
    }
  }
  int target = static_cast<int>(coinRecevie_);
  // Integer division gives ten to nineteen steps for a difference of 10 or more. A start above the
  // target makes the step 1, but the loop then never runs.
  int step = (target - start) / 10;
  if (step <= 0) step = 1;  // never loop forever on a tiny difference
  int current = start;
  while (current < target) {
    current += step;
    if (txtCoin) txtCoin->SetText(std::to_string(current));
    co_await WaitSeconds(0.1);
  }
  // The last step can overshoot: from 0 to 57 the step is 5, the label reaches 60, and this line
  // sets it to 57.
  if (txtCoin) txtCoin->SetText(std::to_string(target));
}

void CoinEndGame::_GetCoin() {
  if (collected_) return;  // one match credits once
  collected_ = true;
  if (coinPanel) coinPanel->SetActive(false);
  if (ArenaManager::instan && ArenaManager::instan->gUIController && ArenaManager::instan->gUIController->goHomeButton)
    ArenaManager::instan->gUIController->goHomeButton->SetActive(true);
  // In a test arena the panel still closes, but AddCoinForMatch is not called. The cast drops the
  // fraction just as CountUp does, so label and credit agree.
  if (GameManagerAll::instan && !GameManagerAll::instan->testArena)
    GameManagerAll::instan->AddCoinForMatch(static_cast<int>(coinRecevie_));
}

}  // namespace sk
