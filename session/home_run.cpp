/*
 * Steps a started session frame by frame through sign-in, working the same panel and button a
 * player uses, until the top and bottom panels both show and the backend has nothing pending.
 * RunHomeCommand builds the session, calls Start, hands it to RunHomeToReady and then prints the
 * GameManagerAll user record as JSON or as one line. Start has to succeed first, because
 * RunHomeToReady reads the world and its backend service from the session. Failures come back as
 * text in error.
 */
#include "session/home_run.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "session/sim_session.h"
#include "game/profile/game_manager_all.h"
#include "game/profile/login_manager.h"
#include "platform/core/prefs.h"
#include "platform/core/world.h"
#include "platform/ui/ui.h"

namespace sk {

namespace {

bool Shown(const ObjRef& o) { return o && o->activeInHierarchy(); }

// The create button of the account panel, as a player would press it.
Button* CreateButton(const LoginManager& login) {
  if (!login.loginPanel) return nullptr;
  std::vector<Button*> buttons;
  login.loginPanel->GetAllInChildren<Button>(buttons);
  // Handlers are matched by their ending: ":_CreateUser" is 12 characters and a wire must be
  // longer, so something has to stand before the colon. The first matching button wins.
  for (Button* b : buttons)
    for (const std::string& wire : b->onClick)
      if (wire.size() > 12 && wire.compare(wire.size() - 12, 12, ":_CreateUser") == 0) return b;
  return nullptr;
}

}  // namespace

bool RunHomeToReady(SimSession& session, const std::string& name, std::string& error, HomeRunLimits limits) {
  World& world = session.world();
  BackendService* service = world.service<BackendService>();
  if (!service) {
    error = "the home run needs a backend (--data-dir or --backend-url)";
    return false;
  }
  BackendClient& backend = service->client();
  auto deadline = std::chrono::steady_clock::now() + limits.maxRealTime;
  auto timeLeft = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  };
  // Answers in flight are let in before each frame, so a headless run does not race through
  // game time while the backend works; the game itself never waits like this.
  auto frame = [&] {
    // WaitIdle gets at most the real time left; past the deadline timeLeft is negative, so it is
    // raised to 0.
    if (backend.PendingCount() > 0)
      backend.WaitIdle(std::max(timeLeft(), std::chrono::milliseconds(0)));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a connectivity check in flight
    session.Frame();
  };
  auto outOfTime = [&] {
    // Either limit ends the run: the real deadline covers a slow backend, the game-time limit a
    // scene that keeps ticking without getting ready.
    if (timeLeft().count() > 0 && session.SceneTime() < limits.maxGameSeconds) return false;
    error = "the home screen was not ready in time";
    return true;
  };

  bool typed = false;
  for (;;) {
    frame();
    LoginManager* login = LoginManager::instan;
    if (!login) {
      error = "the home scene has no LoginManager";
      return false;
    }
    if (Shown(login->topPanel) && Shown(login->bottomPanel)) break;
    if (Shown(login->noInternetPanel)) {
      error = "no connection to the backend";
      return false;
    }
    if (Shown(login->loginPanel) && !Shown(login->loginHidePanel)) {
      std::string text = login->txtNotifical ? login->txtNotifical->text : std::string();
      // The name is submitted once. If a later pass finds the panel open and not covered by
      // loginHidePanel, the name counts as refused, and the panel's own text, if any, goes into
      // the error.
      if (typed) {
        error = "the account was not created: " + (text.empty() ? std::string("see the log") : "\"" + text + "\"");
        return false;
      }
      if (name.empty()) {
        error = "the backend asks for a display name: pass --name";
        return false;
      }
      Button* create = CreateButton(*login);
      if (!login->username || !create) {
        error = "the account panel has no name field or create button";
        return false;
      }
      login->username->SetText(name);
      login->username->EndEdit();
      create->Click();
      typed = true;
    }
    if (outOfTime()) return false;
  }
  // The daily reward, the title data, catalog and inventory may still be on their way.
  while (backend.PendingCount() > 0) {
    frame();
    if (outOfTime()) return false;
  }
  // One more frame after the last answer, so components can act on what it brought before the
  // record is read.
  session.Frame();
  return true;
}

std::string PlayerRecordJson(const GameManagerAll& gm) {
  using ojson = nlohmann::ordered_json;
  const GameManagerAll::User& u = gm.user;
  ojson j;
  j["userID"] = u.userID ? ojson(*u.userID) : ojson(nullptr);
  j["username"] = u.username;
  j["coin"] = u.coin;
  j["diamond"] = u.diamond;
  j["character_use"] = u.character_use;
  j["helmet"] = u.helmet;
  j["matchs"] = u.matchs ? ojson(*u.matchs) : ojson(nullptr);
  j["day_last"] = u.day_last;
  // An unset list becomes null, while a set but empty one becomes [], so a reader can tell them
  // apart.
  if (u.userItems) {
    j["userItems"] = ojson::array();
    for (const InventoryItem& i : *u.userItems)
      j["userItems"].push_back(ojson{{"id", i.ItemId}, {"class", i.ItemClass}, {"name", i.DisplayName}});
  } else {
    j["userItems"] = nullptr;
  }
  return j.dump();
}

int RunHomeCommand(const SimOptions& o, const std::string& name, bool json) {
  if (o.dataDir.empty()) {
    std::fprintf(stderr, "skirmish-sim: --home needs --data-dir (the key-value store and the embedded backend live there)\n");
    return 2;
  }
  // The caller must have set o.home: it makes Start load the home scene rather than an arena.
  SimSession session(o);
  std::string error;
  if (!session.Start(error)) {
    std::fprintf(stderr, "skirmish-sim: %s\n", error.c_str());
    return 2;
  }
  bool ready = RunHomeToReady(session, name, error);
  GameManagerAll* gm = GameManagerAll::instan;
  if (!ready) std::fprintf(stderr, "skirmish-sim: %s\n", error.c_str());
  // A failed run still prints the record as far as it got, provided the game state exists; without
  // it the exit code is 1 whatever ready says.
  if (!gm) return 1;
  if (json) {
    std::cout << PlayerRecordJson(*gm) << std::endl;
  } else {
    const auto& u = gm->user;
    std::printf("%s: %s, %d coins, %d diamonds, hero %d, helmet \"%s\", last daily reward on day %d, %zu items\n",
                ready ? "home screen ready" : "home screen not ready", u.username.c_str(), u.coin, u.diamond,
                u.character_use, u.helmet.c_str(), u.day_last, u.userItems ? u.userItems->size() : size_t(0));
  }
  return ready ? 0 : 1;
}

}  // namespace sk
