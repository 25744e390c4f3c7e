// Brings the player from application start to a usable home screen: fixes the identifier this
// device signs in with, checks the connection, signs in, creates the account with the name the
// player types on the first start, loads the player's data, remote settings, catalog and
// inventory, runs the daily-reward check and puts the hero last used on show.
//
// Every step is a backend request whose answer arrives in a later frame; the steps chain from
// the answers (see the .cpp). The device identifier is the account's key and is never written
// to the log.
#pragma once

#include <string>

#include "platform/backend/backend_service.h"
#include "platform/core/content.h"
#include "platform/ui/ui.h"

namespace sk {

class LoginManager : public Component {
 public:
  static LoginManager* instan;

  Ref<TextInput> username;  // where a new player types the display name
  ObjRef loginPanel;        // the account-creation panel
  ObjRef loginHidePanel;    // covers the creation controls while a creation request is out
  Ref<Label> txtNotifical;  // messages of the creation panel
  bool fistTime = false;    // this load's login found no account: a new player
  ObjRef noInternetPanel;
  ObjRef topPanel;
  ObjRef bottomPanel;
  // The first-start hero picker (SelectHeroFirstTime): the scene shows it over the home screen
  // once the player data of an account created in this load is in; its OK hides it.
  ObjRef selectHeroFirstTime;
  // On: the device's own identifier (stored under "USERID"); off: the development identifier.
  bool isBuild = true;

  static void Describe(Fields<LoginManager>& f) {
    f("username", &LoginManager::username)("loginPanel", &LoginManager::loginPanel)(
        "loginHidePanel", &LoginManager::loginHidePanel)("txtNotifical", &LoginManager::txtNotifical)(
        "noInternetPanel", &LoginManager::noInternetPanel)("topPanel", &LoginManager::topPanel)(
        "bottomPanel", &LoginManager::bottomPanel)("selectHeroFirstTime", &LoginManager::selectHeroFirstTime)(
        "isBuild", &LoginManager::isBuild)(
        "diviceID", &LoginManager::diviceID);
  }

  void OnCreate() override;
  void OnBegin() override;
  void OnDestroyed() override;
  static void DescribeMethods(Methods& m);

  // Buttons.
  void _Retry();
  void _CreateUser();

  // Steps of the sign-in chain.
  void Login();
  void SetUserProfile();
  void GetPlayerProfile();
  void GetUserData();
  // Remote settings into the game state; after a login and after the first-time data write.
  void ClientGetTitleData();
  // The daily diamond reward, once per day of the year by the backend's clock.
  void checkDailyReward();

  // Texts of the account-creation panel.
  static constexpr const char* kNameTooShort = "The name must longer 2 characters";
  static constexpr const char* kNameTaken = "Name is exis";
  static constexpr const char* kNameNotSaved = "Could not save the name, please try again";

  // The key of the key-value store that holds the device identifier.
  static constexpr const char* kUserIdKey = "USERID";

 private:
  Routine CheckConenctInternet();
  void CreateAcc();
  void SetUserData();
  void SetUserDataNew(bool matchListMissing, bool helmetMissing);
  void OnLoginFailure(const BackendError& error);
  void OnGetTimeSuccess(const ServerTime& time);
  void LogFailure(const BackendError& error);
  void SetDayLast(int daylast);
  void RequestLoadAfterLogin();
  void Show(const ObjRef& panel, bool on);

  bool logined = false;  // account created this load; its display name not accepted yet
  // Configuration: the development identifier, replaced on start when isBuild is on.
  std::string diviceID = "DEV01";
  std::string USERID = kUserIdKey;
  // The daily grant needs the reward's size from the title data; a day found before the title
  // data has arrived waits for it here (0: none waiting).
  bool titleDataRead_ = false;
  int rewardDayWaiting_ = 0;
  AnswerGuard answers_;
};

}  // namespace sk
