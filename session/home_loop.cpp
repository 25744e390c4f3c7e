/*
 * Drives a home session frame by frame, presses buttons as the scene calls for them and gathers
 * the outcome as JSON strings. RunHomeLoopCommand loads the script, starts the session and prints
 * the result; RunHomeLoop gets through sign-in, runs the script, plays the rounds and reads the
 * account before and after. Its presses are resolved by FindPressable from the buttons' onClick
 * wiring and delivered by PressLikeATouch. The world's scene index decides what a pass of the loop
 * does: 0 is home, anything else an arena. The session must already be started when RunHomeLoop is
 * called.
 */
#include "session/home_loop.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "session/home_run.h"
#include "session/sim_session.h"
#include "game/ads/ads_manager.h"
#include "game/lobby/hero_shop.h"
#include "game/lobby/home_manager.h"
#include "game/lobby/item_controller.h"
#include "game/lobby/select_hero_first_time.h"
#include "game/lobby/shop_manager.h"
#include "game/match/arena_manager.h"
#include "game/match/coin_end_game.h"
#include "game/match/gui_controller.h"
#include "game/profile/game_manager_all.h"
#include "game/profile/login_manager.h"
#include "game/profile/player_data.h"
#include "platform/backend/backend_service.h"
#include "platform/core/world.h"
#include "platform/ui/ui.h"

namespace sk {

using ojson = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// The classes a script may name, as the components on a button's target.
const std::map<std::string, std::function<bool(const SceneObject&)>>& Classes() {
  // The parser checks class names against this table and FindPressable looks them up with at(),
  // which throws for a name that is not here. A UiPress built without the parser must therefore
  // use one of these keys or leave the class empty.
  static const std::map<std::string, std::function<bool(const SceneObject&)>> classes = {
      {"HomeManager", [](const SceneObject& o) { return o.Get<HomeManager>() != nullptr; }},
      {"ShopManager", [](const SceneObject& o) { return o.Get<ShopManager>() != nullptr; }},
      {"HeroShop", [](const SceneObject& o) { return o.Get<HeroShop>() != nullptr; }},
      {"ItemController", [](const SceneObject& o) { return o.Get<ItemController>() != nullptr; }},
      {"SelectHeroFirstTime", [](const SceneObject& o) { return o.Get<SelectHeroFirstTime>() != nullptr; }},
      {"LoginManager", [](const SceneObject& o) { return o.Get<LoginManager>() != nullptr; }},
      {"AdsManager", [](const SceneObject& o) { return o.Get<AdsManager>() != nullptr; }},
      {"ArenaManager", [](const SceneObject& o) { return o.Get<ArenaManager>() != nullptr; }},
      {"GUIController", [](const SceneObject& o) { return o.Get<GUIController>() != nullptr; }},
      {"CoinEndGame", [](const SceneObject& o) { return o.Get<CoinEndGame>() != nullptr; }},
  };
  return classes;
}

struct Wire {
  std::string path, method, arg;
};

// Splits "#path:method" or "#path:method:arg"; text without the leading '#' or a colon gives
// nullopt. "#Canvas/Shop:_Buy:3" becomes path "Canvas/Shop", method "_Buy" and arg "3". Only the
// first two colons split, so an argument may contain colons itself.
std::optional<Wire> ParseWire(const std::string& w) {
  auto colon = w.find(':');
  if (w.size() < 2 || w[0] != '#' || colon == std::string::npos) return std::nullopt;
  Wire out{w.substr(1, colon - 1), w.substr(colon + 1), ""};
  if (auto c = out.method.find(':'); c != std::string::npos) {
    out.arg = out.method.substr(c + 1);
    out.method.resize(c);
  }
  return out;
}

// What a hero card or an item entry is known by in a script.
std::string IdentityOf(const SceneObject& target) {
  if (auto* card = target.Get<HeroShop>()) return std::to_string(card->id);
  if (auto* entry = target.Get<ItemController>()) return entry->catalogItem.ItemId;
  return "";
}

bool Shown(const ObjRef& o) { return o && o->activeInHierarchy(); }

}  // namespace

