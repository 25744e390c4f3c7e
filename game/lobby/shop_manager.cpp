/*
 * Runs the shop around the hero on show: it lists the catalog items that fit the hero, previews
 * the one pressed and takes it through a purchase. Show sets the hero and rebuilds the entries,
 * and SelectAItem makes one of them currentItem_, which the buying steps then work on. Buy checks
 * the balance and asks for confirmation, _ConfirmBuy hands the purchase to GameManagerAll, and
 * BuySuccess marks the entry as bought. The entries are destroyed and remade at each refresh, so
 * the choice is carried across by item id in chosenItemId_.
 */
#include "game/lobby/shop_manager.h"

#include <algorithm>

#include "game/lobby/home_manager.h"
#include "game/profile/game_manager_all.h"
#include "game/profile/player_data.h"
#include "platform/core/log.h"
#include "platform/core/world.h"

namespace sk {

ShopManager* ShopManager::instan = nullptr;

// The newest shop wins: an earlier instance's object is destroyed and both static pointers move to
// this one.
void ShopManager::OnCreate() {
  if (instan && instan != this) world().Destroy(&instan->object());
  instan = this;
  ShopScreen::current = this;
}

void ShopManager::OnDestroyed() {
  // A replaced shop may be torn down after its successor has registered, and must not clear the
  // successor's pointers.
  if (instan != this) return;
  instan = nullptr;
  ShopScreen::current = nullptr;
}

void ShopManager::RefreshHeroOnShow() {
  if (heroShopShow) UpdateShopContent(heroShopShow->nameHero);
}

void ShopManager::HideBuyPanel() {
  if (buyPanel) buyPanel->SetActive(false);
}

void ShopManager::ShowHero(int heroID) { Show(heroShops[static_cast<size_t>(heroID)].get()); }

void ShopManager::DescribeMethods(Methods& m) {
  m("OpenClassesPanel", &ShopManager::OpenClassesPanel)("_Select", &ShopManager::_Select)
      ("_OpenShop", &ShopManager::_OpenShop)("_CloseShop", &ShopManager::_CloseShop)
      ("BuyWithCoin", &ShopManager::BuyWithCoin)("BuyWithDiamond", &ShopManager::BuyWithDiamond)
      ("_ConfirmBuy", &ShopManager::_ConfirmBuy)("_CancelConfirm", &ShopManager::_CancelConfirm)
      ("_CancelNotEnough", &ShopManager::_CancelNotEnough)
      ("_CancelShowYourCards", &ShopManager::_CancelShowYourCards);
}

namespace {

void SetShown(const ObjRef& o, bool on) {
  if (o) o->SetActive(on);
}

// Widgets are placed in canvas pixels, each on its own: moving an entry moves all of them.
void OffsetWidgets(SceneObject& o, Vec2 by) {
  std::vector<Widget*> widgets;
  o.GetAllInChildren<Widget>(widgets, true);
  for (Widget* w : widgets) w->center = w->center + by;
}

}  // namespace

void ShopManager::Show(HeroShop* heroShop) {
  if (!heroShop) return;
  if (coinBtn) coinBtn->SetActive(true);
  if (moreClassAvt && heroShop->avt) moreClassAvt->SetSprite(heroShop->avt->sprite);
  // Set before the calls below: UpdateShopContent does nothing without a hero on show, and the
  // item pictures take their folder from it.
  heroShopShow = heroShop;
  if (HomeManager::instan) HomeManager::instan->Show(heroShop->id);
  UpdateShopContent(heroShop->nameHero);
  // The helmet kept in the player's record is put on once. The flag stays false while WearHelmet
  // finds no place for it, so the next Show tries again.
  if (!instanLastHelmet) {
    GameManagerAll* gm = GameManagerAll::instan;
    if (gm && !gm->user.helmet.empty() && WearHelmet(gm->user.helmet)) instanLastHelmet = true;
  }
  CloseClassesPanel();
}

// Returns false only when the model on show has no helmet point, and then leaves the current
// helmet alone. Otherwise the old helmet goes before the new one is loaded, so a missing template
// leaves the head bare.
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

// Rebuilds the whole list for one hero. The old entries go first, so without a catalog, a template
// or a parent object the shop ends up empty, not stale.
void ShopManager::UpdateShopContent(const std::string& hero) {
  if (!heroShopShow) return;
  for (auto& entry : itemControllers)
    if (entry) world().Destroy(&entry->object());
  itemControllers.clear();
  GameManagerAll* gm = GameManagerAll::instan;
  if (!gm || !gm->allItems || !itemControllerPrefap || !shopContent) return;
  for (const CatalogItem& item : *gm->allItems) {
    // Tags hold hero names, and the tag "All" fits an item to every hero.
    bool forHero = std::find(item.Tags.begin(), item.Tags.end(), hero) != item.Tags.end() ||
                   std::find(item.Tags.begin(), item.Tags.end(), "All") != item.Tags.end();
    if (!forHero) continue;
    SceneObject* o = world().Instantiate(*itemControllerPrefap.tmpl, shopContent.get());
    ItemController* entry = o ? o->Get<ItemController>() : nullptr;
    if (!entry) {
      LogError("ShopManager: the item entry template has no ItemController");
      return;
    }
    int i = static_cast<int>(itemControllers.size());
    // At least one column, since the slot calculation divides by this number.
    int columns = std::max(entryColumns, 1);
    // Entries fill row by row: with 4 columns, entry 5 lands in column 1 (5 % 4) of row 1 (5 / 4),
    // one spacing right of and one below or above the first, by the sign of entrySpacing.y.
    Vec2 slot{entryFirst.x + float(i % columns) * entrySpacing.x, entryFirst.y + float(i / columns) * entrySpacing.y};
    // The shift is the slot less (640, 360), so a widget centred there lands on the slot and the
    // others keep their distance from it: for slot (100, 200), one at (650, 360) moves to (110,
    // 200).
    OffsetWidgets(*o, slot - Vec2{640, 360});
    entry->UpdateItem(item);
    // Replaces the picture UpdateItem has just set with the one drawn for this hero.
    if (entry->avt) entry->avt->SetSprite(world().resources().LoadSprite(ItemPicturePath(item)));
    // A purchase remakes the entries: the chosen one stays chosen.
    bool chosen = !chosenItemId_.empty() && item.ItemId == chosenItemId_;
    entry->MarkSelected(chosen);
    if (chosen && !currentItem_) currentItem_ = entry;
    itemControllers.push_back(entry);
  }
}

void ShopManager::CloseClassesPanel() {
  if (classesPanel) classesPanel->SetActive(false);
}

// Makes the entry the current one and previews it: a helmet is put on the model, a dance is
// played. An owned item hides the buy panel, so choosing it only wears or plays it.
void ShopManager::SelectAItem(ItemController* item) {
  if (!item) return;
  const CatalogItem& c = item->catalogItem;
  chosenItemId_ = c.ItemId;
  for (auto& entry : itemControllers)
    if (entry) entry->MarkSelected(entry.get() == item);
  if (buyPanel) buyPanel->SetActive(!item->bought);
  auto coin = c.Prices.find(std::string(backend::kCoins));
  if (txtBuyCoin) {
    // Without a coin price the label keeps its former text, which is not seen because its group is
    // hidden next.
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
    // The dance number is the part of the id before the first underscore: "3_spin" gives 3. With
    // no underscore the whole id is parsed.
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
  // Must come before SelectAItem, which reads it to hide the buy panel and to enter a helmet in
  // the player's record.
  item->bought = true;
  if (HomeManager::instan) HomeManager::instan->PlayCue(HomeManager::instan->purchaseSound);
  SelectAItem(item);
  // A helmet bought is worn (SelectAItem made it the record's) and kept so at once.
  GameManagerAll* gm = GameManagerAll::instan;
  if (gm && item->catalogItem.ItemClass == "helmet" && gm->user.helmet == item->catalogItem.ItemId) gm->SetHelmetLast();
}

// The item as the hero on show wears or dances it ("Sprites/helmet/Heavy/heavy_iron_cap"); the
// client draws it as it draws the heroes' portraits.
std::string ShopManager::ItemPicturePath(const CatalogItem& item) const {
  std::string hero = heroShopShow ? heroShopShow->nameHero + "/" : "";
  return "Sprites/" + item.ItemClass + "/" + hero + item.ItemId;
}

void ShopManager::OpenClassesPanel() {
  if (!classesPanel) return;
  if (classesPanel->activeSelf()) {
    CloseClassesPanel();
    return;
  }
  classesPanel->SetActive(true);
  for (auto& card : heroShops)
    if (card) SetShown(card->lockPanel, false);
  SetShown(hidePanel, false);
}

void ShopManager::_Select() {
  if (heroShopShow && GameManagerAll::instan) GameManagerAll::instan->SetCharacterLastUse(heroShopShow->id);
  CloseClassesPanel();
}

void ShopManager::_OpenShop() {
  if (shopPanel && shopPanel->activeSelf()) {
    _CloseShop();
    return;
  }
  if (HomeManager::instan) HomeManager::instan->OpenShopMove();
  SetShown(shopPanel, true);
  // Remade at each opening, so the owned markers follow the inventory as it is now.
  if (heroShopShow) UpdateShopContent(heroShopShow->nameHero);
}

void ShopManager::_CloseShop() {
  // A helmet tried on but not owned comes off with the shop.
  if (currentHelmet_ && currentItem_ && !currentItem_->bought) {
    world().Destroy(currentHelmet_.get());
    currentHelmet_ = nullptr;
  }
  if (HomeManager::instan) HomeManager::instan->CLoseSopMove();
  SetShown(shopPanel, false);
  // The buy buttons belong to the shop: they never stay on the home screen without it.
  HideBuyPanel();
}

void ShopManager::BuyWithCoin() { Buy(true); }
void ShopManager::BuyWithDiamond() { Buy(false); }

// Raises hidePanel first and leaves it up under the confirmation or the not-enough notice; the
// handlers that close those panels lower it again.
void ShopManager::Buy(bool coins) {
  ItemController* item = currentItem_.get();
  if (notBuyYetPanel && notBuyYetPanel->activeSelf()) notBuyYetPanel->SetActive(false);
  SetShown(hidePanel, true);
  if (!item) {
    SetShown(hidePanel, false);
    return;
  }
  GameManagerAll* gm = GameManagerAll::instan;
  int64_t balance = gm ? (coins ? gm->user.coin : gm->user.diamond) : 0;
  // Widened to 64 bits so that kNoCoinPrice stays 4294967295 and above the balance; in 32 signed
  // bits it would become -1, which a balance of 0 would cover.
  int64_t price = coins ? item->coin : item->diamond;
  // Whole numbers on both sides: a negative balance never covers a price.
  if (balance < price) {
    SetShown(notEnoughPanel, true);
    return;
  }
  const CatalogItem& c = item->catalogItem;
  if (txtConfirmTitle)
    txtConfirmTitle->SetText("Buy " + c.DisplayName + " with " + std::to_string(price) +
                             (coins ? " coins ?" : " diamonds ?"));
  if (imgConfirmAvt) imgConfirmAvt->SetSprite(world().resources().LoadSprite(ItemPicturePath(c)));
  SetShown(confirmPanel, true);
  // Remembers the currency for _ConfirmBuy: 0 is coins, 1 is diamonds.
  confirmCase = coins ? 0 : 1;
}

// Only asks for the purchase, with the id and price of the item current at this moment. The entry
// is not marked as bought here; BuySuccess does that.
void ShopManager::_ConfirmBuy() {
  SetShown(confirmPanel, false);
  SetShown(hidePanel, false);
  ItemController* item = currentItem_.get();
  GameManagerAll* gm = GameManagerAll::instan;
  if (!item || !gm) return;
  if (confirmCase == 0)
    gm->PurchaseItemToUser(item->catalogItem.ItemId, static_cast<int>(item->coin), std::string(backend::kCoins));
  else if (confirmCase == 1)
    gm->PurchaseItemToUser(item->catalogItem.ItemId, static_cast<int>(item->diamond),
                           std::string(backend::kDiamonds));
}

void ShopManager::_CancelConfirm() {
  SetShown(confirmPanel, false);
  SetShown(hidePanel, false);
}

void ShopManager::_CancelNotEnough() {
  SetShown(notEnoughPanel, false);
  SetShown(hidePanel, false);
}

void ShopManager::_CancelShowYourCards() { SetShown(yourCardPanel, false); }

// Celebrates a hero gained, as opposed to BuySuccess, which deals with items: the card's two price
// labels are overwritten to read "your" and "character", and its lock goes.
void ShopManager::BuyComplete() {
  SetShown(confirmPanel, false);
  if (ConffetiEffect && heroPos) {
    SceneObject* fx = world().Instantiate(*ConffetiEffect.tmpl, heroPos->position() + Vec3{0, 10, 0}, Quat());
    if (fx) world().Destroy(fx, 5);
  }
  if (heroShopShow) {
    HeroShop* card = heroShopShow.get();
    Show(card);
    if (card->txtCoin) card->txtCoin->SetText("your");
    if (card->txtDiamond) card->txtDiamond->SetText("character");
    SetShown(card->lockPanel, false);
  }
  SetShown(hidePanel, false);
}

}  // namespace sk
