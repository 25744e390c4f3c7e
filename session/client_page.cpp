// The window client in a browser page: what it tells the page's script, and the text fields a
// finger taps.
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
#include "game/match/arena_manager.h"
#include "game/match/gui_controller.h"
#include "game/profile/game_manager_all.h"
#include "platform/core/prefs.h"
#include "platform/core/world.h"
#include "platform/host/host.h"
#include "platform/input/desktop_input.h"
#include "platform/render/renderer.h"
#include "platform/render/window.h"
#include "platform/ui/ui.h"
#include "session/client_session.h"
#include "session/client_view.h"
#include "session/sim_session.h"

namespace sk {

namespace {

// The browser's prompt asks what the field's panel asks ("Choose your name"), never with the
// field's object name.
std::string PromptFor(const SceneObject& field) {
  if (const SceneObject* panel = field.parent()) {
    std::vector<Label*> labels;
    panel->GetAllInChildren<Label>(labels);
    auto inField = [&](const SceneObject* o) {
      for (; o; o = o->parent())
        if (o == &field) return true;
      return false;
    };
    for (const Label* l : labels)
      if (!l->text.empty() && !inField(&l->object())) return l->text;
  }
  return "Type your text";
}

}  // namespace

// A press counted for the page's script, and a tap on a text field asks the browser for the
// text (a phone's keyboard comes with its prompt); the field then ends its edit as if the player
// had typed it.
void ClientSession::PageEvent(const PointerPress& press) {
  if (press.down) {
    ++pointerDowns_;
    return;
  }
  int ww, wh;
  window().WindowSize(ww, wh);
  Vec2 p{press.x * 1280.0f / float(std::max(ww, 1)), 720.0f - press.y * 720.0f / float(std::max(wh, 1))};
  World& w = game_->world();
  // Only a field of the panel in front (or above it) can be tapped.
  std::vector<Widget*> shown;
  UiService::WidgetsInDrawOrder(w, shown);
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    auto* field = dynamic_cast<TextInput*>(*it);
    if (!field || !field->touchable || !w.service<UiService>()->PlacedContains(*field, p)) continue;
    SceneObject* o = &field->object();
    ObjRef keep(o);
    // The answer may come in a later frame: the field may be gone by then.
    host::AskText(field->prompt.empty() ? PromptFor(*o) : field->prompt, field->text, [keep, field](std::string text) {
      if (!keep) return;
      field->SetText(text);
      field->EndEdit();
    });
    return;
  }
}

// The page's script learns the scene, the account's coins and the widgets a finger can press
// (as fractions of the canvas, so a test taps them as a person would), and the frame rate.
void ClientSession::PageReport() {
  using ojson = nlohmann::ordered_json;
  World& w = game_->world();
  if (frame_ == 1) host::Report("firstFrame", "true");
  auto now = std::chrono::steady_clock::now();
  if (fpsSince_ == std::chrono::steady_clock::time_point{}) fpsSince_ = now;
  ++fpsFrames_;
  double span = std::chrono::duration<double>(now - fpsSince_).count();
  if (span >= 1.0) {
    host::Report("fps", std::to_string(double(fpsFrames_) / span));
    // Where a frame's time goes: the game's step, and the drawing calls (the GPU's work, which a
    // page does after the frame, is not in it).
    host::Report("frameMs", nlohmann::json{{"sim", 1000 * simSeconds_ / fpsFrames_},
                                           {"draw", 1000 * drawSeconds_ / fpsFrames_}}.dump());
    simSeconds_ = drawSeconds_ = 0;
    fpsFrames_ = 0;
    fpsSince_ = now;
  }
  if (frame_ % 10 != 1) return;  // six times a second is enough for a script
  ojson state;
  state["scene"] = w.sceneIndex();
  state["frame"] = frame_;
  if (GameManagerAll* gm = GameManagerAll::instan) {
    state["coins"] = gm->user.coin;
    state["signedIn"] = gm->user.userID.has_value();
    state["name"] = gm->user.username;
  }
  state["home"] = HomeReady(w);
  // The level drawn, and who chose it ("player", "measured", or nobody yet).
  state["quality"] = renderer().quality();
  if (auto* prefs = w.service<Prefs>()) state["qualityChosen"] = prefs->GetString(QualityStore::kChosenKey, "");
  state["sceneScale"] = renderer().sceneScale();
  state["pointerDowns"] = pointerDowns_;
  if (ArenaManager::instan) {
    int fighters = 0;
    for (auto& op : w.objects())
      if (!op->destroyed() && op->activeInHierarchy() && op->Get<Character>()) ++fighters;
    state["fighters"] = fighters;
    state["ended"] = game_->ended();
    if (Character* player = ArenaManager::instan->playerCharacter.get()) {
      Vec3 p = player->object().position(), f = player->object().forward();
      state["player"] = {{"x", p.x}, {"z", p.z}, {"yaw", std::atan2(f.x, f.z) * 57.29578f}};
      state["shooting"] = player->characterController && player->characterController->isShoting;
      int ww, wh;
      window().WindowSize(ww, wh);
      state["inView"] = FightersInView(w, ActiveCamera(w), float(ww) / float(std::max(wh, 1)));
      // What the renderer drew: each fighter's figure with its team's colours.
      ojson drawn = ojson::array();
      for (auto& fig : renderer().lastFrame().figures) drawn.push_back({{"model", fig.model}, {"team", fig.team}});
      state["drawn"] = drawn;
      GUIController* gui = ArenaManager::instan->gUIController.get();
      if (gui && gui->moveJoystick) {
        Vec2 d = gui->moveJoystick->Direction();
        state["joystick"] = {{"x", d.x}, {"y", d.y}};
      }
    }
  }
  host::Report("state", state.dump());
  ojson widgets = ojson::array();
  for (auto& op : w.objects()) {
    SceneObject* o = op.get();
    if (o->destroyed() || !o->activeInHierarchy()) continue;
    Widget* wd = o->Get<Widget>();
    if (!wd || !wd->IsActiveAndEnabled() || !wd->touchable) continue;
    if (!o->Get<Button>() && !o->Get<TextInput>() && !o->Get<PointerReceiver>()) continue;
    std::string path = o->name();
    for (const SceneObject* up = o->parent(); up; up = up->parent()) path = up->name() + "/" + path;
    Vec2 c = wd->center, sz = wd->size;
    if (auto* ui = w.service<UiService>()) {
      c = ui->PlacedCenter(*wd);
      sz = ui->PlacedSize(*wd);
    }
    widgets.push_back({{"name", o->name()},
                       {"path", path},
                       {"x", c.x / 1280.0f},
                       {"y", 1.0f - c.y / 720.0f},
                       {"w", sz.x / 1280.0f},
                       {"h", sz.y / 720.0f}});
  }
  std::string ws = widgets.dump();
  if (ws != reportedWidgets_) {
    host::Report("widgets", ws);
    reportedWidgets_ = ws;
  }
}

}  // namespace sk
