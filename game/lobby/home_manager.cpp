#include "game/lobby/home_manager.h"

#include <cstdio>

#include "game/lobby/shop_manager.h"
#include "game/profile/game_manager_all.h"
#include "game/profile/login_manager.h"
#include "game/profile/player_data.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/core/world.h"

namespace sk {

HomeManager* HomeManager::instan = nullptr;

namespace {

// Stats read as "5" and "5.5": general format, up to 7 significant digits.
std::string General(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(v));
  return buf;
}

}  // namespace

void HomeManager::OnCreate() {
  if (instan && instan != this) world().Destroy(&instan->object());
  instan = this;
  world().targetFrameRate = 60;
}

void HomeManager::OnDestroyed() {
  if (instan == this) instan = nullptr;
}

void HomeManager::OnBegin() {
  if (beginPanel) beginPanel->SetActive(true);
  if (Prefs* prefs = world().service<Prefs>(); prefs && !prefs->HasKey(kGraphicSettingKey))
    prefs->SetInt(kGraphicSettingKey, 2);
  if (heroPos) {
    defaulHeroPosRorarion = heroPos->localRotation();
    defaultHeroPosPosition = heroPos->localPosition();
  }
}

bool HomeManager::OnMessage(const Message& m) {
  if (m.name == "_OkComplete") return _OkComplete(), true;
  if (m.name == "_CancelBattle") return _CancelBattle(), true;
  return false;
}

void HomeManager::Show(int heroID) {
  ShopManager* shop = ShopManager::instan;
  if (!shop || heroID < 0 || heroID >= static_cast<int>(shop->heroShops.size()) ||
      !shop->heroShops[size_t(heroID)] || !shop->heroShops[size_t(heroID)]->heroPrefap || !heroPos) {
    LogError("HomeManager: hero " + std::to_string(heroID) + " has no card or model to show");
    return;
  }
  if (beginPanel) beginPanel->SetActive(false);
  // The holder's own child plus a model: a hero is on show already.
  if (heroPos->childCount() < 2) {
    if (audioSource) audioSource->Play();
  } else if (characterStatShow) {
    world().Destroy(&characterStatShow->object());
  }
  if (audioSource && !characterIntros.empty()) audioSource->PlayOneShot(characterIntros[0]);
  SceneObject* model = world().Instantiate(*shop->heroShops[size_t(heroID)]->heroPrefap.tmpl, heroPos.get());
  if (!model) {
    LogError("HomeManager: the model of hero " + std::to_string(heroID) + " could not be made");
    return;
  }
  characterStatShow = model->Get<CharacterStat>();
  animatorCharacterShow = model->Get<AnimatorComponent>();
  if (CharacterStat* stat = characterStatShow.get()) {
    if (txtSpeed) txtSpeed->SetText("Speed: " + General(stat->speed));
    if (txtHealth) txtHealth->SetText("Health: " + std::to_string(stat->maxHealth));
    if (txtDamage) txtDamage->SetText("Damage: " + General(stat->damage));
  }
}

void HomeManager::Dance(int danceId) {
  ResetHeroPosShow();
  if (AnimatorComponent* a = animatorCharacterShow.get()) {
    a->applyRootMotion = true;
    a->SetInteger("DanceId", danceId);
    a->SetTrigger("Dance");
  }
}

void HomeManager::ResetHeroPosShow() {
  if (AnimatorComponent* a = animatorCharacterShow.get()) {
    a->applyRootMotion = false;
    a->object().SetLocalPosition({});
    a->object().SetLocalRotation(Quat());
  }
}

void HomeManager::ShowCompletePanel(const std::string& _title, int _case) {
  if (txtCompleteTitle) txtCompleteTitle->SetText(_title);
  caseOkComplete = _case;
  if (completePanel) completePanel->SetActive(true);
}

void HomeManager::_OkComplete() {
  if (caseOkComplete == 0) {
    StartRoutine(CoinPlus());
    // A new player's first coin panel is when the first day's reward is checked again.
    if (LoginManager* login = LoginManager::instan; login && login->fistTime) {
      login->checkDailyReward();
      login->fistTime = false;
    }
  } else if (caseOkComplete == 1 || caseOkComplete == 3) {
    StartRoutine(DiamondPlus());
  }
  if (completePanel) completePanel->SetActive(false);
}

Routine HomeManager::CoinPlus() { return CountUp(txtCoin, true); }
Routine HomeManager::DiamondPlus() { return CountUp(txtDiamond, false); }

Routine HomeManager::CountUp(Ref<Label> label, bool coins) {
  if (!label) co_return;
  auto target = [coins] {
    GameManagerAll* gm = GameManagerAll::instan;
    return gm ? (coins ? gm->user.coin : gm->user.diamond) : 0;
  };
  // The labels only ever hold numbers this screen wrote; anything else counts from 0.
  int64_t shown = player_data::ParseInt(label->text).value_or(0);
  int64_t goal = target();
  int64_t step = (goal - shown) / 20;
  if (step == 0) step = 1;
  for (;;) {
    if (!label) co_return;
    if (shown >= goal) {
      label->SetText(std::to_string(goal));
      co_return;
    }
    shown += step;
    label->SetText(std::to_string(shown));
    co_await WaitSeconds(0.1);
  }
}

void HomeManager::_CancelBattle() {
  if (loaded) return;
  if (matchingPanel) matchingPanel->SetActive(false);
  _cancelBattle = true;
  if (ShopManager* shop = ShopManager::instan; shop && shop->heroShopShow) shop->Show(shop->heroShopShow.get());
}

void HomeManager::CancelMatchStart() {
  loaded = false;
  _CancelBattle();
}

}  // namespace sk
