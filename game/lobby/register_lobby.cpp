/*
 * Ties lobby component types to the names the registry knows them by, each string matching its
 * class name. CardsManager and LoadingScreenTimeout have no header of their own: both are declared
 * in load_bar_controller.h.
 */
#include "game/lobby/home_manager.h"
#include "game/lobby/hero_shop.h"
#include "game/lobby/item_controller.h"
#include "game/lobby/hero_shop_controller.h"
#include "game/lobby/load_bar_controller.h"
#include "game/lobby/select_hero_first_time.h"
#include "game/lobby/shop_manager.h"

namespace sk {

void RegisterLobbyComponents(ComponentRegistry& r) {
  r.Add<HomeManager>("HomeManager");
  r.Add<ShopManager>("ShopManager");
  r.Add<HeroShop>("HeroShop");
  r.Add<ItemController>("ItemController");
  r.Add<SelectHeroFirstTime>("SelectHeroFirstTime");
  r.Add<HeroShopController>("HeroShopController");
  r.Add<LoadBarController>("LoadBarController");
  r.Add<CardsManager>("CardsManager");
  r.Add<LoadingScreenTimeout>("LoadingScreenTimeout");
}

}  // namespace sk
