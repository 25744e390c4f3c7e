/*
 * Handles a hero card's button: it clears the user's helmet, then asks the shop to show that card.
 */
#include "game/lobby/hero_shop.h"

#include "game/lobby/shop_manager.h"
#include "game/profile/game_manager_all.h"

namespace sk {

void HeroShop::DescribeMethods(Methods& m) {
  m("Select", &HeroShop::Select);
}

void HeroShop::Select() {
  if (GameManagerAll::instan) GameManagerAll::instan->user.helmet = "";
  if (ShopManager::instan) ShopManager::instan->Show(this);
}

}  // namespace sk
