// The shop of the home screen: the hero on show, its item entries built from the catalog, and
// the helmet worn. (The hero-choice panel, buy dialogs and confirmation come with the shop's
// own screens.)
#pragma once

#include <string>
#include <vector>

#include "game/lobby/hero_shop.h"
#include "game/lobby/item_controller.h"
#include "platform/core/content.h"
#include "platform/ui/ui.h"

namespace sk {

class ShopManager : public Component {
 public:
  static ShopManager* instan;

  std::vector<Ref<HeroShop>> heroShops;  // the hero cards, by hero id
  ObjRef heroPos;
  Ref<Label> txtBuyCoin, txtBuyDiamond;  // txtBuyCoin's parent is the coin-buy group
  ObjRef buyPanel;
  ObjRef notEnoughPanel;
  Ref<HeroShop> heroShopShow;  // the hero on show; its id goes into battle
  ObjRef coinBtn;
  ObjRef hidePanel;
  ObjRef classesPanel;
  Ref<Image> moreClassAvt;
  ObjRef shopContent;  // parent of the item entries
  std::vector<Ref<ItemController>> itemControllers;
  TemplateRef itemControllerPrefap;
  ObjRef shopPanel;

  static void Describe(Fields<ShopManager>& f) {
    f("heroShops", &ShopManager::heroShops)("heroPos", &ShopManager::heroPos)("txtBuyCoin", &ShopManager::txtBuyCoin)(
        "txtBuyDiamond", &ShopManager::txtBuyDiamond)("buyPanel", &ShopManager::buyPanel)(
        "notEnoughPanel", &ShopManager::notEnoughPanel)("coinBtn", &ShopManager::coinBtn)(
        "hidePanel", &ShopManager::hidePanel)("classesPanel", &ShopManager::classesPanel)(
        "moreClassAvt", &ShopManager::moreClassAvt)("shopContent", &ShopManager::shopContent)(
        "itemControllerPrefap", &ShopManager::itemControllerPrefap)("shopPanel", &ShopManager::shopPanel);
  }
  void OnCreate() override;
  void OnDestroyed() override;

  // Puts a hero on show: its model and stats on the home screen, its shop entries, and (once per
  // home-scene load) the helmet of the player record.
  void Show(HeroShop* heroShop);
  // Rebuilds the entries for the catalog items tagged `hero` or "All", in catalog order.
  void UpdateShopContent(const std::string& hero);
  void CloseClassesPanel();
  void SelectAItem(ItemController* item);
  // The purchase answer: the current item is owned now (for a helmet: worn).
  void BuySuccess();

  // The item entry last selected (null before any).
  ItemController* currentItem() const { return currentItem_.get(); }
  SceneObject* currentHelmet() const { return currentHelmet_.get(); }

 private:
  // Puts helmet `itemId` on the model on show; false when there is no helmet point or model.
  bool WearHelmet(const std::string& itemId);

  Ref<ItemController> currentItem_;
  ObjRef currentHelmet_;
  bool instanLastHelmet = false;
};

}  // namespace sk
