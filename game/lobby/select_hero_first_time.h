// The hero picker a new account sees at its first start, over the home screen: a frame marks
// the hero pressed, which goes on show with its stats and weapon, and OK keeps that hero (stored
// as the hero last used, so it is the one played), brings the home screen's bars back and
// closes the picker.
#pragma once

#include <string>
#include <vector>

#include "game/lobby/hero_shop.h"
#include "platform/core/content.h"
#include "platform/ui/ui.h"

namespace sk {

class SelectHeroFirstTime : public Component {
 public:
  std::vector<ObjRef> boderSelect;      // one highlight frame per hero
  std::vector<Ref<HeroShop>> heroShops;  // the hero cards, by hero id
  Ref<Label> txtName, txtSpeed, txtHealth, txtDamage;
  // What each hero fights with, by hero id (scene texts), shown under its stats.
  std::vector<std::string> weapons;
  Ref<Label> txtWeapon;

  static void Describe(Fields<SelectHeroFirstTime>& f) {
    f("boderSelect", &SelectHeroFirstTime::boderSelect)("heroShops", &SelectHeroFirstTime::heroShops)(
        "txtName", &SelectHeroFirstTime::txtName)("txtSpeed", &SelectHeroFirstTime::txtSpeed)(
        "txtHealth", &SelectHeroFirstTime::txtHealth)("txtDamage", &SelectHeroFirstTime::txtDamage)(
        "weapons", &SelectHeroFirstTime::weapons)("txtWeapon", &SelectHeroFirstTime::txtWeapon);
  }

  void OnBegin() override;
  static void DescribeMethods(Methods& m);

  void _Select(int idSelected);
  void _OK();

  int selected() const { return heroSelect; }

 private:
  int32_t heroSelect = -1;
};

}  // namespace sk