// Appends to out as it goes and stops at the first bad line, so after a failure out still holds
// the steps read before it. The argument is optional and stays empty when absent.
bool ParseUiScript(std::istream& in, const std::string& name, std::vector<UiPress>& out, std::string& error) {
  std::string text;
  int line = 0;
  double last = 0;
  while (std::getline(in, text)) {
    ++line;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::istringstream ls(text);
    std::string t, verb, op, arg, extra;
    if (!(ls >> t) || t[0] == '#') continue;
    auto where = [&] { return name + ":" + std::to_string(line) + ": "; };
    UiPress p;
    p.line = line;
    p.text = text;
    try {
      size_t used = 0;
      p.t = std::stod(t, &used);
      // stod accepts a numeric prefix, so "5s" would pass as 5 without the length check. Writing
      // !(p.t >= 0) also rejects NaN, for which every comparison is false, and the upper bound
      // rejects infinity.
      if (used != t.size() || !(p.t >= 0) || p.t > 1e7) throw std::invalid_argument(t);
    } catch (const std::exception&) {
      error = where() + "\"" + t + "\" is not a time in seconds (expected: T press OPERATION [ARG])";
      return false;
    }
    if (!(ls >> verb) || verb != "press") {
      error = where() + "expected \"press\" after the time, got \"" + verb + "\"";
      return false;
    }
    if (!(ls >> op)) {
      error = where() + "press needs an operation (for example _BattleCompetitive or HeroShop.Select)";
      return false;
    }
    ls >> arg;
    if (ls >> extra) {
      error = where() + "unexpected \"" + extra + "\" after the argument";
      return false;
    }
    if (auto dot = op.find('.'); dot != std::string::npos) {
      p.cls = op.substr(0, dot);
      p.method = op.substr(dot + 1);
      if (!Classes().count(p.cls)) {
        std::string known;
        for (auto& [k, v] : Classes()) known += (known.empty() ? "" : ", ") + k;
        error = where() + "unknown class \"" + p.cls + "\" (known: " + known + ")";
        return false;
      }
    } else {
      p.method = op;
    }
    if (p.method.empty()) {
      error = where() + "press needs an operation after the class";
      return false;
    }
    // Equal times are allowed; such steps are pressed in file order, at most one per frame.
    if (p.t < last) {
      error = where() + "the times go back (" + t + " after " + std::to_string(last) + ")";
      return false;
    }
    last = p.t;
    p.arg = arg;
    out.push_back(std::move(p));
  }
  return true;
}

bool LoadUiScript(const std::string& path, std::vector<UiPress>& out, std::string& error) {
  std::ifstream f(path);
  if (!f) {
    error = "cannot read the ui script " + path;
    return false;
  }
  return ParseUiScript(f, path, out, error);
}

// Takes the first button that matches and is also topmost at its centre. A covered match does not
// end the search, since another button may carry the same operation, but the first one's cover is
// kept for the message. why is written only when null is returned, so after a success it may hold
// an older text.
Button* FindPressable(World& world, const UiPress& press, std::string& why) {
  UiService* ui = world.service<UiService>();
  if (!ui) {
    why = "this run has no widgets";
    return nullptr;
  }
  std::vector<Button*> buttons;
  world.FindAllComponents<Button>(buttons);
  std::string covered;
  for (Button* b : buttons) {
    if (!b->interactable || !b->object().activeInHierarchy()) continue;
    bool matches = false;
    for (const std::string& w : b->onClick) {
      std::optional<Wire> wire = ParseWire(w);
      if (!wire || wire->method != press.method) continue;
      // A path of "." stands for the button's own object; other paths are looked up in the world,
      // and a wire whose target is not found is passed over.
      SceneObject* target = wire->path == "." ? &b->object() : world.Find(wire->path);
      if (!target) continue;
      if (!press.cls.empty() && !Classes().at(press.cls)(*target)) continue;
      // An argument wired into the button wins over the target's identity. With press.arg "3", a
      // wire ending in ":3" matches, and so does a wire without an argument whose target is the
      // HeroShop card with id 3. A target with no identity yields "" and cannot match.
      if (!press.arg.empty() && (wire->arg.empty() ? IdentityOf(*target) : wire->arg) != press.arg) continue;
      matches = true;
      break;
    }
    if (!matches) continue;
    PointerEvent e;
    e.position = ui->PlacedCenter(*b);
    Widget* top = ui->TopmostAt(world, e);
    if (top == b) return b;
    if (covered.empty()) covered = top ? top->object().name() : std::string("nothing");
  }
  why = covered.empty() ? "no such button is shown" : "the button is covered by " + covered;
  return nullptr;
}

