/*
 * Drives one match from loading to result. OnBegin picks the player's side and hero, starts the
 * countdown and lets the mode controller fill the teams; the countdown leads to StartBattle, which
 * starts a clock that restarts itself about once a second. Time running out, a wipe-out or a
 * mode's own decision all end in BeginEndGame, which acts once. What differs between modes is
 * asked of mode_, while kills, damage and scores live in MatchProperties. The endGame flag is what
 * stops late events from changing the result.
 */
#include "game/match/arena_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/ads/ads_manager.h"
#include "game/camera/camera_controller.h"
#include "game/common/types.h"
#include "game/common/match_events.h"
#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
#include "game/heroes/character_movement.h"
#include "game/match/arena_mode_controller.h"
#include "game/match/gui_controller.h"
#include "game/match/home_conrtoller.h"
#include "game/match/match_properties.h"
#include "game/profile/game_manager_all.h"
#include "platform/animation/animator_component.h"
#include "platform/core/log.h"
#include "platform/physics/physics_scene.h"

namespace sk {

TimeCounter* TimeCounter::instan = nullptr;
ArenaManager* ArenaManager::instan = nullptr;

// --- TimeCounter ---

void TimeCounter::OnCreate() {
  if (instan && instan != this) world().Destroy(instan);  // the older component only
  instan = this;
}

void TimeCounter::OnBegin() {
  epochStart_ = world().clock().UtcNow();
  startedClock_ = true;
}

void TimeCounter::OnDestroyed() {
  if (instan == this) instan = nullptr;
}

// Measured by the clock's UTC time, not by the game time that the capture pause uses. Returns 0
// until OnBegin has taken the starting point.
float TimeCounter::GetTime() const {
  if (!startedClock_) return 0;
  return static_cast<float>(world().clock().UtcNow() - epochStart_);
}

// --- SetPhysicsLayersMatrix ---

void SetPhysicsLayersMatrix::OnCreate() {
  auto* ps = world().service<PhysicsScene>();
  if (!ps) return;
  ps->IgnoreLayerCollision(2, 2, true);
  for (auto& p : alsoIgnored) {
    // A bad pair is reported and skipped, and the pairs after it still apply.
    if (p[0] < 0 || p[0] > 31 || p[1] < 0 || p[1] > 31) {
      LogError(object().name() + ": layer pair " + std::to_string(p[0]) + "-" + std::to_string(p[1]) +
               " is not within 0 to 31");
      continue;
    }
    ps->IgnoreLayerCollision(p[0], p[1], true);
  }
}

// --- ArenaManager ---

void ArenaManager::Describe(Fields<ArenaManager>& f) {
  f("camera", &ArenaManager::camera)("gUIController", &ArenaManager::gUIController)(
      "cameraController", &ArenaManager::cameraController)("tranformTeams", &ArenaManager::tranformTeams)(
      "playerTeam", &ArenaManager::playerTeam)("playerHero", &ArenaManager::playerHero)(
      "timeAnimator", &ArenaManager::timeAnimator)("audioSource", &ArenaManager::audioSource)(
      "audioClips", &ArenaManager::audioClips)("victory", &ArenaManager::victory)("lose", &ArenaManager::lose)(
      "heroes", &ArenaManager::heroes)("homeConrtollers", &ArenaManager::homeConrtollers)(
      "maxTimeRespawn", &ArenaManager::maxTimeRespawn)("timeWaitBattle", &ArenaManager::timeWaitBattle)(
      "audioListener", &ArenaManager::audioListener)(
      "camFPS", &ArenaManager::camFPS)("camOverview", &ArenaManager::camOverview);
}

void ArenaManager::OnCreate() {
  if (instan && instan != this) world().Destroy(&instan->object());
  instan = this;
  MatchRules::current = this;
  world().targetFrameRate = 60;
  if (GameManagerAll::instan) botDifficulty = GameManagerAll::instan->BotDifficulty();
}

const char* ArenaManager::DifficultyName(int level) {
  static const char* const kNames[] = {"Easy", "Normal", "Hard"};
  return level >= 0 && level <= 2 ? kNames[level] : "Normal";
}

void ArenaManager::OnDestroyed() {
  // Both pointers belong to the newest manager; one that was replaced leaves them alone.
  if (instan != this) return;
  instan = nullptr;
  MatchRules::current = nullptr;
}

FighterHud* ArenaManager::Hud() const { return gUIController.get(); }

// Ids follow the order of enlisting, and AddKilled later finds a fighter's five by dividing the id
// by 5, so this order decides whose wipe-out a death counts towards. The fighter's team must be
// set before the call, because it selects the pictures shown. Without MatchProperties no id is
// given out and the result is false.
bool ArenaManager::Enlist(Character& fighter) {
  MatchProperties* stats = MatchProperties::instance;
  if (!stats) return false;
  fighter.playerID = nextID;
  stats->characters.push_back(&fighter);
  nextID = uint16_t(nextID + 1);
  int t = fighter.team == 1 ? 1 : 0;
  SetAvatarInGUI(fighter.playerID, fighter.heroAvatar[size_t(t)], fighter.ultimateIcon[size_t(t)]);
  return true;
}

void ArenaManager::DescribeMethods(Methods& m) {
  m("_GoHome", &ArenaManager::_GoHome)("_OKTutorial", &ArenaManager::_OKTutorial);
}

// A missing audio source or an index past the list plays nothing, so an arena may have fewer clips
// than the cues ask for.
void ArenaManager::PlayClip(size_t i) {
  if (audioSource && i < audioClips.size()) audioSource->PlayOneShot(audioClips[i]);
}

// Adds every problem it finds instead of stopping at the first. The components are counted one by
// one because a second mode controller or statistics object is as wrong as none; the casts also
// match derived classes, as the mode controllers are.
void ArenaManager::CheckWiring(std::vector<std::string>& problems) const {
  int modes = 0, stats = 0;
  for (auto& o : world().objects())
    for (auto& c : o->components()) {
      if (dynamic_cast<const ArenaModeController*>(c.get())) ++modes;
      if (dynamic_cast<const MatchProperties*>(c.get())) ++stats;
    }
  if (modes != 1)
    problems.push_back("the arena needs exactly one mode controller in its scene, and it has " + std::to_string(modes));
  if (stats != 1)
    problems.push_back("the arena needs exactly one MatchProperties in its scene, and it has " + std::to_string(stats));
  if (!gUIController) problems.push_back("the arena has no gUIController (its HUD)");
  if (heroes.empty()) problems.push_back("the arena has no heroes");
  if (tranformTeams.size() != 2 || !tranformTeams[0] || !tranformTeams[1])
    problems.push_back("the arena needs tranformTeams, the spawns of both teams");
}

void ArenaManager::OnBegin() {
  GameManagerAll* gm = GameManagerAll::instan;
  // A test arena keeps the team and hero set in its scene. With no profile at all, the team is
  // still drawn but the hero stays as set.
  if (!gm || !gm->testArena) {
    playerTeam = world().random().Range(0, 2);
    if (gm) playerHero = gm->user.character_use;
  }
  // A loaded arena has its one mode (CheckWiring); an arena a test builds in code may have
  // none, and then nobody joins and the mode's rules stay silent.
  mode_ = world().FindComponent<ArenaModeController>();
  StartGame();
  StartRoutine(BattleCountdown());
  if (mode_) mode_->SpawnBot();
  ShowFirstMatchHints();
}

void ArenaManager::ShowFirstMatchHints() {
  GameManagerAll* gm = GameManagerAll::instan;
  GUIController* hud = gUIController.get();
  // An account's first match: its counters, raised for this match, add up to one. An arena
  // entered straight (test arena, no account) has nobody to teach.
  if (!gm || gm->testArena || !gm->user.matchs || gm->user.hintsSeen || !hud || !hud->tutorialPanel) return;
  int played = 0;
  // One counter per mode is summed, so a first match in a second mode does not count as the
  // account's first.
  for (int32_t n : *gm->user.matchs) played += n;
  if (played != 1) return;
  std::string goal = mode_ ? mode_->GoalHint() : std::string();
  if (hud->txtTutorialGoal) hud->txtTutorialGoal->SetText(goal);
  hud->tutorialPanel->SetActive(true);
  // Stored when shown: a player who leaves this match is not taught again.
  gm->SetHintsSeen();
}

// Saves the delay set in the scene as the base. MatchClock overwrites maxTimeRespawn at each tick,
// and working from its own last result would make the growth compound.
void ArenaManager::StartGame() { startTimeRespawn = maxTimeRespawn; }

// Creates the player's fighter and connects it to camera, HUD, sound and profile. On a bad hero id
// or a template without a Character it stops early and playerCharacter is not set, which is why
// other methods test it for null.
void ArenaManager::SpawnPlayer() {
  if (playerHero < 0 || playerHero >= int(heroes.size()) || !heroes[size_t(playerHero)]) {
    LogError("arena has no hero template for hero id " + std::to_string(playerHero));
    return;
  }
  // A negative team turns into a huge index here and fails the bound, so it ends at the world
  // origin like a missing spawn.
  SceneObject* spawn = size_t(playerTeam) < tranformTeams.size() ? tranformTeams[size_t(playerTeam)].get() : nullptr;
  Vec3 pos = spawn ? spawn->position() : Vec3{};
  Quat rot = spawn ? spawn->rotation() : Quat{};
  SceneObject* o = world().Instantiate(*heroes[size_t(playerHero)].tmpl, pos, rot);
  if (!o) return;
  Character* ch = o->Get<Character>();
  if (!ch) {
    LogError("hero template " + heroes[size_t(playerHero)].tmpl->path() + " has no Character");
    return;
  }
  playerCharacter = ch;
  if (ch->characterMovement) ch->characterMovement->SetFPSMode();
  if (camFPS && ch->camFPSPos) {
    // Takes the mount's rotation first, then is attached; the zero local position then puts it
    // exactly on the mount.
    camFPS->SetRotation(ch->camFPSPos->rotation());
    camFPS->SetParent(ch->camFPSPos.get(), true);
    camFPS->SetLocalPosition({});
  }
  GUIController* hud = gUIController.get();
  if (hud) hud->SetCharacter(ch);
  GameManagerAll* gm = GameManagerAll::instan;
  if (gm && !gm->user.helmet.empty() && ch->characterController)
    ch->characterController->WearHelmet(gm->user.helmet);
  if (hud && gm && !gm->testArena && gm->user.userItems) {
    for (auto& item : *gm->user.userItems) {
      if (item.ItemClass != "dance") continue;
      // The number stands before the first underscore: "12_wave" gives "12". Without an underscore
      // find returns npos and the whole id is tried.
      std::string head = item.ItemId.substr(0, item.ItemId.find('_'));
      int id = 0;
      try {
        id = std::stoi(head);
      } catch (...) {
        LogWarning("dance item \"" + item.ItemId + "\" has no dance number; skipped");
        continue;
      }
      hud->InstanDanceButton(item.DisplayName, id, item.ItemId);
    }
  }
  int t = playerTeam == 1 ? 1 : 0;
  if (hud) {
    if (hud->ultimateIcon) {
      hud->ultimateIcon->SetSprite(ch->ultimateIcon[size_t(t)]);
      if (auto* p = hud->ultimateIcon->object().parent()) p->SetActive(true);
    }
    if (hud->avtInEndGamePanel) {
      hud->avtInEndGamePanel->SetSprite(ch->heroPic[size_t(t)]);
      hud->avtInEndGamePanel->SetNativeSize();
    }
    if (hud->avt) {
      hud->avt->SetSprite(ch->heroPic[size_t(t)]);
      hud->avt->SetNativeSize();
    }
  }
  ch->gUIController = hud;
  // The team reaches the character only here, after the HUD pictures, so those are chosen by
  // playerTeam.
  ch->SetTeam(playerTeam);
  ch->SetInfor(gm ? gm->user.username : std::string("Vix"));
  if (cameraController) cameraController->targetLook = &ch->object();
  if (audioListener) {
    audioListener->SetParent(&ch->object(), false);
    audioListener->SetLocalPosition({});
  }
  // A rotateSpeed of 0 means no setting, and the hero keeps its own speed.
  if (hud && hud->rotateSpeed != 0 && ch->characterMovement)
    ch->characterMovement->rotationSpeed = hud->rotateSpeed;
  if (!(hud && hud->offMusic)) PlayClip(0);
}

void ArenaManager::SetAvatarInGUI(int playerID, const Sprite* avt, const Sprite* hrClass) {
  GUIController* hud = gUIController.get();
  // The HUD has ten slots; a fighter with a higher id still takes part but gets no picture.
  if (!hud || playerID < 0 || playerID >= 10) return;
  if (auto& img = hud->heroAvatasInMatch[size_t(playerID)]) img->SetSprite(avt);
  if (auto& img = hud->heroClasses[size_t(playerID)]) img->SetSprite(hrClass);
}

// Counts down in whole seconds and cues clips at exactly 10 and 5, so a wait that starts at 8
// plays only the second. With timeWaitBattle at 0 or less the battle starts at once.
Routine ArenaManager::BattleCountdown() {
  while (timeWaitBattle > 0) {
    if (timeWaitBattle == 5)
      PlayClip(2);
    else if (timeWaitBattle == 10)
      PlayClip(1);
    if (gUIController && gUIController->txtTime)
      gUIController->txtTime->SetText("start in " + std::to_string(timeWaitBattle) + "s");
    timeWaitBattle -= 1;
    co_await WaitSeconds(1);
  }
  PlayClip(3);
  StartBattle();
  co_await WaitSeconds(20);
  // Runs 20 seconds into the battle.
  if (!(gUIController && gUIController->offMusic) && audioSource) audioSource->Play();
}

void ArenaManager::StartBattle() {
  startedGame = true;
  // The hints are for the countdown; the battle needs the middle of the screen.
  if (gUIController && gUIController->tutorialPanel) gUIController->tutorialPanel->SetActive(false);
  GameManagerAll* gm = GameManagerAll::instan;
  // The match's length is the profile's for this mode.
  size_t number = mode_ ? size_t(mode_->Number()) : 0;
  // Without a profile, a mode or an entry for the mode the length is 0, and the match ends at the
  // clock's first tick.
  timeOfMatch = gm && mode_ && number < gm->matchTime.size() ? gm->matchTime[number] : 0;
  // Has to be taken before MatchClock starts, which measures the elapsed time from it.
  startTime = TimeCounter::instan ? TimeCounter::instan->GetTime() : 0;
  if (mode_) mode_->StartBattle();
  if (playerCharacter && playerCharacter->characterController)
    playerCharacter->characterController->StartBattle();
  if (homeConrtollers.size() >= 2) {
    if (homeConrtollers[0]) homeConrtollers[0]->Open();
    if (homeConrtollers[1]) homeConrtollers[1]->Open();
  }
  if (playerCharacter && !playerCharacter->hasUltimate && gUIController && gUIController->ultimateIcon) {
    SceneObject* p = gUIController->ultimateIcon->object().parent();
    // Hides the icon's grandparent, the whole group, where SpawnPlayer switched on only the direct
    // parent.
    if (p && p->parent()) p->parent()->SetActive(false);
  }
  StartRoutine(MatchClock());
}

// Turns 125 into "02:05": 125 / 60 is 2, the rest is 5 and gets its own zero. It suits 0 to 599
// seconds, as the first zero is fixed.
std::string ArenaManager::ClockText(int r) {
  int m = r / 60, s = r % 60;
  char text[32];
  std::snprintf(text, sizeof text, "0%d:%s%d", m, s < 10 ? "0" : "", s);
  return text;
}

// One run is one tick: wait a second, update, then start the next run or end the match. The time
// left comes from the clock and not from counting ticks, so late ticks do not add up to a longer
// match.
Routine ArenaManager::MatchClock() {
  if (endGame) co_return;
  co_await WaitSeconds(1);
  // A wipe-out or capture may have ended the match during the wait; going on would play a second
  // result sound and overwrite endReason.
  if (endGame) co_return;
  float now = TimeCounter::instan ? TimeCounter::instan->GetTime() : 0;
  currentTime = now - startTime - world().time().deltaTime;
  // The fraction is dropped from the elapsed time: 62.4 of 300 seconds leaves 300 - 62 = 238,
  // shown as "03:58".
  int R = timeOfMatch - static_cast<int>(currentTime);
  std::string text = ClockText(R);
  // A zero-length match ends at this tick; there is no delay to scale by it.
  if (timeOfMatch > 0 && mode_) maxTimeRespawn = mode_->RespawnDelay(currentTime, timeOfMatch, startTimeRespawn);
  if (R >= 0 && gUIController && gUIController->txtTime) gUIController->txtTime->SetText(text);
  if (R > 0) {
    if (R <= 9 && timeAnimator) timeAnimator->SetTrigger("Action");
    // A tick slightly off the second can show the same number twice, so the flag keeps this clip
    // to one playing.
    if (R == 5 && !playEndgameAudio) {
      PlayClip(2);
      playEndgameAudio = true;
    }
    StartRoutine(MatchClock());
    co_return;
  }
  PlayAudioByScore();
  if (gUIController && gUIController->txtTime) gUIController->txtTime->SetText("00:00");
  // Set before BeginEndGame, which passes it on to the listeners.
  endReason = "timeout";
  BeginEndGame();
  if (!(gUIController && gUIController->offMusic)) PlayClip(0);
}

// The statistics are final once the match has ended: the board and the result read them.
void ArenaManager::AddDamageGaven(int playerID, float damage) {
  if (endGame) return;
  if (MatchProperties::instance) MatchProperties::instance->AddDamage(playerID, damage);
}

void ArenaManager::AddKilled(int playerDeathID, int playerKilledID) {
  MatchProperties* stats = MatchProperties::instance;
  if (!stats || endGame) return;
  // Recorded before the wipe-out test, so that the test runs with this death in the statistics.
  stats->AddKill(playerDeathID, playerKilledID);
  // Only the ten of the match make up the two fives; a fighter beyond them (a practice target)
  // is on neither, and five of those down at once are no team's wipe-out.
  const bool ofTheTen = playerDeathID >= 0 && playerDeathID < 10;
  if (mode_ && mode_->EndsOnWipeout() && !endGame && ofTheTen && stats->CheckDeathAll(playerDeathID / 5)) {
    endReason = "wipeout";
    BeginEndGame();
  }
}

void ArenaManager::GetTeamMate() {
  if (!playerCharacter || !playerCharacter->death) return;
  if (mode_) mode_->GetTeamMate();
}

void ArenaManager::PlayerCharacterTPS() {
  if (camFPS) camFPS->SetActive(false);
  if (camOverview && playerCharacter) {
    // Moved to the fighter's current pose before it is switched on, so it does not show a view
    // from its old place first.
    camOverview->SetPositionAndRotation(playerCharacter->object().position(), playerCharacter->object().rotation());
    camOverview->SetActive(true);
  }
}

void ArenaManager::PlayerCharacterFPS() {
  if (camOverview) camOverview->SetActive(false);
  if (camFPS) camFPS->SetActive(true);
}

void ArenaManager::PlayAudioByScore() {
  MatchProperties* stats = MatchProperties::instance;
  int s0 = stats ? stats->GetTeamScore(0) : 0, s1 = stats ? stats->GetTeamScore(1) : 0;
  // A draw counts as a win for either side: 3 to 3 plays victory. So does a match without
  // statistics, where both scores are 0.
  bool win = (playerTeam == 0 && s0 >= s1) || (playerTeam == 1 && s1 >= s0);
  if (audioSource) audioSource->PlayOneShot(win ? victory : lose);
}

// The order matters. The flag goes up first, so kills, damage and captures arriving during the
// steps below are refused; then the mode stops its bots, the fighters stop, and the HUD writes the
// result. The listeners come last because they are given that result text.
void ArenaManager::BeginEndGame() {
  if (endGame) return;  // a second end (a wipe-out in the clock's last tick) changes nothing
  endGame = true;
  if (mode_) mode_->BeginEndGame();
  if (MatchProperties::instance)
    for (auto& c : MatchProperties::instance->characters)
      if (c && c->characterMovement) c->characterMovement->EndGame();
  if (gUIController) gUIController->ShowResultEndGame();
  if (auto* ev = Events(world()); ev && ev->onEnd)
    ev->onEnd(endReason.empty() ? "capture" : endReason, gUIController && gUIController->txtResult
                                                             ? gUIController->txtResult->text
                                                             : std::string());
}

void ArenaManager::_OKTutorial() {
  world().SetTimeScale(1);
  if (gUIController && gUIController->tutorialPanel) gUIController->tutorialPanel->SetActive(false);
  StartGame();
}

void ArenaManager::_GoHome() {
  if (GameManagerAll::instan) world().Destroy(&GameManagerAll::instan->object());
  if (AdsManager::instan) world().Destroy(&AdsManager::instan->object());
  world().LoadScene(0);
}

}  // namespace sk
