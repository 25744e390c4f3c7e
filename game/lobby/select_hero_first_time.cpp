#include "game/lobby/select_hero_first_time.h"

#include "game/lobby/home_manager.h"
#include "game/lobby/shop_manager.h"
#include "game/profile/game_manager_all.h"
#include "game/profile/login_manager.h"

namespace sk {

void SelectHeroFirstTime::OnBegin() {
  for (auto& frame : boderSelect)
    if (frame) frame->SetActive(false);
}

void SelectHeroFirstTime::DescribeMethods(Methods& m) {
  m("_Select", &SelectHeroFirstTime::_Select)("_OK", &SelectHeroFirstTime::_OK);
}

void SelectHeroFirstTime::_Select(int idSelected) {
  // A button wired to a hero the picker has no frame or card for changes nothing.
  if (idSelected < 0 || idSelected >= static_cast<int>(boderSelect.size())) return;
  for (auto& frame : boderSelect)
    if (frame) frame->SetActive(false);
  if (boderSelect[size_t(idSelected)]) boderSelect[size_t(idSelected)]->SetActive(true);
  heroSelect = idSelected;
  HeroShop* card = idSelected < static_cast<int>(heroShops.size()) ? heroShops[size_t(idSelected)].get() : nullptr;
  if (txtName && card) txtName->SetText(card->nameHero);
  // The hero pressed goes on show as its card would put it there, so the player sees what OK
  // will keep; its stats are the model's, in the home screen's own words.
  if (card) card->Select();
  HomeManager* home = HomeManager::instan;
  if (home && home->characterStatShow) {
    if (txtSpeed && home->txtSpeed) txtSpeed->SetText(home->txtSpeed->text);
    if (txtHealth && home->txtHealth) txtHealth->SetText(home->txtHealth->text);
    if (txtDamage && home->txtDamage) txtDamage->SetText(home->txtDamage->text);
  }
  if (txtWeapon) txtWeapon->SetText(idSelected < static_cast<int>(weapons.size()) ? weapons[size_t(idSelected)] : "");
}

void SelectHeroFirstTime::_OK() {
  // The choice is the hero the account plays: stored now, not at the next battle only, so a
  // restart before the first match still finds it.
  if (heroSelect >= 0 && GameManagerAll::instan) {
    ShopManager* shop = ShopManager::instan;
    HeroShop* onShow = shop ? shop->heroShopShow.get() : nullptr;
    if (shop && (!onShow || onShow->id != heroSelect) && heroSelect < static_cast<int>(heroShops.size()) &&
        heroShops[size_t(heroSelect)])
      heroShops[size_t(heroSelect)]->Select();
    GameManagerAll::instan->SetCharacterLastUse(heroSelect);
  }
  if (LoginManager* login = LoginManager::instan) {
    if (login->topPanel) login->topPanel->SetActive(true);
    if (login->bottomPanel) login->bottomPanel->SetActive(true);
  }
  object().SetActive(false);
}

}  // namespace sk
