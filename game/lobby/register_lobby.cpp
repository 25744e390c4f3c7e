#include "game/lobby/home_manager.h"
#include "game/lobby/hero_shop.h"
#include "game/lobby/item_controller.h"
#include "game/lobby/shop_manager.h"

namespace sk {

void RegisterLobbyComponents(ComponentRegistry& r) {
  r.Add<HomeManager>("HomeManager");
  r.Add<ShopManager>("ShopManager");
  r.Add<HeroShop>("HeroShop");
  r.Add<ItemController>("ItemController");
}

}  // namespace sk
