// One card of the hero choice: a hero of the shop, free to pick.
#pragma once

#include <string>

#include "platform/core/content.h"
#include "platform/ui/ui.h"

namespace sk {

class HeroShop : public Component {
 public:
  int32_t id = 0;        // hero id; equals the card's place in ShopManager.heroShops
  std::string nameHero;  // catalog items name their heroes in their tags by this name
  std::string level;
  Ref<Label> txtCoin, txtDiamond, txtName;
  ObjRef lockPanel;
  ObjRef sale;
  TemplateRef heroPrefap;  // the showcase model, with the hero's stats component
  Ref<Image> avt;

  static void Describe(Fields<HeroShop>& f) {
    f("id", &HeroShop::id)("nameHero", &HeroShop::nameHero)("level", &HeroShop::level)("txtCoin", &HeroShop::txtCoin)(
        "txtDiamond", &HeroShop::txtDiamond)("txtName", &HeroShop::txtName)("lockPanel", &HeroShop::lockPanel)(
        "sale", &HeroShop::sale)("heroPrefap", &HeroShop::heroPrefap)("avt", &HeroShop::avt);
  }
  static void DescribeMethods(Methods& m);
  // The card's button: helmets belong to heroes, so choosing one takes the helmet off.
  void Select();
};

}  // namespace sk
