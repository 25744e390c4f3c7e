/*
 * Turns a card's "Select" message into two steps: the user's helmet is cleared, then the shop
 * shows this card.
 */
#include "game/lobby/hero_shop.h"

#include "game/lobby/shop_manager.h"
#include "game/profile/game_manager_all.h"

namespace sk {

bool HeroShop::OnMessage(const Message& m) {
  if (m.name == "Select") return Select(), true;
  return false;
}

void HeroShop::Select() {
  if (GameManagerAll::instan) GameManagerAll::instan->user.helmet = "";
  if (ShopManager::instan) ShopManager::instan->Show(this);
}

}  // namespace sk
