// The shop of the home screen: the hero choice (one free card per hero), the item shop of the
// hero on show (catalog items tagged with its name or "All", bought with coins or diamonds after
// a confirmation, or a not-enough notice that leads to the rewarded-video offer), and the look of
// the hero on show: the helmet previewed or worn, and dances.
#pragma once

#include <string>
#include <vector>

#include "game/lobby/hero_shop.h"
#include "game/lobby/item_controller.h"
#include "game/profile/profile_screens.h"
#include "platform/core/content.h"
#include "platform/ui/ui.h"

namespace sk {

class ShopManager : public Component, public ShopScreen {
 public:
  static ShopManager* instan;

  std::vector<Ref<HeroShop>> heroShops;  // the hero cards, by hero id
  ObjRef heroPos;
  Ref<Label> txtBuyCoin, txtBuyDiamond;  // txtBuyCoin's parent is the coin-buy group
  Ref<Label> txtNameHeroSelected;
  ObjRef buyPanel;       // the buy buttons, for an item not owned
  ObjRef selectPanel;
  ObjRef confirmPanel;   // the purchase confirmation
  ObjRef notEnoughPanel; // with the rewarded-video offer button
  ObjRef yourCardPanel;
  Ref<Label> txtConfirmTitle;
  Ref<Image> imgConfirmAvt;
  Ref<HeroShop> heroShopShow;  // the hero on show; its id goes into battle
  TemplateRef ConffetiEffect;  // the celebration
  ObjRef coinBtn;
  ObjRef hidePanel;  // covers the screen behind the buy dialogs
  ObjRef classesPanel;
  ObjRef notBuyYetPanel;
  Ref<Image> moreClassAvt;
  ObjRef shopContent;  // parent of the item entries
  std::vector<Ref<ItemController>> itemControllers;
  TemplateRef itemControllerPrefap;
  ObjRef shopPanel;
  // Where the entries go: the template is laid out around the canvas centre (640, 360), and
  // entry i moves to column i % entryColumns, row i / entryColumns of this grid (canvas pixels).
  Vec2 entryFirst{560, 500};
  Vec2 entrySpacing{190, -240};
  int entryColumns = 4;

  static void Describe(Fields<ShopManager>& f) {
    f("heroShops", &ShopManager::heroShops)("heroPos", &ShopManager::heroPos)("txtBuyCoin", &ShopManager::txtBuyCoin)(
        "txtBuyDiamond", &ShopManager::txtBuyDiamond)("txtNameHeroSelected", &ShopManager::txtNameHeroSelected)(
        "buyPanel", &ShopManager::buyPanel)("selectPanel", &ShopManager::selectPanel)(
        "confirmPanel", &ShopManager::confirmPanel)("notEnoughPanel", &ShopManager::notEnoughPanel)(
        "yourCardPanel", &ShopManager::yourCardPanel)("txtConfirmTitle", &ShopManager::txtConfirmTitle)(
        "imgConfirmAvt", &ShopManager::imgConfirmAvt)("ConffetiEffect", &ShopManager::ConffetiEffect)(
        "coinBtn", &ShopManager::coinBtn)("hidePanel", &ShopManager::hidePanel)(
        "classesPanel", &ShopManager::classesPanel)("notBuyYetPanel", &ShopManager::notBuyYetPanel)(
        "moreClassAvt", &ShopManager::moreClassAvt)("shopContent", &ShopManager::shopContent)(
        "itemControllerPrefap", &ShopManager::itemControllerPrefap)("shopPanel", &ShopManager::shopPanel)(
        "entryFirst", &ShopManager::entryFirst)("entrySpacing", &ShopManager::entrySpacing)(
        "entryColumns", &ShopManager::entryColumns);
  }
  void OnCreate() override;
  void OnDestroyed() override;
  static void DescribeMethods(Methods& m);

  // --- buttons ---
  void OpenClassesPanel();
  // Stores the hero on show as the hero last used.
  void _Select();
  void _OpenShop();
  void _CloseShop();
  void BuyWithCoin();
  void BuyWithDiamond();
  void _ConfirmBuy();
  void _CancelConfirm();
  void _CancelNotEnough();
  void _CancelShowYourCards();
  // The celebration; no screen calls it.
  void BuyComplete();

  // Puts a hero on show: its model and stats on the home screen, its shop entries, and (once per
  // home-scene load) the helmet of the player record.
  void Show(HeroShop* heroShop);
  // Rebuilds the entries for the catalog items tagged `hero` or "All", in catalog order.
  void UpdateShopContent(const std::string& hero);
  void CloseClassesPanel();
  void SelectAItem(ItemController* item);
  // The purchase answer: the current item is owned now (for a helmet: worn).
  void BuySuccess() override;
  // What the account's answers show.
  void RefreshHeroOnShow() override;
  void HideBuyPanel() override;
  int HeroCount() const override { return static_cast<int>(heroShops.size()); }
  void ShowHero(int heroID) override;

  // The item entry last selected (null before any).
  ItemController* currentItem() const { return currentItem_.get(); }
  SceneObject* currentHelmet() const { return currentHelmet_.get(); }

 private:
  // Puts helmet `itemId` on the model on show; false when there is no helmet point or model.
  bool WearHelmet(const std::string& itemId);
  // The first buy step, in coins or diamonds: the not-enough notice, or the confirmation.
  void Buy(bool coins);
  std::string ItemPicturePath(const CatalogItem& item) const;

  int32_t confirmCase = -1;  // 0: the pending purchase pays in coins; 1: in diamonds

  Ref<ItemController> currentItem_;
  std::string chosenItemId_;  // the entry marked as chosen, kept when the entries are made anew
  ObjRef currentHelmet_;
  bool instanLastHelmet = false;
};

}  // namespace sk
