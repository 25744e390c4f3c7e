// The loading bar: fills at an irregular pace and, in the Competitive arena, hands over to the
// arena when it is full.
#pragma once

#include "platform/core/content.h"
#include "platform/ui/ui.h"

namespace sk {

class LoadBarController : public Component {
 public:
  Ref<Image> fill;  // its fill amount (0 to 1) is the bar; its parent object is the bar's screen

  static void Describe(Fields<LoadBarController>& f) { f("fill", &LoadBarController::fill); }

  void OnBegin() override;

 private:
  Routine RunFill();
};

// Closes its own object a while after the scene starts: the loading screen of an arena whose bar
// does not hand over by itself (every arena but the Competitive one).
class LoadingScreenTimeout : public Component {
 public:
  float seconds = 2.5f;  // of game time

  static void Describe(Fields<LoadingScreenTimeout>& f) { f("seconds", &LoadingScreenTimeout::seconds); }

  void OnBegin() override { StartRoutine(Close()); }

 private:
  Routine Close();
};

// The holder of one hero card of a card list; it has no behaviour.
class CardsManager : public Component {
 public:
  Ref<Label> txtAmountCards;
  Ref<Image> heroAvt;
  ObjRef heroShop;  // the hero card

  static void Describe(Fields<CardsManager>& f) {
    f("txtAmountCards", &CardsManager::txtAmountCards)("heroAvt", &CardsManager::heroAvt)(
        "heroShop", &CardsManager::heroShop);
  }
  // A card's button names this; the card itself does nothing when pressed.
  static void DescribeMethods(Methods& m) { m("_SwitchToThisCatd", &CardsManager::_SwitchToThisCatd); }
  void _SwitchToThisCatd() {}
};

}  // namespace sk
