// The last screen of a match: the coin award counts up and is credited when collected.
#pragma once

#include "platform/core/content.h"
#include "platform/ui/ui.h"

namespace sk {

class CoinEndGame : public Component {
 public:
  static CoinEndGame* instan;
  Ref<Label> txtCoin;
  ObjRef coinPanel;

  static void Describe(Fields<CoinEndGame>& f) {
    f("txtCoin", &CoinEndGame::txtCoin)("coinPanel", &CoinEndGame::coinPanel);
  }
  void OnCreate() override;
  void OnDestroyed() override;
  static void DescribeMethods(Methods& m);

  void CoinEndGameActive();
  void ShowCoin();
  void _GetCoin();
  float coinRecevie() const { return coinRecevie_; }
  bool collected() const { return collected_; }

 private:
  Routine Delay();
  Routine CountUp();
  float coinRecevie_ = 0;
  bool collected_ = false;
};

}  // namespace sk
