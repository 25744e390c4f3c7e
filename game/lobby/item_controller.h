// One entry of the item shop: a catalog item for the hero on show.
#pragma once

#include <cstdint>

#include "game/profile/game_manager_all.h"
#include "platform/core/content.h"
#include "platform/ui/ui.h"

namespace sk {

class ItemController : public Component {
 public:
  static constexpr uint32_t kNoCoinPrice = 4294967295u;  // above any balance

  uint32_t coin = kNoCoinPrice;
  uint32_t diamond = 0;
  Ref<Label> txtCoin, txtDiamond, txtName;  // txtCoin's parent is the coin-price group
  Ref<Image> avt;
  ObjRef lockPanel;
  ObjRef useIt;  // the owned marker
  ObjRef sale;
  ObjRef prices;    // both price groups: an owned item shows no price
  ObjRef selected;  // the mark of the entry chosen last
  CatalogItem catalogItem;
  bool bought = false;

  static void Describe(Fields<ItemController>& f) {
    f("txtCoin", &ItemController::txtCoin)("txtDiamond", &ItemController::txtDiamond)(
        "txtName", &ItemController::txtName)("avt", &ItemController::avt)("lockPanel", &ItemController::lockPanel)(
        "useIt", &ItemController::useIt)("sale", &ItemController::sale)("prices", &ItemController::prices)(
        "selected", &ItemController::selected);
  }
  static void DescribeMethods(Methods& m);

  void UpdateItem(const CatalogItem& item);
  void MarkSelected(bool on);
  void _SelectHere();
};

}  // namespace sk