bool PressLikeATouch(World& world, Button& button) {
  UiService* ui = world.service<UiService>();
  if (!ui) return false;
  PointerEvent e;
  e.position = ui->PlacedCenter(button);
  e.pointerId = 0;
  // The hit test is repeated here because a caller may pass any button, not just one that
  // FindPressable has checked; a covered button gets no pointer events.
  if (ui->TopmostAt(world, e) != &button) return false;
  ui->PointerDown(world, e);
  ui->PointerUp(world, e);
  return true;
}

namespace {

// Panels shown and hidden: every object whose name ends in "Panel", as the screens name them.
// Polled after each frame, so a panel shown and hidden again within one frame was never seen.
class PanelWatch {
 public:
  PanelWatch(SimSession& s) : s_(s) {}
  // Compares each panel with its state after the previous frame and reports only changes. Panels
  // are keyed by serial, so two objects of the same name are tracked apart. A panel first met
  // hidden is recorded without a report.
  void AfterFrame() {
    World& w = s_.world();
    std::set<uint64_t> present;
    for (auto& o : w.objects()) {
      const std::string& n = o->name();
      // The length test comes first because size() is unsigned: for a shorter name n.size() - 5
      // would wrap around and compare would throw.
      if (n.size() < 5 || n.compare(n.size() - 5, 5, "Panel") != 0) continue;
      // Labels and images are named by what they show ("avtInEndGamePanel"): not panels.
      if (n.rfind("txt", 0) == 0 || n.rfind("img", 0) == 0 || n.rfind("avt", 0) == 0) continue;
      present.insert(o->serial());
      bool shown = !o->destroyed() && o->activeInHierarchy();
      auto [it, fresh] = state_.try_emplace(o->serial(), Seen{n, false});
      if (it->second.shown == shown && !(fresh && shown)) continue;
      it->second.shown = shown;
      Report(n, shown);
    }
    // A panel destroyed while shown (the advert card, every screen of a scene that was left) is
    // hidden from then on.
    for (auto it = state_.begin(); it != state_.end();) {
      if (present.count(it->first)) {
        ++it;
        continue;
      }
      if (it->second.shown) Report(it->second.name, false);
      it = state_.erase(it);
    }
  }
  std::vector<std::string> screens;

 private:
  // The name is copied because the object may be gone by the time its hiding is reported.
  struct Seen {
    std::string name;
    bool shown;
  };
  void Report(const std::string& name, bool shown) {
    ojson j = {{"t", std::round(s_.SceneTime() * 10) / 10}, {"event", "panel"}, {"name", name}, {"shown", shown}};
    s_.Trace(j.dump());
    if (shown) screens.push_back(name);
  }
  SimSession& s_;
  std::map<uint64_t, Seen> state_;
};

// The account as the backend holds it: balances, the stored hero and helmet, the items owned.
std::optional<ojson> ReadAccount(BackendClient& backend, std::string& error) {
  std::optional<Inventory> inv;
  std::optional<PlayerData> data;
  std::string failed;
  backend.ReadInventory([&](const Inventory& i) { inv = i; }, [&](const BackendError& e) { failed = e.report; });
  backend.ReadPlayerData("", [&](const PlayerData& d) { data = d; }, [&](const BackendError& e) { failed = e.report; });
  // Both answers are needed: a drained queue is not enough, since a request that ended in an error
  // leaves its optional empty. If both failed, the message carries the later report.
  if (!backend.Drain(20s) || !inv || !data) {
    error = "the account could not be read from the backend" + (failed.empty() ? std::string() : ": " + failed);
    return std::nullopt;
  }
  auto balance = [&](std::string_view code) {
    auto it = inv->balances.find(std::string(code));
    // A currency the account has no entry for becomes null, which keeps it distinct from a balance
    // of 0. The hero and helmet below follow the same rule, and a stored hero that does not parse
    // as a number is null too.
    return it == inv->balances.end() ? ojson(nullptr) : ojson(it->second);
  };
  ojson j;
  j["coin"] = balance(backend::kCoins);
  j["diamond"] = balance(backend::kDiamonds);
  auto hero = data->find(player_data::kCharacterUse);
  std::optional<int32_t> heroId = hero == data->end() ? std::nullopt : player_data::ParseInt(hero->second);
  j["hero"] = heroId ? ojson(*heroId) : ojson(nullptr);
  auto helmet = data->find(player_data::kHelmetLast);
  j["helmet"] = helmet == data->end() ? ojson(nullptr) : ojson(helmet->second);
  j["inventory"] = ojson::array();
  for (const OwnedItem& i : inv->items) j["inventory"].push_back(i.itemId);
  return j;
}

}  // namespace

