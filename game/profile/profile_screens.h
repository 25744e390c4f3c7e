// What the account's answers show, and the one setting the sign-in reads from elsewhere. The
// home screen, the shop and the advert object sit above the profile and implement these; each is
// `current` exactly while its manager is `instan`, so an answer that arrives after its screen has
// gone shows nothing.
#pragma once

#include <string>

namespace sk {

// The home screen (HomeManager).
class HomeScreen {
 public:
  static inline HomeScreen* current = nullptr;

  virtual void ShowCompletePanel(const std::string& text, int panelCase) = 0;
  virtual void CancelMatchStart() = 0;
  virtual void ShowPlayerName(const std::string& name) = 0;  // txtName
  virtual void ShowBalances(int coin, int diamond) = 0;      // txtCoin, txtDiamond
  virtual void ShowNoAdvertNotice() = 0;                     // limitAdsPanel
  // The same notice, saying that today's `perDay` rewarded videos have been watched.
  virtual void ShowAdvertLimitNotice(int perDay) = 0;
  virtual void ShowAdvertLog(const std::string& line) = 0;   // txtLog, the diagnostics label

 protected:
  ~HomeScreen() = default;
};

// The hero shop (ShopManager).
class ShopScreen {
 public:
  static inline ShopScreen* current = nullptr;

  // The item list of the hero on show, drawn again from the player's inventory; nothing while
  // no hero is on show.
  virtual void RefreshHeroOnShow() = 0;
  virtual void BuySuccess() = 0;
  virtual void HideBuyPanel() = 0;  // buyPanel
  virtual int HeroCount() const = 0;
  virtual void ShowHero(int heroID) = 0;  // the card of hero heroID, 0 <= heroID < HeroCount()

 protected:
  ~ShopScreen() = default;
};

// The advert object's test switch, which is also the game's (AdsManager.isTestAd).
class TestSwitch {
 public:
  static inline TestSwitch* current = nullptr;

  virtual bool IsTest() const = 0;

 protected:
  ~TestSwitch() = default;
};

}  // namespace sk
