/*
 * Links the HUD to one bound fighter. SetCharacter must run before input has any effect; after
 * that OnFrame sends movement each frame and the button handlers forward to the fighter's movement
 * or controller. Settings are loaded into the widgets by _OpenSetting and taken back from them
 * only by _SetGraphic, so closing the panel drops unapplied changes. At the end of the match
 * ShowResultEndGame fills the texts and starts a timed sequence that opens the board and then
 * hands over to CoinEndGame.
 */
#include "game/match/gui_controller.h"

#include <cmath>

#include "game/camera/camera_controller.h"
#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
#include "game/heroes/character_movement.h"
#include "game/match/arena_manager.h"
#include "game/match/arena_mode_controller.h"
#include "game/match/coin_end_game.h"
#include "game/match/dance_button.h"
#include "game/match/hit_feedback.h"
#include "game/match/match_properties.h"
#include "game/heroes/ui_on_health_controller.h"
#include "game/profile/play_settings.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/core/quality_choice.h"
#include "platform/input/input.h"

namespace sk {


void GUIController::Describe(Fields<GUIController>& f) {
  f("isMobile", &GUIController::isMobile)("txtTime", &GUIController::txtTime)(
      "moveJoystick", &GUIController::moveJoystick)("endGamePanel", &GUIController::endGamePanel)(
      "goHomeButton", &GUIController::goHomeButton)("settingPanel", &GUIController::settingPanel)(
      "tutorialPanel", &GUIController::tutorialPanel)("txtTutorialGoal", &GUIController::txtTutorialGoal)(
      "txtPlayerName", &GUIController::txtPlayerName)(
      "txtKills", &GUIController::txtKills)("txtDamage", &GUIController::txtDamage)(
      "txtDeaths", &GUIController::txtDeaths)("heroClasses", &GUIController::heroClasses)(
      "heroAvatasInMatch", &GUIController::heroAvatasInMatch)("settingSlider", &GUIController::settingSlider)(
      "dragSlider", &GUIController::dragSlider)("txtTimeRespawn", &GUIController::txtTimeRespawn)(
      "txtKilled", &GUIController::txtKilled)("txtTimeUltimate", &GUIController::txtTimeUltimate)(
      "hideUltimateButton", &GUIController::hideUltimateButton)("dancePanel", &GUIController::dancePanel)(
      "blockPanel", &GUIController::blockPanel)("playerResult", &GUIController::playerResult)(
      "plaerResultColor", &GUIController::plaerResultColor)("ultimateIcon", &GUIController::ultimateIcon)(
      "avtInEndGamePanel", &GUIController::avtInEndGamePanel)("avt", &GUIController::avt)(
      "txtTeamScore", &GUIController::txtTeamScore)("txtResult", &GUIController::txtResult)(
      "txtHint", &GUIController::txtHint)("danceButtons", &GUIController::danceButtons)(
      "danceButtonPref", &GUIController::danceButtonPref)("roateCharacter", &GUIController::roateCharacter)(
      "m_UIhealth", &GUIController::m_UIhealth)("musicStatus", &GUIController::musicStatus)(
      "hitFeedback", &GUIController::hitFeedback)("txtBotLevel", &GUIController::txtBotLevel);
  f("playerRowMark", &GUIController::playerRowMark)("txtCaptures", &GUIController::txtCaptures)(
      "txtNoDance", &GUIController::txtNoDance)("danceFirst", &GUIController::danceFirst)(
      "danceStep", &GUIController::danceStep);
}

void GUIController::OnCreate() {
  curr = 1;
  Prefs* prefs = world().service<Prefs>();
  if (prefs) {
    // The HasKey tests limit the defaults to a first run, so a choice the player has already
    // stored is not overwritten.
    if (!prefs->HasKey(DRAGSETTING)) prefs->SetFloat(DRAGSETTING, 0.25f);
    if (!prefs->HasKey(MUSIC)) prefs->SetInt(MUSIC, 1);
    // Folding any non-zero value to 1 keeps curr a valid index into the two musicStatusTexts and
    // lets SwichMusicState flip it with 1 - curr.
    curr = prefs->GetInt(MUSIC, 1) == 0 ? 0 : 1;
    rotateSpeed = prefs->GetFloat(DRAGSETTING, 0.25f);
  }
  if (musicStatus) musicStatus->SetText(musicStatusTexts[size_t(curr)]);
  offMusic = curr == 0;
}

void GUIController::OnBegin() {
  for (size_t i = 0; i < heroAvatasInMatch.size(); ++i) {
    Image* slot = heroAvatasInMatch[i].get();
    // The scene layout matters here: a slot's first child must be its cover, and the cover's first
    // child must carry the respawn time label. A slot without children leaves its entries empty,
    // and AvatarCoverOf and RespawnTimeOf then return null.
    if (!slot || slot->object().childCount() == 0) continue;
    SceneObject* cover = slot->object().GetChild(0);
    hideAvatas[i] = cover;
    if (cover->childCount() > 0) txtTimeLeftPlayers[i] = cover->GetChild(0)->Get<Label>();
  }
}

void GUIController::OnFrame() {
  if (!character || !character->characterMovement) return;
  Vec3 input;
  if (isMobile) {
    Vec2 j = moveJoystick ? moveJoystick->Direction() : Vec2{};
    // A deflected stick from the input service wins over the one on screen; at rest it leaves the
    // on-screen direction in place. Stick y becomes world z, so (0, 1) turns into (0, 0, 1).
    if (auto* in = world().service<InputService>(); in && in->joystick.Magnitude() > 0) j = in->joystick;
    input = {j.x, 0, j.y};
  } else {
    auto* in = world().service<InputService>();
    if (in) {
      if (in->GetKeyDown("space")) character->characterMovement->Jump();
      // Normalizing keeps diagonals from being faster: (1, 0, 1) has length 1.41 and becomes about
      // (0.71, 0, 0.71). The touch branch passes the stick's length on unchanged.
      input = Vec3{in->horizontal, 0, in->vertical}.Normalized();
    }
  }
  // Called with a zero vector too, so that letting go of the stick or the keys also reaches the
  // movement code.
  character->characterMovement->Move(input);
}

void GUIController::DescribeMethods(Methods& m) {
  m("Jump", &GUIController::Jump)("ButtonFireDown", &GUIController::ButtonFireDown)
      ("ButtonFireUp", &GUIController::ButtonFireUp)("CancelTPS", &GUIController::CancelTPS)
      ("_Roll", &GUIController::_Roll)("_OpenSetting", &GUIController::_OpenSetting)
      ("_CancelSetting", &GUIController::_CancelSetting)("SwichMusicState", &GUIController::SwichMusicState)
      ("_SetGraphic", &GUIController::_SetGraphic)("_OpenDancePanel", &GUIController::_OpenDancePanel)
      ("_HideBoard", &GUIController::_HideBoard);
}

// The fight reports hits through the FighterHud interface; this and the next two methods hand them
// on, and without a hitFeedback they do nothing.
void GUIController::HitGiven(bool kill) {
  if (hitFeedback) hitFeedback->HitGiven(kill);
}

void GUIController::HitTaken(Vec3 from, bool killed) {
  if (hitFeedback) hitFeedback->HitTaken(from, killed);
}

void GUIController::Play(Cue cue) {
  if (hitFeedback) hitFeedback->Play(cue);
}

void GUIController::SetCharacter(Character* c) {
  // Assigned before the null test, so a null c unbinds the fighter here and in hitFeedback, and
  // the input handlers then do nothing.
  character = c;
  if (hitFeedback) hitFeedback->SetCharacter(c);
  if (!c) return;
  if (roateCharacter) roateCharacter->characterMovement = c->characterMovement;
  // Gives a newly bound fighter the drag speed that OnCreate read from the settings or _SetGraphic
  // last applied.
  if (c->characterMovement) c->characterMovement->rotationSpeed = rotateSpeed;
}

void GUIController::Jump() {
  if (character && character->characterMovement) character->characterMovement->Jump();
}

void GUIController::ButtonFireDown() {
  if (character && character->characterController) character->characterController->UITouchFireDown();
}

void GUIController::ButtonFireUp() {
  if (character && character->characterController) character->characterController->UITouchFireUp();
}

void GUIController::CancelTPS() {
  // Refused while the fighter is dead, a test the fire and roll handlers leave to the controller
  // they call.
  if (character && !character->death && character->characterController) character->characterController->SwitchFPS();
}

void GUIController::_Roll() {
  if (character && character->characterController) character->characterController->Ultimate();
}

void GUIController::_OpenSetting() {
  if (!settingPanel) return;
  // The same button opens and closes the panel; closing this way stores nothing.
  if (settingPanel->activeSelf()) {
    _CancelSetting();
    return;
  }
  settingPanel->SetActive(true);
  Prefs* prefs = world().service<Prefs>();
  if (!prefs) return;
  // Nothing stored yet (an arena entered straight, never through the home screen): the slider
  // shows the level the game draws at, so that Apply keeps it instead of dropping to 0.
  if (settingSlider)
    settingSlider->SetValue(float(prefs->HasKey(SETTINGKEY) ? prefs->GetInt(SETTINGKEY, 0) : world().qualityLevel));
  if (dragSlider) dragSlider->SetValue(prefs->GetFloat(DRAGSETTING, 0.25f));
  // Reading the stored value again discards a music switch that was never applied: with 1 stored,
  // switching to OFF, cancelling and reopening shows ON.
  curr = prefs->GetInt(MUSIC, 1) == 0 ? 0 : 1;
  if (musicStatus) musicStatus->SetText(musicStatusTexts[size_t(curr)]);
  if (auto* more = settingPanel->Get<PlaySettings>()) more->Load();
}

void GUIController::_CancelSetting() {
  if (settingPanel) settingPanel->SetActive(false);
}

void GUIController::SwichMusicState() {
  // Changes only the pending choice and its label. The sound, offMusic and the stored value wait
  // for _SetGraphic.
  curr = 1 - curr;
  if (musicStatus) musicStatus->SetText(musicStatusTexts[size_t(curr)]);
}

void GUIController::_SetGraphic() {
  Prefs* prefs = world().service<Prefs>();
  // Without a slider the current speed is kept, so applying the other settings does not reset it.
  float drag = dragSlider ? dragSlider->value : rotateSpeed;
  if (prefs) {
    prefs->SetInt(SETTINGKEY, settingSlider ? int(settingSlider->value) : 0);
    // The player's own choice: the first match's measuring stops and leaves it alone.
    prefs->SetString(QualityStore::kChosenKey, "player");
    prefs->SetFloat(DRAGSETTING, drag);
  }
  if (settingSlider) world().qualityLevel = int(settingSlider->value);
  rotateSpeed = drag;
  if (character && character->characterMovement) character->characterMovement->rotationSpeed = drag;
  if (prefs) {
    // The quality level is the client's to apply; it reads the same key when it draws.
    prefs->SetInt(MUSIC, curr);
  }
  if (auto* more = settingPanel ? settingPanel->Get<PlaySettings>() : nullptr) more->Store();
  // From here the pending music choice is in force, and the arena's source is started or stopped
  // at once instead of at the next match.
  offMusic = curr == 0;
  if (ArenaManager* arena = ArenaManager::instan; arena && arena->audioSource) {
    if (curr == 1)
      arena->audioSource->Play();
    else
      arena->audioSource->Stop();
  }
  if (settingPanel) settingPanel->SetActive(false);
}

void GUIController::HideButtonUltimate(int time) { StartRoutine(UltimateCooldown(time)); }

// Counts down in whole seconds and lowers t before showing it: a time of 3 reads 2, 1, 0 for one
// second each, and the cover goes after the third. A time of 0 or less skips the loop and hides
// the cover without waiting.
Routine GUIController::UltimateCooldown(int t) {
  if (hideUltimateButton) hideUltimateButton->SetActive(true);
  while (t > 0) {
    t -= 1;
    if (txtTimeUltimate) txtTimeUltimate->SetText(std::to_string(t));
    co_await WaitSeconds(1);
  }
  if (hideUltimateButton) hideUltimateButton->SetActive(false);
}

void GUIController::InstanDanceButton(const std::string& danceName, int idDance, const std::string& avtPath) {
  if (!danceButtonPref || !danceButtons) return;
  // Counted before the clone is added as a child, so the first button gets slot 0 and stands
  // exactly at danceFirst.
  int slot = static_cast<int>(danceButtons->childCount());
  SceneObject* b = world().Instantiate(*danceButtonPref.tmpl, danceButtons.get());
  if (!b) return;
  // The template is laid out round the canvas centre; each button takes the next place.
  std::vector<Widget*> widgets;
  b->GetAllInChildren<Widget>(widgets, true);
  // Subtracting the canvas centre (640, 360) turns a place into an offset. For slot 2 the place is
  // (250, 590 - 140) = (250, 450) and the offset (-390, 90). It is added to each widget found in
  // the clone, which keeps the label and icon in position relative to each other.
  Vec2 by = danceFirst + danceStep * float(slot) - Vec2{640, 360};
  for (Widget* w : widgets) w->center = w->center + by;
  if (auto* db = b->Get<DanceButton>()) db->SetButton(danceName, idDance, avtPath);
}

void GUIController::_OpenDancePanel() {
  if (!dancePanel) return;
  dancePanel->SetActive(!dancePanel->activeSelf());
  // Worked out anew at each toggle, since buttons may have been added since the last one; a
  // missing container counts as having no dances.
  if (txtNoDance) txtNoDance->object().SetActive(!danceButtons || danceButtons->childCount() == 0);
}

void GUIController::ShowResultEndGame() {
  // The texts are filled first, so the result line already holds its verdict when it is switched
  // on.
  SetBoardText();
  if (txtResult) txtResult->object().SetActive(true);
  StartRoutine(EndSequence());
}

// Counted from the call, the board opens after 1 second and the coin step starts after 3, leaving
// the result line alone on view first.
Routine GUIController::EndSequence() {
  co_await WaitSeconds(1);
  SetResult();
  co_await WaitSeconds(2);
  if (CoinEndGame::instan) CoinEndGame::instan->CoinEndGameActive();
}

void GUIController::SetResult() {
  MatchProperties* stats = MatchProperties::instance;
  // The board needs all ten entries and stays closed with fewer; EndSequence still goes on to the
  // coins.
  if (!stats || stats->characters.size() < 10) return;
  if (endGamePanel) endGamePanel->SetActive(true);
  // Filled a second time because kills, damage or scores may have changed during the wait before
  // the board opens.
  SetBoardText();
  if (txtBotLevel && ArenaManager::instan)
    txtBotLevel->SetText(std::string("Bots: ") + ArenaManager::DifficultyName(ArenaManager::instan->botDifficulty));
  // Any team other than 1 counts as 0, which keeps the index within the two-entry arrays.
  int t = ArenaManager::instan && ArenaManager::instan->playerTeam == 1 ? 1 : 0;
  if (playerResult[size_t(t)]) playerResult[size_t(t)]->color = plaerResultColor[size_t(t)];
  MarkBoard();
}

void GUIController::MarkBoard() {
  if (settingPanel) settingPanel->SetActive(false);
  if (dancePanel) dancePanel->SetActive(false);
  MatchProperties* stats = MatchProperties::instance;
  ArenaManager* arena = ArenaManager::instan;
  if (playerRowMark) {
    bool marked = false;
    for (size_t i = 0; stats && arena && i < 10 && i < stats->characters.size(); ++i) {
      // playerCharacter is tested for null first, because an empty roster entry would otherwise
      // equal a missing player and mark a row that is not theirs.
      if (!arena->playerCharacter || stats->characters[i].get() != arena->playerCharacter.get() || !txtPlayerName[i])
        continue;
      // Only y changes, so the mark slides to the player's row and keeps its own horizontal place.
      playerRowMark->center.y = txtPlayerName[i]->center.y;
      marked = true;
    }
    playerRowMark->object().SetActive(marked);
  }
  // A null result means there are no captures to show, and both labels are hidden; a mode that
  // counts them shows even "0 captures".
  const std::array<int, 2>* captures = arena && arena->Mode() ? arena->Mode()->Captures() : nullptr;
  for (size_t t = 0; t < 2; ++t) {
    if (!txtCaptures[t]) continue;
    txtCaptures[t]->object().SetActive(captures != nullptr);
    if (!captures) continue;
    int n = (*captures)[t];
    txtCaptures[t]->SetText(std::to_string(n) + (n == 1 ? " capture" : " captures"));
  }
}

void GUIController::SetBoardText() {
  // Cleared before the stats test, so a call without MatchProperties leaves 0 to 0 and not an
  // earlier result.
  scores = {0, 0};
  MatchProperties* stats = MatchProperties::instance;
  ArenaManager* arena = ArenaManager::instan;
  if (!stats) return;
  for (size_t i = 0; i < 10; ++i) {
    // A roster shorter than ten, or with an empty entry, gives a blank name while that row's
    // numbers are still written.
    Character* c = i < stats->characters.size() ? stats->characters[i].get() : nullptr;
    if (txtPlayerName[i]) txtPlayerName[i]->SetText(c ? c->characterName : "");
    if (txtDamage[i]) txtDamage[i]->SetText(std::to_string(int(stats->damages[i])));
    if (txtKills[i]) txtKills[i]->SetText(std::to_string(stats->kills[i]));
    if (txtDeaths[i]) txtDeaths[i]->SetText(std::to_string(stats->deaths[i]));
  }
  scores[0] = stats->GetTeamScore(0);
  scores[1] = stats->GetTeamScore(1);
  for (size_t t = 0; t < 2; ++t)
    if (txtTeamScore[t]) txtTeamScore[t]->SetText(std::to_string(scores[t]));
  // An arena without a mode (a test's bare board) has no hints and no result to show.
  ArenaModeController* mode = arena ? arena->Mode() : nullptr;
  if (!mode) return;
  ShowHint(mode->RuleHints());
  // A winner decided by the mode outranks the team scores; -1 means undecided. The return below
  // keeps SetWinByScore from overwriting the verdict.
  if (int winner = mode->DecidedWinner(); winner != -1) {
    if (txtResult) txtResult->SetText(winner == arena->playerTeam ? "Victory" : "Defeated");
    return;
  }
  SetWinByScore();
}

void GUIController::ShowHint(const std::array<std::string, 2>& hints) {
  if (!txtHint) return;
  // The index is kept, not the text, and it is never drawn again for this HUD: later calls show
  // the same position of whatever pair they are given.
  if (hintDrawn_ < 0) hintDrawn_ = world().random().Range(0, int(hints.size()));
  txtHint->SetText(hints[size_t(hintDrawn_)]);
}

void GUIController::SetWinByScore() {
  if (!txtResult) return;
  int winner;
  // Both comparisons are strict, so 5 to 5 falls through to the draw. With 7 to 4 the winner is
  // team 0, and a player on team 1 reads "Defeated".
  if (scores[0] > scores[1]) {
    winner = 0;
  } else if (scores[1] > scores[0]) {
    winner = 1;
  } else {
    txtResult->SetText("Match Draw");
    return;
  }
  // Without an arena the player is taken to be on team 0.
  int player = ArenaManager::instan ? ArenaManager::instan->playerTeam : 0;
  txtResult->SetText(winner == player ? "Victory" : "Defeated");
}

void GUIController::_HideBoard() {
  // Once the match has ended the board can no longer be dismissed, so the result stays in view.
  if (ArenaManager::instan && ArenaManager::instan->endGame) return;
  if (endGamePanel) endGamePanel->SetActive(false);
}

}  // namespace sk