HomeLoopResult RunHomeLoop(SimSession& session, const HomeLoopOptions& options) {
  HomeLoopResult r;
  World& world = session.world();
  BackendService* service = world.service<BackendService>();
  if (!service) {
    r.error = "the home loop needs a backend (--data-dir or --backend-url)";
    return r;
  }
  BackendClient& backend = service->client();
  PanelWatch panels(session);
  auto now = [&] { return world.time().time; };

  auto ready = [&] {
    LoginManager* login = LoginManager::instan;
    return world.sceneIndex() == 0 && login && Shown(login->topPanel) && Shown(login->bottomPanel) &&
           backend.PendingCount() == 0;
  };
  // Answers in flight are let in before each frame, so a headless run does not race through
  // game time while the backend works; the game itself never waits like this.
  auto frame = [&] {
    if (backend.PendingCount() > 0)
      backend.WaitIdle(10s);
    else if (world.sceneIndex() == 0 && !ready())
      std::this_thread::sleep_for(std::chrono::microseconds(200));  // a connectivity check in flight
    session.Frame();
    panels.AfterFrame();
  };
  // The result keeps what was gathered before the failure, such as accountBefore and finished
  // matches, and adds the panels seen so far.
  auto fail = [&](std::string why) {
    r.error = std::move(why);
    r.screens = panels.screens;
    return r;
  };
  auto press = [&](const UiPress& p, std::string& why) {
    Button* b = FindPressable(world, p, why);
    return b && PressLikeATouch(world, *b);
  };
  // An empty class lets the press match the method on a target of any class.
  auto op = [](std::string cls, std::string method) {
    UiPress p;
    p.cls = std::move(cls);
    p.method = std::move(method);
    p.text = (p.cls.empty() ? "" : p.cls + ".") + p.method;
    return p;
  };

  // Records the panels already shown before the first frame, so they come first in the screens
  // list.
  panels.AfterFrame();
  bool typedName = false;
  bool haveBefore = false;
  size_t step = 0;
  double stepDueSince = -1;
  int played = 0;
  bool starting = false;         // the loop pressed the battle button; the arena is due
  bool collected = false;        // this arena's coins were collected
  double phaseStart = now();     // of the current home load or arena
  int lastScene = world.sceneIndex();
  const double homeLimit = 300, arenaLimit = 3600;

  // Allows 120 frames per second of limit: framesOut trips after 36000 frames for the home limit
  // of 300 and after 432000 for the arena limit of 3600.
  uint64_t phaseFrame = world.time().frameCount;
  // Game time stands still while the time scale is 0: frames bound a phase as well.
  auto framesOut = [&](double limit) { return world.time().frameCount - phaseFrame > uint64_t(limit * 120); };
  // Each pass runs one frame and then makes at most one successful press. The branches continue
  // after a press so that the next decision is taken on a scene that has had a frame to react.
  for (;;) {
    frame();
    int scene = world.sceneIndex();
    // A scene change starts a new phase: the limits count from here, and the flags of the previous
    // home stay or arena are cleared. Without that, the second arena would count as already
    // collected.
    if (scene != lastScene) {
      lastScene = scene;
      phaseStart = now();
      phaseFrame = world.time().frameCount;
      starting = false;
      collected = false;
      if (scene != 0) session.ArenaLoaded();
    }

    if (scene != 0) {
      // --- an arena: the autopilot plays; the coins are collected and the player goes home ---
      ArenaManager* arena = ArenaManager::instan;
      if (now() - phaseStart > arenaLimit || framesOut(arenaLimit)) return fail("the match did not end in time");
      if (!arena || !arena->endGame) continue;
      CoinEndGame* coins = CoinEndGame::instan;
      // The displayed text must equal the award cut to a whole number, so with an award of 25 a
      // label still showing "17" means another frame of waiting.
      if (!collected && coins && Shown(coins->coinPanel)) {
        // Collected once the count-up has settled on the award, as a player would.
        if (coins->txtCoin && coins->txtCoin->text != std::to_string(static_cast<int>(coins->coinRecevie()))) continue;
        // The summary is taken before the press so that it describes the match as it stood before
        // the button's handlers ran. It is stored only once the press succeeds, so a retried press
        // adds no duplicate.
        std::string summary = session.SummaryJson();
        std::string why;
        if (!press(op("", "_GetCoin"), why)) continue;
        collected = true;
        ojson m = ojson::parse(summary);
        m["coin_award"] = static_cast<int>(coins->coinRecevie());
        r.matches.push_back(m.dump());
        ++played;
        continue;
      }
      if (collected) {
        std::string why;
        // The outcome is ignored on purpose: the button may not be shown yet, so the press is
        // tried again each frame until the scene changes or the arena limit runs out.
        press(op("", "_GoHome"), why);
      }
      continue;
    }

    // --- the home scene ---
    LoginManager* login = LoginManager::instan;
    if (!login) return fail("the home scene has no LoginManager");
    if (Shown(login->noInternetPanel)) return fail("no connection to the backend");
    // The name form is open and not yet replaced by the home bars. The name is submitted once; if
    // the form is open again on a later pass, typedName turns that into a failure carrying the
    // panel's own notice.
    if (Shown(login->loginPanel) && !Shown(login->loginHidePanel) && !Shown(login->topPanel)) {
      std::string text = login->txtNotifical ? login->txtNotifical->text : std::string();
      if (typedName) return fail("the account was not created: " + (text.empty() ? std::string("see the log") : "\"" + text + "\""));
      if (options.name.empty()) return fail("the backend asks for a display name: pass --name");
      if (!login->username) return fail("the account panel has no name field");
      login->username->SetText(options.name);
      login->username->EndEdit();
      std::string why;
      if (!press(op("", "_CreateUser"), why)) return fail("the create button cannot be pressed: " + why);
      typedName = true;
      continue;
    }
    if (!ready()) {
      if (now() - phaseStart > homeLimit || framesOut(homeLimit)) return fail("the home screen was not ready in time");
      continue;
    }
    // Read once, at the first ready home screen, so the snapshot includes a newly created account
    // but comes ahead of the script and the rounds.
    if (!haveBefore) {
      std::string error;
      std::optional<ojson> before = ReadAccount(backend, error);
      if (!before) return fail(error);
      r.accountBefore = before->dump();
      haveBefore = true;
    }

    if (step < options.script.size()) {
      const UiPress& p = options.script[step];
      // The small margin keeps a rounding error in the summed game time from delaying a step by a
      // frame.
      if (now() + 1e-9 < p.t) continue;
      // The wait counts from the first attempt, not from the step's time. If a step set for 5 is
      // first tried at 12 because home was not ready, the default wait of 30 lets it run until 42.
      // A value of -1 means no attempt yet.
      if (stepDueSince < 0) stepDueSince = now();
      std::string why;
      if (press(p, why)) {
        ++step;
        stepDueSince = -1;
        continue;
      }
      if (now() - stepDueSince > options.stepWaitSeconds)
        return fail("ui script line " + std::to_string(p.line) + " (\"" + p.text + "\"): " + why + " after " +
                    std::to_string(static_cast<int>(options.stepWaitSeconds)) + " s");
      continue;
    }

    // Reached only once the script is finished. played counts each arena whose coins were
    // collected, so a match that the script itself started uses up one of the rounds.
    if (options.play && played < options.matches) {
      HomeManager* home = HomeManager::instan;
      if (starting) {
        if (!world.lastLoadError().empty()) return fail("the arena did not load: " + world.lastLoadError());
        // The backend refused the match start: the wait ended, the loop asks again.
        if (home && !Shown(home->matchingPanel)) starting = false;
        if (now() - phaseStart > homeLimit) return fail("the arena did not load in time");
        continue;
      }
      std::string why;
      // Notices a player would close first.
      if (press(op("", "_OkComplete"), why) || press(op("SelectHeroFirstTime", "_OK"), why) ||
          press(op("", "_OKLimitAds"), why))
        continue;
      // The mode buttons sit behind the mode selection, so that is opened first and the mode
      // itself is pressed on a later pass.
      if (home && !Shown(home->gameModes)) {
        if (!press(op("", "_SelectMode"), why) && now() - phaseStart > homeLimit)
          return fail("the battle button cannot be pressed: " + why);
        continue;
      }
      // Mode 1 is the only value tested for; any other value plays Competitive.
      if (press(op("", *options.play == 1 ? "_BattleCaptureTheFlag" : "_BattleCompetitive"), why)) {
        starting = true;
        continue;
      }
      if (now() - phaseStart > homeLimit) return fail("the mode button cannot be pressed: " + why);
      continue;
    }
    break;
  }

  // Settled: whatever the last presses sent has been answered.
  for (int i = 0; i < 3; ++i) frame();
  // The frames above wait for earlier requests, but the last of them may have sent new ones, which
  // are drained before the account is read.
  if (backend.PendingCount() > 0 && !backend.Drain(20s)) return fail("the backend did not answer in time");
  std::string error;
  std::optional<ojson> after = ReadAccount(backend, error);
  if (!after) return fail(error);
  r.accountAfter = after->dump();
  if (GameManagerAll::instan) r.record = PlayerRecordJson(*GameManagerAll::instan);
  r.screens = panels.screens;
  r.ok = true;
  return r;
}

