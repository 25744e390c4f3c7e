/*
 * Drives the home screen: the hero on show, the settings, the reward and video panels, the
 * animated balances and the wait for a match. Button methods mostly switch panels, while anything
 * that takes time runs as a routine that checks its objects again after each wait. Matchmaking
 * goes from a mode button through Battle to WaitMatching, which ticks once a second and shares the
 * flags loaded and _cancelBattle with the cancel button. The balance counters only animate labels;
 * the true amounts are read from GameManagerAll.
 */
#include "game/lobby/home_manager.h"

#include "game/profile/play_settings.h"

#include <cstdio>

#include "game/ads/ads_manager.h"
#include "game/common/types.h"
#include "game/lobby/hero_shop_controller.h"
#include "game/lobby/shop_manager.h"
#include "game/profile/game_manager_all.h"
#include "game/profile/login_manager.h"
#include "game/profile/player_data.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/core/quality_choice.h"
#include "platform/core/world.h"

namespace sk {

HomeManager* HomeManager::instan = nullptr;

namespace {

// Stats read as "5" and "5.5": general format, up to 7 significant digits.
std::string General(float v) {
  // The longest results, such as -1.234567e-38, take 13 characters, so the buffer has room to
  // spare.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(v));
  return buf;
}

void SetShown(const ObjRef& o, bool on) {
  if (o) o->SetActive(on);
}

}  // namespace

void HomeManager::OnCreate() {
  // The newest screen wins. The older one is destroyed, and OnDestroyed then finds that instan is
  // no longer itself and leaves the new pointers alone.
  if (instan && instan != this) world().Destroy(&instan->object());
  instan = this;
  HomeScreen::current = this;
  world().targetFrameRate = 60;
}

void HomeManager::OnDestroyed() {
  if (instan != this) return;
  instan = nullptr;
  HomeScreen::current = nullptr;
}

void HomeManager::ShowPlayerName(const std::string& name) {
  if (txtName) txtName->SetText(name);
}

// Writes the amounts at once, without counting. These texts are also where Count starts from the
// next time a balance changes.
void HomeManager::ShowBalances(int coin, int diamond) {
  if (txtCoin) txtCoin->SetText(std::to_string(coin));
  if (txtDiamond) txtDiamond->SetText(std::to_string(diamond));
}

void HomeManager::ShowNoAdvertNotice() {
  if (txtLimitAds) txtLimitAds->SetText(noVideoText_);
  if (limitAdsPanel) limitAdsPanel->SetActive(true);
}

void HomeManager::ShowAdvertLimitNotice(int perDay) {
  if (txtLimitAds)
    txtLimitAds->SetText("You have watched today's " + std::to_string(perDay) + " videos. Come back tomorrow!");
  if (limitAdsPanel) limitAdsPanel->SetActive(true);
}

void HomeManager::ShowAdvertLog(const std::string& line) {
  if (txtLog) txtLog->SetText(line);
}

void HomeManager::OnBegin() {
  SetShown(beginPanel, true);
  // The label's starting text is the "no video" notice. It is saved here because
  // ShowAdvertLimitNotice overwrites the label, and ShowNoAdvertNotice has to put it back.
  if (txtLimitAds) noVideoText_ = txtLimitAds->text;
  if (Prefs* prefs = world().service<Prefs>()) {
    // With no saved choice, level 2 is stored as well as applied, so the key exists from the first
    // visit on.
    if (!prefs->HasKey(kGraphicSettingKey)) prefs->SetInt(kGraphicSettingKey, 2);
    ApplyQuality(prefs->GetInt(kGraphicSettingKey, 2));
  }
  if (heroPos) {
    // The holder's resting pose, to which CLoseSopMove returns. It must be read before any move
    // begins.
    defaulHeroPosRorarion = heroPos->localRotation();
    defaultHeroPosPosition = heroPos->localPosition();
  }
  if (txtLog) txtLog->object().SetActive(AdsManager::instan && AdsManager::instan->isTestAd);
}

void HomeManager::DescribeMethods(Methods& m) {
  m("_Home", &HomeManager::_Home)("_OpenSetting", &HomeManager::_OpenSetting)
      ("_SetGraphic", &HomeManager::_SetGraphic)("_CancelSetting", &HomeManager::_CancelSetting)
      ("_OkComplete", &HomeManager::_OkComplete)("_SelectMode", &HomeManager::_SelectMode)
      ("_BattleCompetitive", &HomeManager::_BattleCompetitive)
      ("_BattleCaptureTheFlag", &HomeManager::_BattleCaptureTheFlag)
      ("_CancelBattle", &HomeManager::_CancelBattle)("_GetMoreCoin", &HomeManager::_GetMoreCoin)
      ("_YesWatchAds", &HomeManager::_YesWatchAds)("_NoWatchAds", &HomeManager::_NoWatchAds)
      ("_OKLimitAds", &HomeManager::_OKLimitAds);
}

void HomeManager::ApplyQuality(int level) { world().qualityLevel = level; }

void HomeManager::_Home() {
  if (ShopManager::instan) ShopManager::instan->CloseClassesPanel();
}

// --- hero on show ---

void HomeManager::Show(int heroID) {
  // heroID is used as an index into heroShops. Card, model and holder are checked before anything
  // changes, so a bad id leaves the present hero on show.
  ShopManager* shop = ShopManager::instan;
  if (!shop || heroID < 0 || heroID >= static_cast<int>(shop->heroShops.size()) ||
      !shop->heroShops[size_t(heroID)] || !shop->heroShops[size_t(heroID)]->heroPrefap || !heroPos) {
    LogError("HomeManager: hero " + std::to_string(heroID) + " has no card or model to show");
    return;
  }
  SetShown(beginPanel, false);
  // The holder's own child plus a model: a hero is on show already.
  if (heroPos->childCount() < 2) {
    // Only the first hero starts the source's own clip; later ones replace the model and leave
    // that clip as it is.
    if (audioSource) audioSource->Play();
  } else if (characterStatShow) {
    world().Destroy(&characterStatShow->object());
  }
  if (audioSource && !characterIntros.empty()) audioSource->PlayOneShot(characterIntros[0]);
  SceneObject* model = world().Instantiate(*shop->heroShops[size_t(heroID)]->heroPrefap.tmpl, heroPos.get());
  if (!model) {
    LogError("HomeManager: the model of hero " + std::to_string(heroID) + " could not be made");
    return;
  }
  // The hero on show is no fighter: no name or health bar floats over it.
  if (SceneObject* marker = model->Find("HeadUI")) marker->SetActive(false);
  // Both references are replaced with the model: the next Show destroys the old model through the
  // first, and Dance works through the second.
  characterStatShow = model->Get<CharacterStat>();
  animatorCharacterShow = model->Get<AnimatorComponent>();
  // The model answers its own clips' events on the home screen (shots, throws, the end of a dance).
  if (!model->Get<HeroShopController>()) model->Add<HeroShopController>();
  if (txtHeroName) txtHeroName->SetText(shop->heroShops[size_t(heroID)]->nameHero);
  if (CharacterStat* stat = characterStatShow.get()) {
    if (txtSpeed) txtSpeed->SetText("Speed: " + General(stat->speed));
    if (txtHealth) txtHealth->SetText("Health: " + std::to_string(stat->maxHealth));
    if (txtDamage) txtDamage->SetText("Damage: " + General(stat->damage));
  }
}

void HomeManager::Dance(int danceId) {
  // Back to the holder's origin first, since root motion lets each dance carry the model away and
  // the shifts would otherwise add up.
  ResetHeroPosShow();
  if (AnimatorComponent* a = animatorCharacterShow.get()) {
    a->applyRootMotion = true;
    a->SetInteger("DanceId", danceId);
    a->SetTrigger("Dance");
  }
}

void HomeManager::ResetHeroPosShow() {
  if (AnimatorComponent* a = animatorCharacterShow.get()) {
    // Root motion goes off before the model is put back, so the clip does not go on moving it. The
    // model's own HeroShopController calls this at the end of a dance.
    a->applyRootMotion = false;
    a->object().SetLocalPosition({});
    a->object().SetLocalRotation(Quat());
  }
}

// --- graphics setting ---

void HomeManager::_OpenSetting() {
  if (!settingPanel) return;
  // The same button closes an open panel, and nothing is stored then.
  if (settingPanel->activeSelf()) {
    settingPanel->SetActive(false);
    return;
  }
  settingPanel->SetActive(true);
  Prefs* prefs = world().service<Prefs>();
  // The sliders are filled from the saved values at each opening, so changes dropped by a cancel
  // do not show up again.
  if (settingSlider && prefs) settingSlider->SetValue(float(prefs->GetInt(kGraphicSettingKey, 2)));
  if (dragSlider && prefs) dragSlider->SetValue(prefs->GetFloat(kDragSettingKey, 0.25f));
  if (auto* more = settingPanel->Get<PlaySettings>()) more->Load();
}

void HomeManager::_SetGraphic() {
  // The cast drops the fraction: a slider at 1.9 gives level 1. Without a slider the level is 2,
  // the same default as in OnBegin.
  int level = settingSlider ? static_cast<int>(settingSlider->value) : 2;
  if (Prefs* prefs = world().service<Prefs>()) {
    prefs->SetInt(kGraphicSettingKey, level);
    // The player's own choice: the first match's measuring leaves it alone.
    prefs->SetString(QualityStore::kChosenKey, "player");
  }
  if (Prefs* prefs = world().service<Prefs>(); prefs && dragSlider) prefs->SetFloat(kDragSettingKey, dragSlider->value);
  ApplyQuality(level);
  if (auto* more = settingPanel ? settingPanel->Get<PlaySettings>() : nullptr) more->Store();
  SetShown(settingPanel, false);
}

void HomeManager::_CancelSetting() { SetShown(settingPanel, false); }

// --- completion panel and counters ---

void HomeManager::ShowCompletePanel(const std::string& _title, int _case) {
  if (txtCompleteTitle) txtCompleteTitle->SetText(_title);
  // Remembered until _OkComplete, which uses it to choose the counter to run.
  caseOkComplete = _case;
  SetShown(completePanel, true);
  // The panel only ever tells of a grant (the daily reward, a video's diamonds, a match's coins).
  PlayCue(rewardSound);
}

void HomeManager::PlayCue(const AudioClip* clip) {
  if (clip && audioSource) audioSource->PlayOneShot(clip);
}

// Case 0 counts the coins up, 1 and 3 the diamonds; any other case just closes the panel.
void HomeManager::_OkComplete() {
  if (caseOkComplete == 0) {
    StartRoutine(CoinPlus());
    // A new player's first coin panel is when the first day's reward is checked again.
    if (LoginManager* login = LoginManager::instan; login && login->fistTime) {
      login->checkDailyReward();
      login->fistTime = false;
    }
  } else if (caseOkComplete == 1 || caseOkComplete == 3) {
    StartRoutine(DiamondPlus());
  }
  SetShown(completePanel, false);
}

// The user's balance must be changed before this call, because Count reads its goal once, when it
// starts.
void HomeManager::SubCoin() { StartRoutine(CoinSub()); }
void HomeManager::SubDiamond() { StartRoutine(DiamondSub()); }

Routine HomeManager::CoinPlus() { return Count(txtCoin, true, false, 20); }
Routine HomeManager::DiamondPlus() { return Count(txtDiamond, false, false, 20); }
Routine HomeManager::CoinSub() { return Count(txtCoin, true, true, 15); }
Routine HomeManager::DiamondSub() { return Count(txtDiamond, false, true, 15); }

// Steps the label toward the balance every 0.1 s. Going up from 100 to 300 with divisor 20 the
// step is 10, so it takes 20 steps. Going down from 300 to 100 with divisor 15 the step is -13:
// the sixteenth step shows 92, and the next round writes the exact 100.
Routine HomeManager::Count(Ref<Label> label, bool coins, bool down, int divisor) {
  if (!label) co_return;
  GameManagerAll* gm = GameManagerAll::instan;
  int64_t goal = gm ? (coins ? gm->user.coin : gm->user.diamond) : 0;
  // The labels only ever hold numbers this screen wrote; anything else counts from 0.
  int64_t shown = player_data::ParseInt(label->text).value_or(0);
  // Up: (target - shown) / 20. Down: the coins move down by (shown - target) / 15 and the
  // diamonds add (target - shown) / 15, the same number truncated toward zero either way.
  int64_t step = down && coins ? -((shown - goal) / divisor) : (goal - shown) / divisor;
  // A difference smaller than the divisor divides to 0, as 7 / 20 does, and the loop would never
  // end; it then moves by one.
  if (step == 0) step = down ? -1 : 1;
  for (;;) {
    // The label may have gone during the wait, so it is checked on each round.
    if (!label) co_return;
    bool reached = down ? shown <= goal : shown >= goal;
    if (reached) {
      label->SetText(std::to_string(goal));
      co_return;
    }
    shown += step;
    label->SetText(std::to_string(shown));
    co_await WaitSeconds(0.1);
  }
}

// --- mode choice and matchmaking wait ---

void HomeManager::_SelectMode() {
  ShopManager* shop = ShopManager::instan;
  // With the shop open the button only closes it; the mode list needs a second press.
  if (shop && shop->shopPanel && shop->shopPanel->activeSelf()) {
    shop->_CloseShop();
    return;
  }
  if (gameModes) gameModes->SetActive(!gameModes->activeSelf());
}

void HomeManager::_BattleCompetitive() {
  // Set before Battle, which shows the mode's name; WaitMatching later passes the same value to
  // AddMatch.
  gameMode = kModeCompetitive;
  Battle();
}

void HomeManager::_BattleCaptureTheFlag() {
  gameMode = kModeCaptureTheFlag;
  Battle();
}

void HomeManager::Battle() {
  timeMatching = 0;
  GameManagerAll* gm = GameManagerAll::instan;
  // A spread of -5 to 4 seconds, so the wait never looks the same twice.
  maxTimeMatching = (gm ? gm->timeWaitMatch : 0) + world().random().Range(-5, 5);
  ShopManager* shop = ShopManager::instan;
  // The hero on show becomes the last one used, saved before the wait begins.
  if (gm && shop && shop->heroShopShow) gm->SetCharacterLastUse(shop->heroShopShow->id);
  StartRoutine(WaitMatching());
  SetShown(matchingPanel, true);
  if (txtGameMode && gameMode >= 0 && gameMode < static_cast<int>(gameModesName.size()))
    txtGameMode->SetText(gameModesName[size_t(gameMode)]);
  watched = false;
}

// Each run lasts one tick and starts the next. If timeWaitMatch is 10 and the random part -5, the
// limit is 5 and the match is asked for at tick 6, as the count must exceed the limit.
Routine HomeManager::WaitMatching() {
  co_await WaitSeconds(1);
  timeMatching += 1;
  if (txtTimeMatching) txtTimeMatching->SetText(std::to_string(timeMatching));
  // A cancel is noticed at the next tick, up to a second later. The flag is cleared here so that
  // the next wait does not end at once.
  if (_cancelBattle) {
    _cancelBattle = false;
    co_return;
  }
  if (timeMatching > maxTimeMatching && !loaded) {
    // Set before the request so that later ticks do not ask again. With no GameManagerAll,
    // CancelMatchStart clears it and raises _cancelBattle, which stops the run started below at
    // its first tick.
    loaded = true;
    if (GameManagerAll* gm = GameManagerAll::instan)
      gm->AddMatch(gameMode);
    else
      CancelMatchStart();
  }
  // The counter goes on ticking after the start was asked for, until the arena replaces us.
  StartRoutine(WaitMatching());
}

void HomeManager::_CancelBattle() {
  // Once the match was asked for, the player can no longer cancel; only CancelMatchStart gets past
  // this.
  if (loaded) return;
  SetShown(matchingPanel, false);
  _cancelBattle = true;
  if (ShopManager* shop = ShopManager::instan; shop && shop->heroShopShow) shop->Show(shop->heroShopShow.get());
}

void HomeManager::CancelMatchStart() {
  // Cleared first, or _CancelBattle would return without doing anything.
  loaded = false;
  _CancelBattle();
}

// --- rewarded video ---

void HomeManager::_GetMoreCoin() {
  if (ShopManager::instan) SetShown(ShopManager::instan->notEnoughPanel, false);
  GameManagerAll* gm = GameManagerAll::instan;
  // No offer of a video that would pay nothing.
  if (gm && gm->RewardedVideosUsedUp()) {
    // No question follows on this path, so hidePanel is closed here; otherwise the yes and no
    // buttons close it.
    if (ShopManager::instan) SetShown(ShopManager::instan->hidePanel, false);
    ShowAdvertLimitNotice(gm->maxAdsPerDay);
    return;
  }
  SetShown(confirmWatchPanel, true);
  if (txtConfirmWatch)
    txtConfirmWatch->SetText("Watch a video and get " + std::to_string(gm ? gm->diamondPerAds : 0) + " diamonds?");
}

void HomeManager::_YesWatchAds() {
  if (AdsManager::instan)
    AdsManager::instan->_PlayRewardedVideoAd();
  else
    SetShown(limitAdsPanel, true);  // no advert object: no video can be ready
  // Closed whether or not a video could be asked for, so the question does not stay up behind the
  // notice.
  SetShown(confirmWatchPanel, false);
  if (ShopManager::instan) SetShown(ShopManager::instan->hidePanel, false);
}

void HomeManager::_NoWatchAds() {
  SetShown(confirmWatchPanel, false);
  if (ShopManager::instan) SetShown(ShopManager::instan->hidePanel, false);
}

void HomeManager::_OKLimitAds() { SetShown(limitAdsPanel, false); }

// --- hero holder moves ---

void HomeManager::OpenShopMove() {
  // Without a target pose the hero stays where it is.
  if (!openShopHeroPos) return;
  StartRoutine(MoveHeroPosToward(openShopHeroPos->localPosition(), openShopHeroPos->localRotation()));
}

void HomeManager::CLoseSopMove() { StartRoutine(MoveHeroPosToward(defaultHeroPosPosition, defaulHeroPosRorarion)); }

// Moves and turns the holder a little each frame; scaling by dt keeps the speed independent of the
// frame rate. At speed 5 and a frame of 0.02 s it moves 0.1. Distance alone ends the routine, so
// the turn stops as well once the holder is within 0.1 of its target.
Routine HomeManager::MoveHeroPosToward(Vec3 targetPos, Quat targetRot) {
  for (;;) {
    if (!heroPos) co_return;
    if (Distance(heroPos->localPosition(), targetPos) <= 0.1f) co_return;
    float dt = world().time().deltaTime;
    heroPos->SetLocalPosition(MoveTowards(heroPos->localPosition(), targetPos, speedMoveHeroPos * dt));
    heroPos->SetLocalRotation(Quat::RotateTowards(heroPos->localRotation(), targetRot, speedRotateHero * dt));
    co_await WaitFrame();
  }
}

}  // namespace sk
