// A start of the home scene on a scratch device, with the embedded backend: sign-in, then
// presses through the widget path, frames on the virtual clock, and the labels the trace saw.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "session/home_loop.h"
#include "session/home_run.h"
#include "session/sim_session.h"
#include "platform/core/clock.h"
#include "game/lobby/home_manager.h"
#include "game/lobby/shop_manager.h"
#include "game/profile/game_manager_all.h"
#include "game/profile/login_manager.h"
#include "platform/backend/backend_service.h"
#include "platform/core/world.h"
#include "platform/ui/ui.h"

namespace sk::lobby_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "sk-lobby-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline SimOptions DeviceOptions(const fs::path& dataDir, const std::string& ads = "ready") {
  SimOptions o;
  o.contentDir = SK_CONTENT_DIR;
  o.home = true;
  o.dataDir = dataDir.string();
  o.deviceId = "lobby-device";
  o.ads = ads;
  // A fixed day (not the machine's): the daily reward, tickets and advert limits follow it.
  o.utcStart = VirtualClock::kFixedUtcStart;
  return o;
}

inline bool Shown(const ObjRef& o) { return o && o->activeInHierarchy(); }

class Home {
 public:
  explicit Home(SimOptions o) : session_(std::move(o)) {
    std::string error;
    EXPECT_TRUE(session_.Start(error)) << error;
  }
  World& world() { return session_.world(); }
  SimSession& session() { return session_; }
  BackendClient& backend() { return world().service<BackendService>()->client(); }
  GameManagerAll& gm() { return *GameManagerAll::instan; }
  HomeManager& home() { return *HomeManager::instan; }
  ShopManager& shop() { return *ShopManager::instan; }

  // Signed in, the notices of a first start closed, the counters settled.
  void Ready(const std::string& name = "Lobbyist") {
    std::string error;
    ASSERT_TRUE(RunHomeToReady(session_, name, error, {60, 20000ms})) << error;
    Press("SelectHeroFirstTime._OK", "", /*must=*/false);
    Press("_OkComplete", "", false);
    RunFor(3);
  }
  void Frame() {
    if (backend().PendingCount() > 0) backend().WaitIdle(10s);
    session_.Frame();
  }
  void RunFor(double seconds) {
    double until = world().time().time + seconds;
    while (world().time().time + 1e-9 < until) Frame();
  }
  // Presses the button of OPERATION [ARG] as a touch would. With `must`, a button that cannot
  // be pressed fails the test.
  bool Press(const std::string& operation, const std::string& arg = "", bool must = true) {
    UiPress p;
    if (auto dot = operation.find('.'); dot != std::string::npos) {
      p.cls = operation.substr(0, dot);
      p.method = operation.substr(dot + 1);
    } else {
      p.method = operation;
    }
    p.arg = arg;
    std::string why;
    Button* b = FindPressable(world(), p, why);
    bool pressed = b && PressLikeATouch(world(), *b);
    if (must) {
      EXPECT_TRUE(pressed) << operation << " " << arg << ": " << why;
    }
    Frame();
    return pressed;
  }
  bool PanelShown(const std::string& path) {
    SceneObject* o = world().Find("Canvas/" + path);
    return o && o->activeInHierarchy();
  }
  std::string Text(const std::string& path) {
    SceneObject* o = world().Find("Canvas/" + path);
    Label* l = o ? o->Get<Label>() : nullptr;
    return l ? l->text : "<no label " + path + ">";
  }
  // The texts a label showed from trace line `from` on.
  std::vector<std::string> LabelHistory(const std::string& widget, size_t from = 0) {
    std::vector<std::string> out;
    const auto& lines = session_.trace();
    for (size_t i = from; i < lines.size(); ++i) {
      auto j = nlohmann::json::parse(lines[i]);
      if (j["event"] == "label" && j["widget"] == widget) out.push_back(j["text"]);
    }
    return out;
  }
  std::vector<std::string> Adverts(size_t from = 0) {
    std::vector<std::string> out;
    const auto& lines = session_.trace();
    for (size_t i = from; i < lines.size(); ++i) {
      auto j = nlohmann::json::parse(lines[i]);
      if (j["event"] == "advert") out.push_back(std::string(j["placement"]) + " " + std::string(j["result"]));
    }
    return out;
  }
  // The balances as the backend holds them.
  std::pair<int, int> Balances() {
    std::optional<Inventory> inv;
    backend().ReadInventory([&](const Inventory& i) { inv = i; }, [](const BackendError&) {});
    EXPECT_TRUE(backend().Drain(10s));
    if (!inv) return {-1, -1};
    return {inv->balances.at("CO"), inv->balances.at("DM")};
  }

 private:
  SimSession session_;
};

}  // namespace sk::lobby_test
