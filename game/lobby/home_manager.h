// The home screen: the hero on show with its stats, the player's name and balances, and the
// completion panel that confirms rewards and purchases. (Settings, mode choice, the matchmaking
// wait and the rewarded-video offer come with the home screen's own screens.)
#pragma once

#include <string>
#include <vector>

#include "game/heroes/character.h"
#include "platform/animation/animator_component.h"
#include "platform/audio/audio.h"
#include "platform/core/content.h"
#include "platform/ui/ui.h"

namespace sk {

class HomeManager : public Component {
 public:
  static HomeManager* instan;

  ObjRef heroPos;  // holder of the showcase model; has one child of its own besides it
  Ref<CharacterStat> characterStatShow;
  Ref<Label> txtSpeed, txtHealth, txtDamage;
  Ref<Label> txtName;
  Ref<Label> txtCoin, txtDiamond;
  ObjRef beginPanel;  // shown from start until the first hero is shown
  ObjRef completePanel;
  ObjRef matchingPanel;
  Ref<Label> txtCompleteTitle;
  Ref<AudioSourceComponent> audioSource;
  std::vector<const AudioClip*> characterIntros;  // element 0 plays at each hero show
  Ref<AnimatorComponent> animatorCharacterShow;

  static void Describe(Fields<HomeManager>& f) {
    f("heroPos", &HomeManager::heroPos)("txtSpeed", &HomeManager::txtSpeed)("txtHealth", &HomeManager::txtHealth)(
        "txtDamage", &HomeManager::txtDamage)("txtName", &HomeManager::txtName)("txtCoin", &HomeManager::txtCoin)(
        "txtDiamond", &HomeManager::txtDiamond)("beginPanel", &HomeManager::beginPanel)(
        "completePanel", &HomeManager::completePanel)("matchingPanel", &HomeManager::matchingPanel)(
        "txtCompleteTitle", &HomeManager::txtCompleteTitle)("audioSource", &HomeManager::audioSource)(
        "characterIntros", &HomeManager::characterIntros);
  }

  void OnCreate() override;
  void OnBegin() override;
  void OnDestroyed() override;
  bool OnMessage(const Message& m) override;

  // Puts hero `heroID` (the shop card's id) on show.
  void Show(int heroID);
  void Dance(int danceId);
  void ResetHeroPosShow();
  // `_case`: 0 coins changed, 1 diamonds changed, 3 daily reward (what the OK button counts up).
  void ShowCompletePanel(const std::string& _title, int _case);
  void _OkComplete();
  void _CancelBattle();
  // A match start the backend refused: the wait ends as if cancelled, and may start again.
  void CancelMatchStart();

  // The key of the quality level in the key-value store.
  static constexpr const char* kGraphicSettingKey = "GraphicSetting";

 private:
  Routine CoinPlus();
  Routine DiamondPlus();
  Routine CountUp(Ref<Label> label, bool coins);

  int32_t caseOkComplete = -1;
  bool loaded = false;  // the match start was requested; the wait can no longer be cancelled
  bool _cancelBattle = false;
  Vec3 defaultHeroPosPosition;
  Quat defaulHeroPosRorarion;
};

}  // namespace sk
