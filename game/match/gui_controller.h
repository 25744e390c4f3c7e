// The battle HUD: movement input every frame, the HUD's buttons, the battle settings, the
// ultimate cooldown, the dance panel and the end-of-match board.
#pragma once

#include <array>
#include <string>

#include "game/heroes/match_rules.h"
#include "game/match/joystick.h"
#include "game/match/roate_character_drag.h"
#include "platform/core/content.h"
#include "platform/ui/ui.h"

namespace sk {

class Character;
class CameraController;
class CharacterMovement;
class UIOnHealthController;
class HitFeedback;

class GUIController : public Component, public FighterHud {
 public:
  Ref<Character> character;
  bool isMobile = true;
  Ref<Label> txtTime;
  Ref<Joystick> moveJoystick;
  ObjRef endGamePanel;
  ObjRef goHomeButton;
  ObjRef settingPanel;
  ObjRef tutorialPanel;  // the first match's hints: moving, aiming and firing, the mode's goal
  Ref<Label> txtTutorialGoal;  // the hints' line that says what wins this mode
  std::array<Ref<Label>, 10> txtPlayerName, txtKills, txtDamage, txtDeaths;
  std::array<Ref<Image>, 10> heroClasses, heroAvatasInMatch;
  std::string SETTINGKEY = "GraphicSetting";
  std::string DRAGSETTING = "DragSetting";
  std::string MUSIC = "Music";
  Ref<Slider> settingSlider;
  Ref<Slider> dragSlider;
  Ref<Label> txtTimeRespawn;
  Ref<Label> txtKilled;
  Ref<Label> txtTimeUltimate;
  ObjRef hideUltimateButton;
  ObjRef dancePanel;
  ObjRef blockPanel;
  std::array<Ref<Image>, 2> playerResult;
  std::array<Color, 2> plaerResultColor{Color{1, 0.8f, 0.2f, 1}, Color{1, 0.8f, 0.2f, 1}};
  std::array<ObjRef, 10> hideAvatas;
  std::array<Ref<Label>, 10> txtTimeLeftPlayers;
  Ref<Image> ultimateIcon;
  Ref<Image> avtInEndGamePanel;
  Ref<Image> avt;
  std::array<Ref<Label>, 2> txtTeamScore;
  Ref<Label> txtResult;
  Ref<Label> txtHint;
  std::array<int, 2> scores{0, 0};
  ObjRef danceButtons;
  TemplateRef danceButtonPref;
  Ref<RoateCharacterDrag> roateCharacter;
  Ref<UIOnHealthController> m_UIhealth;
  float rotateSpeed = 0.25f;
  Ref<Label> musicStatus;
  std::array<std::string, 2> musicStatusTexts{"OFF", "ON"};
  bool offMusic = false;
  int curr = 1;

  // The board's mark behind the player's own row, each team's captures (Capture The Flag), and
  // the word in the dance panel when no dance is owned.
  Ref<Image> playerRowMark;
  std::array<Ref<Label>, 2> txtCaptures;
  Ref<Label> txtNoDance;
  // Where the dance buttons stand: the first one's centre and the step to the next (canvas px).
  Vec2 danceFirst{250, 590};
  Vec2 danceStep{0, -70};

  static void Describe(Fields<GUIController>& f);
  void OnCreate() override;
  void OnBegin() override;
  void OnFrame() override;
  static void DescribeMethods(Methods& m);

  void SetCharacter(Character* c);
  void Jump();
  void ButtonFireDown();
  void ButtonFireUp();
  void CancelTPS();
  void _Roll();
  void _OpenSetting();
  void _CancelSetting();
  void SwichMusicState();
  void _SetGraphic();
  void HideButtonUltimate(int time) override;
  void InstanDanceButton(const std::string& danceName, int idDance, const std::string& avtPath);
  void _OpenDancePanel();
  void ShowResultEndGame();
  void SetResult();
  void SetBoardText();
  void SetWinByScore();
  // The board in front: settings closed, the player's row marked, the captures shown.
  void MarkBoard();
  void _HideBoard();

  // What the player's fighter sees of the HUD.
  LifeToken* lifeToken() const override { return Component::lifeToken(); }
  Label* KilledLine() const override { return txtKilled.get(); }
  Label* RespawnLine() const override { return txtTimeRespawn.get(); }
  SceneObject* BlockPanel() const override { return blockPanel.get(); }
  UIOnHealthController* HealthPanel() const override { return m_UIhealth.get(); }
  Label* RespawnTimeOf(size_t playerID) const override {
    return playerID < txtTimeLeftPlayers.size() ? txtTimeLeftPlayers[playerID].get() : nullptr;
  }
  SceneObject* AvatarCoverOf(size_t playerID) const override {
    return playerID < hideAvatas.size() ? hideAvatas[playerID].get() : nullptr;
  }
  void HitGiven(bool kill) override;
  void HitTaken(Vec3 from, bool killed) override;
  void Play(Cue cue) override;
  Ref<HitFeedback> hitFeedback;  // the hit markers, the damage edges, health and rounds
  Ref<Label> txtBotLevel;        // on the board: the level the bots played at ("Bots: Easy")

 private:
  Routine UltimateCooldown(int t);
  Routine EndSequence();
  // Writes the mode's hint, drawn at the first fill of the board: the second fill a second
  // later must not swap it for the other one under the player's eyes.
  void ShowHint(const std::array<std::string, 2>& hints);
  int hintDrawn_ = -1;
};

}  // namespace sk
