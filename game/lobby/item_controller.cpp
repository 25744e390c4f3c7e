/*
 * Fills one shop entry from a catalog item and passes a press on it to the shop. UpdateItem first
 * sets the entry up as not owned, with its prices showing, then searches the player's inventory
 * and, on a match by item id, swaps the prices for the owned marker. The shop later reads the
 * coin, diamond and bought values left here when the entry is chosen or paid for.
 */
#include "game/lobby/item_controller.h"

#include "game/lobby/shop_manager.h"
#include "platform/core/world.h"

namespace sk {

void ItemController::DescribeMethods(Methods& m) {
  m("_SelectHere", &ItemController::_SelectHere);
}

void ItemController::UpdateItem(const CatalogItem& item) {
  catalogItem = item;
  auto co = item.Prices.find(std::string(backend::kCoins));
  coin = co != item.Prices.end() ? co->second : kNoCoinPrice;
  if (txtCoin) txtCoin->SetText(co != item.Prices.end() ? std::to_string(coin) : "Not coin");
  if (txtName) txtName->SetText(item.DisplayName);
  auto dm = item.Prices.find(std::string(backend::kDiamonds));
  diamond = dm != item.Prices.end() ? dm->second : 0;
  if (txtDiamond) txtDiamond->SetText(std::to_string(diamond));
  // A price the item does not have is not shown (its group, with its currency's icon, goes).
  if (txtCoin && txtCoin->object().parent()) txtCoin->object().parent()->SetActive(co != item.Prices.end());
  // When the diamond label sits directly under prices, its parent holds the coin price as well, so
  // hiding that parent would take both away.
  if (txtDiamond && txtDiamond->object().parent() && txtDiamond->object().parent() != prices.get())
    txtDiamond->object().parent()->SetActive(dm != item.Prices.end());
  if (prices) prices->SetActive(true);
  if (useIt) useIt->SetActive(false);
  if (avt) avt->SetSprite(world().resources().LoadSprite("Sprites/" + item.ItemClass + "/" + item.ItemId));
  if (sale) sale->SetActive(item.Description && item.Description->find("sale") != std::string::npos);
  // Set before the early return, so an entry filled without an inventory counts as not owned.
  bought = false;
  GameManagerAll* gm = GameManagerAll::instan;
  if (!gm || !gm->user.userItems) return;
  for (const InventoryItem& owned : *gm->user.userItems) {
    if (owned.ItemId != item.ItemId) continue;
    bought = true;
    if (txtCoin && txtCoin->object().parent()) txtCoin->object().parent()->SetActive(false);
    if (prices) prices->SetActive(false);
    if (useIt) useIt->SetActive(true);
    if (lockPanel) lockPanel->SetActive(false);
    break;
  }
}

void ItemController::MarkSelected(bool on) {
  if (selected) selected->SetActive(on);
}

void ItemController::_SelectHere() {
  if (ShopManager::instan) ShopManager::instan->SelectAItem(this);
}

}  // namespace sk
