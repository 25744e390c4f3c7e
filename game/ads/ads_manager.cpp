/*
 * Shows video adverts as a request now and an answer later: a Play method checks that its
 * placement is ready and calls Show, and OnAdsDidFinish, called by the network, matches the
 * placement to decide what follows. Refusals and results alike pass through Report, which tells
 * the log, the home screen and the lobby event. One object is current at a time, held in instan
 * and TestSwitch::current.
 */
#include "game/ads/ads_manager.h"

#include "game/common/lobby_events.h"
#include "game/profile/game_manager_all.h"
#include "platform/core/log.h"
#include "platform/core/world.h"

namespace sk {

AdsManager* AdsManager::instan = nullptr;

AdvertNetwork* AdsManager::network() const { return world().service<AdvertNetwork>(); }

void AdsManager::OnCreate() {
  // The newest object wins. If the old one's OnDestroyed runs at once, it clears both pointers
  // before they are set below; if it runs later, it finds instan is no longer itself and leaves
  // them alone.
  if (instan && instan != this) world().Destroy(&instan->object());
  instan = this;
  TestSwitch::current = this;
  world().KeepAcrossScenes(&object());
}

void AdsManager::OnBegin() { InitializeAds(); }

void AdsManager::OnDestroyed() {
  // The network holds its listeners until told: a destroyed advert object must not hear more.
  if (AdvertNetwork* n = network(); n && listening_) n->RemoveListener(this);
  listening_ = false;
  if (instan == this) {
    instan = nullptr;
    TestSwitch::current = nullptr;
  }
}

void AdsManager::DescribeMethods(Methods& m) {
  m("_PlayRewardedVideoAd", &AdsManager::_PlayRewardedVideoAd);
}

void AdsManager::InitializeAds() {
  AdvertNetwork* n = network();
  if (!n) {
    LogInfo("adverts: no advert network in this run");
    return;
  }
  n->AddListener(this);
  listening_ = true;
  // Listening starts before this call, so nothing the network reports while starting up is missed.
  if (isTargetPlayeStore) n->Initialise(playStoreId_, isTestAd);
}

void AdsManager::PlayInterAd() {
  AdvertNetwork* n = network();
  if (!n || !n->IsReady(interAdId_)) {
    Report(interAdId_, "not_ready");
    return;
  }
  n->Show(interAdId_);
  world().SetTimeScale(0);
}

void AdsManager::_PlayRewardedVideoAd() {
  // The backend pays only so many videos a day: past them, the video is refused before it
  // plays, as when there is none.
  if (GameManagerAll* gm = GameManagerAll::instan; gm && gm->RewardedVideosUsedUp()) {
    Report(rewardedAdId_, "daily_limit");
    if (HomeScreen* home = HomeScreen::current) home->ShowAdvertLimitNotice(gm->maxAdsPerDay);
    return;
  }
  AdvertNetwork* n = network();
  if (n && n->IsReady(rewardedAdId_)) {
    n->Show(rewardedAdId_);
    return;
  }
  Report(rewardedAdId_, "not_ready");
  if (HomeScreen* home = HomeScreen::current) home->ShowNoAdvertNotice();
}

void AdsManager::OnAdsReady(const std::string&) {}
void AdsManager::OnAdsDidError(const std::string& message) { LogInfo("adverts: " + message); }
void AdsManager::OnAdsDidStart(const std::string&) {}

void AdsManager::OnAdsDidFinish(const std::string& placementId, AdvertResult result) {
  Report(placementId, std::string(AdvertResultName(result)));
  // Time restarts whatever the result, since a skipped or failed interstitial would otherwise
  // leave the game at scale 0. The reward below does depend on the result.
  if (placementId == interAdId_) {
    world().SetTimeScale(1);
  } else if (placementId == rewardedAdId_ && result == AdvertResult::kFinished) {
    if (GameManagerAll::instan) GameManagerAll::instan->AddDiamondReward();
  }
}

void AdsManager::Report(const std::string& placement, const std::string& result) {
  LogInfo("advert \"" + placement + "\": " + result);
  if (HomeScreen* home = HomeScreen::current) home->ShowAdvertLog("advert " + placement + ": " + result);
  if (LobbyEvents* ev = LobbyEventsOf(world()); ev && ev->onAdvert) ev->onAdvert(placement, result);
}

}  // namespace sk
