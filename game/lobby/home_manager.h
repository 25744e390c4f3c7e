// The home screen: the hero on show with its stats, the player's name and balances with their
// counting animations, the graphics-quality panel, the completion panel that confirms rewards and
// purchases, the mode choice and the matchmaking wait, and the rewarded-video offer.
//
// The matchmaking wait is a countdown on screen only: nobody is searched for. When it has run
// its length, the match counter is raised on the backend and the confirmed write loads the arena.
#pragma once

#include <string>
#include <vector>

#include "game/heroes/character.h"
#include "game/profile/profile_screens.h"
#include "platform/animation/animator_component.h"
#include "platform/audio/audio.h"
#include "platform/core/content.h"
#include "platform/ui/ui.h"

namespace sk {

class HomeManager : public Component, public HomeScreen {
 public:
  static HomeManager* instan;

  ObjRef heroPos;          // holder of the showcase model; has one child of its own besides it
  ObjRef openShopHeroPos;  // the local pose heroPos moves to while the shop is open
  Ref<CharacterStat> characterStatShow;
  Ref<Label> txtSpeed, txtHealth, txtDamage;
  Ref<Label> txtName;
  Ref<Label> txtCoin, txtDiamond;
  ObjRef settingPanel;
  ObjRef beginPanel;  // shown from start until the first hero is shown
  ObjRef completePanel;
  ObjRef matchingPanel;
  ObjRef confirmWatchPanel;
  ObjRef limitAdsPanel;  // the no-video notice; the advert object opens it
  ObjRef gameModes;
  Ref<Slider> settingSlider;
  Ref<Label> txtCompleteTitle;
  Ref<Label> txtTimeMatching;
  Ref<Label> txtConfirmWatch;
  Ref<Label> txtGameMode;
  Ref<Label> txtLog;  // diagnostics, shown only under the advert object's test switch
  Ref<Label> txtLimitAds;  // the no-video notice's message: no video now, or today's all watched
  Ref<Image> imgComplete;
  Ref<AudioSourceComponent> audioSource;
  std::vector<const AudioClip*> characterIntros;  // element 0 plays at each hero show
  const AudioClip* rewardSound = nullptr;    // coins or diamonds granted (the completion panel)
  const AudioClip* purchaseSound = nullptr;  // an item bought in the shop
  void PlayCue(const AudioClip* clip);
  float speedMoveHeroPos = 4;    // units per second
  float speedRotateHero = 90;    // degrees per second
  Ref<AnimatorComponent> animatorCharacterShow;
  std::vector<std::string> gameModesName{"Competitive", "Capture The Flag"};
  Ref<Label> txtHeroName;  // which hero is on show
  Ref<Slider> dragSlider;  // the look speed, as the match's settings set it
  static constexpr const char* kDragSettingKey = "DragSetting";

  static void Describe(Fields<HomeManager>& f) {
    f("heroPos", &HomeManager::heroPos)("openShopHeroPos", &HomeManager::openShopHeroPos)(
        "txtSpeed", &HomeManager::txtSpeed)("txtHealth", &HomeManager::txtHealth)(
        "txtDamage", &HomeManager::txtDamage)("txtName", &HomeManager::txtName)("txtCoin", &HomeManager::txtCoin)(
        "txtDiamond", &HomeManager::txtDiamond)("settingPanel", &HomeManager::settingPanel)(
        "beginPanel", &HomeManager::beginPanel)("completePanel", &HomeManager::completePanel)(
        "matchingPanel", &HomeManager::matchingPanel)("confirmWatchPanel", &HomeManager::confirmWatchPanel)(
        "limitAdsPanel", &HomeManager::limitAdsPanel)("gameModes", &HomeManager::gameModes)(
        "settingSlider", &HomeManager::settingSlider)("txtCompleteTitle", &HomeManager::txtCompleteTitle)(
        "txtTimeMatching", &HomeManager::txtTimeMatching)("txtConfirmWatch", &HomeManager::txtConfirmWatch)(
        "txtGameMode", &HomeManager::txtGameMode)("txtLog", &HomeManager::txtLog)("txtLimitAds", &HomeManager::txtLimitAds)(
        "imgComplete", &HomeManager::imgComplete)("audioSource", &HomeManager::audioSource)(
        "characterIntros", &HomeManager::characterIntros)("speedMoveHeroPos", &HomeManager::speedMoveHeroPos)(
        "speedRotateHero", &HomeManager::speedRotateHero)("gameModesName", &HomeManager::gameModesName)(
        "rewardSound", &HomeManager::rewardSound)("purchaseSound", &HomeManager::purchaseSound);
    f("txtHeroName", &HomeManager::txtHeroName)("dragSlider", &HomeManager::dragSlider);
  }

  void OnCreate() override;
  void OnBegin() override;
  void OnDestroyed() override;
  static void DescribeMethods(Methods& m);

  // --- buttons ---
  void _Home();
  void _OpenSetting();
  void _SetGraphic();
  void _CancelSetting();
  void _OkComplete();
  void _SelectMode();
  void _BattleCompetitive();
  void _BattleCaptureTheFlag();
  void _CancelBattle();
  void _GetMoreCoin();
  void _YesWatchAds();
  void _NoWatchAds();
  void _OKLimitAds();

  // --- for the shop, sign-in and the economy ---
  // Puts hero `heroID` (the shop card's id) on show.
  void Show(int heroID);
  void Dance(int danceId);
  void ResetHeroPosShow();
  // `_case`: 0 coins changed, 1 diamonds changed, 3 daily reward (what the OK button counts up).
  void ShowCompletePanel(const std::string& _title, int _case) override;
  void OpenShopMove();
  void CLoseSopMove();
  void SubCoin();
  void SubDiamond();
  // A match start the backend refused: the wait ends as if cancelled, and may start again.
  void CancelMatchStart() override;
  // What the account's answers show.
  void ShowPlayerName(const std::string& name) override;
  void ShowBalances(int coin, int diamond) override;
  void ShowNoAdvertNotice() override;
  void ShowAdvertLimitNotice(int perDay) override;
  void ShowAdvertLog(const std::string& line) override;

  // What the screen is doing, for tests and tools.
  bool loadedMatch() const { return loaded; }
  int timeMatchingSeconds() const { return timeMatching; }
  int maxTimeMatchingSeconds() const { return maxTimeMatching; }
  int chosenGameMode() const { return gameMode; }

  // The key of the quality level in the key-value store.
  static constexpr const char* kGraphicSettingKey = "GraphicSetting";

 private:
  void Battle();
  Routine WaitMatching();
  Routine CoinPlus();
  Routine DiamondPlus();
  Routine CoinSub();
  Routine DiamondSub();
  // One counter animation: the label counts toward the record's balance by a step fixed at the
  // start (the difference divided by `divisor`), `down` for the two count-downs.
  Routine Count(Ref<Label> label, bool coins, bool down, int divisor);
  Routine MoveHeroPosToward(Vec3 targetPos, Quat targetRot);
  void ApplyQuality(int level);

  int32_t caseOkComplete = -1;
  int32_t gameMode = 0;
  int32_t timeMatching = 0;
  int32_t maxTimeMatching = 0;
  bool _cancelBattle = false;
  bool loaded = false;  // the match start was requested; the wait can no longer be cancelled
  bool watched = false;  // cleared at each battle start; nothing reads it
  Vec3 defaultHeroPosPosition;
  Quat defaulHeroPosRorarion;
  std::string noVideoText_;  // the scene's text of the no-video notice
};

}  // namespace sk
