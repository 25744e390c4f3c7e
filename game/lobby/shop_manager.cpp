#include "game/lobby/shop_manager.h"

#include <algorithm>

#include "game/lobby/home_manager.h"
#include "game/profile/game_manager_all.h"
#include "game/profile/player_data.h"
#include "platform/core/log.h"
#include "platform/core/world.h"

namespace sk {

ShopManager* ShopManager::instan = nullptr;

void ShopManager::OnCreate() {
  if (instan && instan != this) world().Destroy(&instan->object());
  instan = this;
}

void ShopManager::OnDestroyed() {
  if (instan == this) instan = nullptr;
}

void ShopManager::Show(HeroShop* heroShop) {
  if (!heroShop) return;
  if (coinBtn) coinBtn->SetActive(true);
  if (moreClassAvt && heroShop->avt) moreClassAvt->SetSprite(heroShop->avt->sprite);
  heroShopShow = heroShop;
  if (HomeManager::instan) HomeManager::instan->Show(heroShop->id);
  UpdateShopContent(heroShop->nameHero);
  if (!instanLastHelmet) {
    GameManagerAll* gm = GameManagerAll::instan;
    if (gm && !gm->user.helmet.empty() && WearHelmet(gm->user.helmet)) instanLastHelmet = true;
  }
  CloseClassesPanel();
}

bool ShopManager::WearHelmet(const std::string& itemId) {
  HomeManager* home = HomeManager::instan;
  CharacterStat* stat = home ? home->characterStatShow.get() : nullptr;
  if (!stat || !stat->helmetPos) return false;
  if (currentHelmet_) world().Destroy(currentHelmet_.get());
  currentHelmet_ = nullptr;
  std::string error;
  const Template* helmet = world().resources().LoadTemplate("Items/Helmets/" + itemId, &error);
  if (!helmet) {
    LogWarning("helmet \"" + itemId + "\" not shown: " + error);
    return true;  // the helmet point was there; only the model is missing
  }
  SceneObject* made = world().Instantiate(*helmet, stat->helmetPos.get());
  if (made) {
    made->SetLocalPosition({});
    made->SetLocalRotation(Quat());
  }
  currentHelmet_ = made;
  return true;
}

void ShopManager::UpdateShopContent(const std::string& hero) {
  if (!heroShopShow) return;
  for (auto& entry : itemControllers)
    if (entry) world().Destroy(&entry->object());
  itemControllers.clear();
  GameManagerAll* gm = GameManagerAll::instan;
  if (!gm || !gm->allItems || !itemControllerPrefap || !shopContent) return;
  for (const CatalogItem& item : *gm->allItems) {
    bool forHero = std::find(item.Tags.begin(), item.Tags.end(), hero) != item.Tags.end() ||
                   std::find(item.Tags.begin(), item.Tags.end(), "All") != item.Tags.end();
    if (!forHero) continue;
    SceneObject* o = world().Instantiate(*itemControllerPrefap.tmpl, shopContent.get());
    ItemController* entry = o ? o->Get<ItemController>() : nullptr;
    if (!entry) {
      LogError("ShopManager: the item entry template has no ItemController");
      return;
    }
    entry->UpdateItem(item);
    itemControllers.push_back(entry);
  }
}

void ShopManager::CloseClassesPanel() {
  if (classesPanel) classesPanel->SetActive(false);
}

void ShopManager::SelectAItem(ItemController* item) {
  if (!item) return;
  const CatalogItem& c = item->catalogItem;
  if (buyPanel) buyPanel->SetActive(!item->bought);
  auto coin = c.Prices.find(std::string(backend::kCoins));
  if (txtBuyCoin) {
    if (coin != c.Prices.end()) txtBuyCoin->SetText(std::to_string(coin->second));
    if (SceneObject* group = txtBuyCoin->object().parent()) group->SetActive(coin != c.Prices.end());
  }
  if (txtBuyDiamond) txtBuyDiamond->SetText(std::to_string(item->diamond));
  currentItem_ = item;
  if (c.ItemClass == "helmet") {
    if (!WearHelmet(c.ItemId)) return;
    // Previewing an item not owned takes the worn one off too.
    if (GameManagerAll* gm = GameManagerAll::instan) gm->user.helmet = item->bought ? c.ItemId : "";
  } else if (c.ItemClass == "dance") {
    auto number = player_data::ParseInt(std::string_view(c.ItemId).substr(0, c.ItemId.find('_')));
    if (!number) {
      LogWarning("dance item \"" + c.ItemId + "\" has no dance number");
      return;
    }
    if (HomeManager::instan) HomeManager::instan->Dance(*number);
  }
}

void ShopManager::BuySuccess() {
  ItemController* item = currentItem_.get();
  if (!item) return;
  item->bought = true;
  SelectAItem(item);
}

}  // namespace sk