// Options are taken by value because the script is loaded into this copy. A session that does not
// start also returns 2; 1 is left for a loop that started and then failed.
int RunHomeLoopCommand(const SimOptions& o, HomeLoopOptions options, const std::string& uiFile, bool json) {
  if (o.dataDir.empty() && o.backendUrl.empty()) {
    std::fprintf(stderr, "skirmish-sim: --home needs --data-dir (the key-value store and the embedded backend live there)\n");
    return 2;
  }
  std::string error;
  if (!uiFile.empty() && !LoadUiScript(uiFile, options.script, error)) {
    std::fprintf(stderr, "skirmish-sim: %s\n", error.c_str());
    return 2;
  }
  SimOptions so = o;
  so.autopilot = true;  // the player's fighter plays its matches
  SimSession session(so);
  if (!session.Start(error)) {
    std::fprintf(stderr, "skirmish-sim: %s\n", error.c_str());
    return 2;
  }
  HomeLoopResult r = RunHomeLoop(session, options);
  if (!r.ok) std::fprintf(stderr, "skirmish-sim: %s\n", r.error.c_str());
  // An account that was never read is an empty string, which ojson::parse would throw on, so it is
  // printed as null.
  auto parse = [](const std::string& s) { return s.empty() ? ojson(nullptr) : ojson::parse(s); };
  if (json) {
    // The player record is the base object and the loop's own keys are added to it. This is
    // printed after a failure too, with an "error" key, while messages go to stderr and leave
    // stdout to the JSON.
    ojson j = r.record.empty() ? ojson::object() : ojson::parse(r.record);
    j["account_before"] = parse(r.accountBefore);
    j["account_after"] = parse(r.accountAfter);
    j["matches"] = ojson::array();
    for (auto& m : r.matches) j["matches"].push_back(ojson::parse(m));
    j["screens"] = r.screens;
    if (!r.ok) j["error"] = r.error;
    std::cout << j.dump() << std::endl;
  } else {
    std::printf("%s after %zu match(es)\n", r.ok ? "home screen" : "stopped", r.matches.size());
    if (!r.accountBefore.empty()) std::printf("  account before: %s\n", r.accountBefore.c_str());
    if (!r.accountAfter.empty()) std::printf("  account after:  %s\n", r.accountAfter.c_str());
    for (auto& m : r.matches) {
      ojson mj = ojson::parse(m);
      std::printf("  match: %s, %s, coins %d\n", mj.value("end", "").c_str(), mj.value("result", "").c_str(),
                  mj.value("coin_award", 0));
    }
  }
  return r.ok ? 0 : 1;
}

}  // namespace sk
