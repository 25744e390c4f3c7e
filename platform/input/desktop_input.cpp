/*
 * Turns SDL events and polled key and gamepad state into pointer events on the game's on-screen
 * controls, so that every device plays through the same widgets a finger would touch. Handle takes
 * events as they arrive; Frame polls what is held, such as movement keys and pad axes, and needs
 * the frame's seconds. Both share Impl, whose held flags pair a pointer's press with its release.
 * Bound controls are looked up by path at each use, so no widget pointer is kept across a scene
 * load. PrimaryPress stands apart and needs no world.
 */
#include "platform/input/desktop_input.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/core/strict_reader.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/render/window.h"
#include "platform/ui/ui.h"

namespace sk {

namespace {

constexpr float kCanvasW = 1280, kCanvasH = 720;

// Pointer ids of the devices; fingers come after.
enum : int {
  // Each device role has its own id, so moving, looking and firing can be held at the same time
  // without one release ending another.
  kMousePointer = 1,
  kLookPointer = 2,
  kFirePointer = 3,
  kMovePointer = 4,
  kPadLookPointer = 5,
  kPressPointer = 6,
  kFingerBase = 100,
};

// The first active and enabled widget on the object. A missing or inactive object gives null, so
// the result of World::Find can be passed straight in.
Widget* LeadWidget(SceneObject* o) {
  if (!o || !o->activeInHierarchy()) return nullptr;
  for (auto& c : o->components())
    if (auto* w = dynamic_cast<Widget*>(c.get()); w && w->IsActiveAndEnabled()) return w;
  return nullptr;
}

}  // namespace

bool InputBindings::Load(const std::string& path, std::string& error) {
  StrictReader r;
  if (!r.Load(path, error)) return false;
  const Value& doc = r.root();
  std::pair<const char*, std::string*> controls[] = {
      {"move", &move},         {"look", &look},       {"fire", &fire},
      {"ultimate", &ultimate}, {"jump", &jump},       {"settings", &settings},
      {"dancePanel", &dancePanel}, {"dances", &dances}, {"thirdPersonBack", &thirdPersonBack}};
  bool ok = r.Object(doc, "",
                     {"move", "look", "fire", "ultimate", "jump", "settings", "dancePanel", "dances", "thirdPersonBack",
                      "screens"},
                     {"description", "mouseLookPixels", "padLookSpeed"});
  for (auto& [key, out] : controls) ok = ok && r.String(doc, "", key, *out);
  // The && order matters: "screens" is dereferenced only once the key check and the earlier reads
  // have passed.
  ok = ok && r.Number(doc, "", "mouseLookPixels", mouseLookPixels, 0.01, 100) &&
       r.Number(doc, "", "padLookSpeed", padLookSpeed, 1, 100000) && r.Array(*doc.Find("screens"), "screens");
  screens.clear();
  if (ok)
    for (size_t i = 0; i < doc.Find("screens")->AsArray().size() && ok; ++i) {
      std::string s;
      ok = r.StringValue(doc.Find("screens")->AsArray()[i], StrictReader::Index("screens", i), s);
      screens.push_back(s);
    }
  if (!ok) error = r.error();
  return ok;
}

struct DesktopInput::Impl {
  InputBindings b;
  SDL_GameController* pad = nullptr;
  // Mouse-look: the virtual point the look drag is at.
  bool lookHeld = false;
  Vec2 lookAt;
  bool padLookHeld = false;
  Vec2 padLookAt;
  Vec2 moveDir;  // what the keys and the stick asked for last frame
  bool moveHeld = false;
  bool fireHeld = false;
  // The triggers' state in the last frame; Frame compares against it to act on a change, not on
  // each frame of a hold.
  bool padFire = false, padUlt = false;
  ObjRef typing;  // the text input that takes typed text

  UiService* ui(World& w) { return w.service<UiService>(); }

  // Scales window pixels to the canvas and flips y, which grows upwards there. In a 1920x1080
  // window, (960, 270) becomes (640, 540). The max with 1 prevents a division by zero.
  Vec2 ToCanvas(float x, float y, GameWindow& win) {
    int ww, wh;
    win.WindowSize(ww, wh);
    return {x * kCanvasW / float(std::max(ww, 1)), kCanvasH - y * kCanvasH / float(std::max(wh, 1))};
  }

  bool ScreenOpen(World& w) {
    for (auto& s : b.screens)
      if (SceneObject* o = w.Find(s); o && o->activeInHierarchy()) return true;
    return false;
  }

  // A point of the look area that a press reaches (the ultimate button may cover its centre).
  bool LookPoint(World& w, Vec2& out) {
    Widget* look = LeadWidget(w.Find(b.look));
    if (!look) return false;
    // Tries up to 16 points, the centre first, then others along the same height. For a 1280x720
    // area centred at (640, 360) the first two are (640, 360) and (384, 360).
    for (float fy : {0.5f, 0.75f, 0.25f, 0.9f})
      for (float fx : {0.5f, 0.3f, 0.7f, 0.15f}) {
        Vec2 p{look->center.x - look->size.x / 2 + look->size.x * fx, look->center.y - look->size.y / 2 + look->size.y * fy};
        // The hit test must return the look area itself; otherwise the press would land on
        // whatever covers that point.
        if (ui(w)->WidgetAt(w, p) == look) {
          out = p;
          return true;
        }
      }
    return false;
  }

  void Down(World& w, int id, Vec2 p) {
    PointerEvent e;
    e.pointerId = id;
    e.position = p;
    ui(w)->PointerDown(w, e);
  }
  void Drag(World& w, int id, Vec2 p) {
    PointerEvent e;
    e.pointerId = id;
    e.position = p;
    ui(w)->PointerDrag(w, e);
  }
  void Up(World& w, int id, Vec2 p) {
    PointerEvent e;
    e.pointerId = id;
    e.position = p;
    ui(w)->PointerUp(w, e);
  }

  // Presses and lets go of a bound control at once (a tap).
  bool Tap(World& w, const std::string& path) {
    Widget* wd = LeadWidget(w.Find(path));
    if (!wd) return false;
    Vec2 at = ui(w)->PlacedCenter(*wd);
    // A covered control is not tapped, so a key cannot press a button that lies behind an open
    // panel.
    if (ui(w)->WidgetAt(w, at) != wd) return false;
    Down(w, kPressPointer, at);
    Up(w, kPressPointer, at);
    return true;
  }

  void Dance(World& w, int n) {
    SceneObject* list = w.Find(b.dances);
    if (!list || n >= list->childCount()) return;
    bool wasOpen = list->activeInHierarchy();
    if (!wasOpen) Tap(w, b.dancePanel);
    // Opening goes through the panel's own button, which may be missing or covered; then the list
    // is still closed and the dance is dropped.
    if (!list->activeInHierarchy()) return;
    if (auto* bt = list->GetChild(n)->GetInChildren<Button>()) bt->Click();
    // A dance pressed from the keyboard leaves the panel as it was.
    if (!wasOpen && list->activeInHierarchy()) Tap(w, b.dancePanel);
  }

  void StartLook(World& w) {
    if (lookHeld) return;
    if (LookPoint(w, lookAt)) {
      Down(w, kLookPointer, lookAt);
      lookHeld = true;
    }
  }
  void StopLook(World& w) {
    if (!lookHeld) return;
    Up(w, kLookPointer, lookAt);
    lookHeld = false;
  }
  void LookBy(World& w, Vec2 d) {
    if (!lookHeld) StartLook(w);
    if (!lookHeld) return;
    Widget* look = LeadWidget(w.Find(b.look));
    Vec2 next = lookAt + d;
    // Near the edge of the area the drag starts again from the middle: the view turns on.
    if (!look || std::fabs(next.x - look->center.x) > look->size.x * 0.45f ||
        std::fabs(next.y - look->center.y) > look->size.y * 0.45f) {
      // With a 1280 wide area centred at 640 the drag may reach 576 either side. From 1210 a move
      // of 10 would pass 1216, so the pointer lifts, presses again at 640 if that point is free,
      // and goes on to 650: the move itself is not lost.
      StopLook(w);
      StartLook(w);
      if (!lookHeld) return;
      next = lookAt + d;
    }
    lookAt = next;
    Drag(w, kLookPointer, lookAt);
  }

  void SetFire(World& w, bool on) {
    if (on == fireHeld) return;
    Widget* fire = LeadWidget(w.Find(b.fire));
    if (on) {
      // fireHeld stays false here, so a later press is tried afresh.
      if (!fire) return;
      Down(w, kFirePointer, fire->center);
    } else {
      // The release is sent even when the button has gone or is inactive, so the fire pointer does
      // not stay down in the UI.
      Up(w, kFirePointer, fire ? fire->center : Vec2{});
    }
    fireHeld = on;
  }

  void SetMove(World& w, Vec2 dir) {
    float m = std::sqrt(dir.x * dir.x + dir.y * dir.y);
    // Longer directions are cut to length 1, so a diagonal is no faster: W and D give (1, 1),
    // which becomes about (0.71, 0.71). Shorter ones keep their length, which lets a gamepad stick
    // walk slowly.
    if (m > 1) dir = dir * (1 / m);
    Widget* stick = LeadWidget(w.Find(b.move));
    if (m < 0.01f || !stick) {
      if (moveHeld) Up(w, kMovePointer, stick ? stick->center : Vec2{});
      moveHeld = false;
      moveDir = {};
      return;
    }
    // Full deflection is 45% of the stick's smaller side: on a 200x200 stick the pointer sits at
    // most 90 from the centre.
    Vec2 p = stick->center + dir * (std::min(stick->size.x, stick->size.y) * 0.45f);
    if (!moveHeld) {
      Down(w, kMovePointer, p);
      // Asks the UI whether the press was taken. If it was not, moveHeld stays false and the next
      // call presses again.
      moveHeld = ui(w)->IsHeld(kMovePointer);
    } else if (dir.x != moveDir.x || dir.y != moveDir.y) {
      Drag(w, kMovePointer, p);
    }
    moveDir = dir;
  }

  void FocusTextAt(World& w, Vec2 p) {
    // Only a field of the panel in front (or above it) takes the typing.
    TextInput* hit = nullptr;
    std::vector<Widget*> shown;
    UiService::WidgetsInDrawOrder(w, shown);
    // Later widgets are drawn on top, so the last match overwrites the earlier ones and the
    // frontmost field wins.
    for (Widget* wd : shown)
      if (auto* t = dynamic_cast<TextInput*>(wd); t && ui(w)->PlacedContains(*t, p)) hit = t;
    if (hit) {
      typing = ObjRef(&hit->object());
      SDL_StartTextInput();
    } else if (typing) {
      typing = ObjRef();
      SDL_StopTextInput();
    }
  }
  // Null when no field has the typing or its object has been destroyed, since the handle then
  // tests false; keys go back to the game by themselves.
  TextInput* Typing() { return typing ? typing->Get<TextInput>() : nullptr; }
};

DesktopInput::DesktopInput(InputBindings b) : impl_(std::make_unique<Impl>()) {
  impl_->b = std::move(b);
  // A gamepad already plugged in at start-up also arrives as an added device.
}

DesktopInput::~DesktopInput() {
  if (impl_->pad) SDL_GameControllerClose(impl_->pad);
}

void DesktopInput::Handle(const SDL_Event& e, World& w, GameWindow& win) {
  Impl& I = *impl_;
  UiService* ui = I.ui(w);
  InputService* in = w.service<InputService>();
  if (!ui) return;
  switch (e.type) {
    case SDL_QUIT: quit_ = true; break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST || e.window.event == SDL_WINDOWEVENT_MINIMIZED) {
        focused_ = false;
        win.CapturePointer(false);
        // The releases may go to another window, so whatever is held is let go now. Frame does
        // nothing until the focus returns.
        I.SetFire(w, false);
        I.StopLook(w);
        I.SetMove(w, {});
      } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || e.window.event == SDL_WINDOWEVENT_RESTORED) {
        focused_ = true;
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.which == SDL_TOUCH_MOUSEID) break;  // the finger events carry touches
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      // While captured, the mouse has no position on the canvas: its buttons act as fire and
      // ultimate instead of pressing widgets.
      if (win.pointerCaptured()) {
        if (e.button.button == SDL_BUTTON_LEFT) I.SetFire(w, down);
        if (e.button.button == SDL_BUTTON_RIGHT && down) I.Tap(w, I.b.ultimate);
        break;
      }
      Vec2 p = I.ToCanvas(float(e.button.x), float(e.button.y), win);
      if (e.button.button != SDL_BUTTON_LEFT) break;
      if (down) {
        I.FocusTextAt(w, p);
        // A click on the open view (nothing but the look area under it) takes the mouse
        // for mouse-look, as a desktop shooter does.
        Widget* hit = ui->WidgetAt(w, p);
        Widget* look = LeadWidget(w.Find(I.b.look));
        if (look && hit == look && !I.ScreenOpen(w)) {
          win.CapturePointer(true);
          // If the capture was refused, the click goes on as an ordinary press and the look area
          // can still be dragged.
          if (win.pointerCaptured()) break;
        }
        I.Down(w, kMousePointer, p);
      } else {
        I.Up(w, kMousePointer, p);
      }
      break;
    }
    case SDL_MOUSEMOTION: {
      if (e.motion.which == SDL_TOUCH_MOUSEID) break;
      if (win.pointerCaptured()) {
        // SDL's y grows downwards, so it is negated. With mouseLookPixels at 2, a motion of (10,
        // -4) turns into a drag of (20, 8).
        I.LookBy(w, Vec2{float(e.motion.xrel), -float(e.motion.yrel)} * I.b.mouseLookPixels);
        break;
      }
      if (e.motion.state & SDL_BUTTON_LMASK)
        I.Drag(w, kMousePointer, I.ToCanvas(float(e.motion.x), float(e.motion.y), win));
      break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
      int ww, wh;
      win.WindowSize(ww, wh);
      // SDL gives touches as fractions of the window: (0.5, 0.25) lands on canvas point (640, 540)
      // at any window size.
      Vec2 p = I.ToCanvas(e.tfinger.x * float(ww), e.tfinger.y * float(wh), win);
      int id = kFingerBase + int(e.tfinger.fingerId % 1000);
      if (e.type == SDL_FINGERDOWN) {
        I.FocusTextAt(w, p);
        I.Down(w, id, p);
      } else if (e.type == SDL_FINGERUP) {
        I.Up(w, id, p);
      } else {
        I.Drag(w, id, p);
      }
      break;
    }
    case SDL_TEXTINPUT:
      if (TextInput* t = I.Typing()) t->SetText(t->text + e.text.text);
      break;
    case SDL_KEYDOWN: {
      // A focused field takes every key press, so typing "q" does not set off the ultimate. This
      // comes before the repeat check, so a held backspace keeps deleting.
      if (TextInput* t = I.Typing()) {
        if (e.key.keysym.sym == SDLK_BACKSPACE && !t->text.empty()) {
          std::string s = t->text;
          // Drop one whole character of UTF-8.
          size_t n = s.size() - 1;
          while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
          // For "aé" (bytes 61 C3 A9) n starts at A9, a continuation byte, steps back to C3 and
          // stops, which leaves "a".
          t->SetText(s.substr(0, n));
        } else if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) {
          t->EndEdit();
          I.typing = ObjRef();
          SDL_StopTextInput();
        }
        break;
      }
      if (e.key.repeat) break;
      SDL_Keycode k = e.key.keysym.sym;
      if (in && k == SDLK_SPACE) in->KeyDown("space");
      if (k == SDLK_ESCAPE) {
        // Esc frees the mouse and opens (or closes) the settings; it never quits.
        win.CapturePointer(false);
        I.SetFire(w, false);
        I.StopLook(w);
        I.Tap(w, I.b.settings);
      } else if (k == SDLK_SPACE) {
        I.Tap(w, I.b.jump);
      } else if (k == SDLK_q) {
        I.Tap(w, I.b.ultimate);
      } else if (k == SDLK_e) {
        I.Tap(w, I.b.thirdPersonBack);
      } else if (k >= SDLK_1 && k <= SDLK_4) {
        // The digit key codes are consecutive, so key 3 gives index 2.
        I.Dance(w, int(k - SDLK_1));
      }
      break;
    }
    case SDL_KEYUP:
      // Sent even while a field has the typing, so a space held down when the field was tapped
      // still gets its release.
      if (in && e.key.keysym.sym == SDLK_SPACE) in->KeyUp("space");
      break;
    case SDL_CONTROLLERDEVICEADDED:
      // The first pad stays in use; others are ignored while it is open. Here `which` is a device
      // index, but in the removal event it is an instance id, hence the comparison below.
      if (!I.pad) I.pad = SDL_GameControllerOpen(e.cdevice.which);
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      if (I.pad && SDL_GameControllerGetJoystick(I.pad) &&
          SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(I.pad)) == e.cdevice.which) {
        SDL_GameControllerClose(I.pad);
        I.pad = nullptr;
        // With the pad gone Frame no longer reads its stick and trigger, so their holds end here.
        // Movement keys still down press the stick again in the next Frame.
        I.SetMove(w, {});
        I.SetFire(w, false);
      }
      break;
    case SDL_CONTROLLERBUTTONDOWN:
      switch (e.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A: I.Tap(w, I.b.jump); break;
        case SDL_CONTROLLER_BUTTON_B:
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: I.Tap(w, I.b.ultimate); break;
        case SDL_CONTROLLER_BUTTON_Y: I.Tap(w, I.b.thirdPersonBack); break;
        case SDL_CONTROLLER_BUTTON_START: I.Tap(w, I.b.settings); break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: I.Dance(w, 0); break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: I.Dance(w, 1); break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: I.Dance(w, 2); break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: I.Dance(w, 3); break;
        default: break;
      }
      break;
    default: break;
  }
}

void DesktopInput::Frame(World& w, GameWindow& win, float dt) {
  Impl& I = *impl_;
  if (!I.ui(w)) return;
  if (!focused_) return;
  // A screen that opened (the board, the settings) takes the mouse back.
  if (win.pointerCaptured() && I.ScreenOpen(w)) {
    win.CapturePointer(false);
    I.SetFire(w, false);
    I.StopLook(w);
  }
  const Uint8* k = SDL_GetKeyboardState(nullptr);
  // Opposite keys cancel out. Scancodes name positions on the keyboard, so the four keys keep
  // their shape on other layouts.
  Vec2 dir{float(k[SDL_SCANCODE_D] - k[SDL_SCANCODE_A]), float(k[SDL_SCANCODE_W] - k[SDL_SCANCODE_S])};
  // Letters typed into a field must not move the player; the gamepad stick, read below, still
  // does.
  if (I.Typing()) dir = {};
  Vec2 look{};
  bool padFire = false;
  if (I.pad) {
    auto axis = [&](SDL_GameControllerAxis a) {
      float v = float(SDL_GameControllerGetAxis(I.pad, a)) / 32767.0f;
      // Dead zone: a raw 6000 is about 0.18 and counts as 0, while 8000 is about 0.24 and passes
      // unscaled.
      return std::fabs(v) < 0.2f ? 0.0f : v;
    };
    Vec2 stick{axis(SDL_CONTROLLER_AXIS_LEFTX), -axis(SDL_CONTROLLER_AXIS_LEFTY)};
    if (stick.x != 0 || stick.y != 0) dir = stick;
    // The speed is in canvas units per second: at 600, a full stick over 1/60 s moves the drag by
    // 10.
    look = Vec2{axis(SDL_CONTROLLER_AXIS_RIGHTX), -axis(SDL_CONTROLLER_AXIS_RIGHTY)} * (I.b.padLookSpeed * dt);
    padFire = axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > 0.5f ||
              SDL_GameControllerGetButton(I.pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    bool ult = axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT) > 0.5f;
    if (ult && !I.padUlt) I.Tap(w, I.b.ultimate);
    I.padUlt = ult;
  }
  I.SetMove(w, dir);
  // Acting on changes alone keeps an idle trigger from lifting a fire that another device holds.
  if (padFire != I.padFire) {
    if (!win.pointerCaptured()) I.SetFire(w, padFire);
    I.padFire = padFire;
  }
  if ((look.x != 0 || look.y != 0) && !I.ScreenOpen(w)) {
    Widget* lk = LeadWidget(w.Find(I.b.look));
    if (!I.padLookHeld && lk && I.LookPoint(w, I.padLookAt)) {
      I.Down(w, kPadLookPointer, I.padLookAt);
      I.padLookHeld = true;
    }
    if (I.padLookHeld) {
      Vec2 next = I.padLookAt + look;
      if (!lk || std::fabs(next.x - lk->center.x) > lk->size.x * 0.45f ||
          std::fabs(next.y - lk->center.y) > lk->size.y * 0.45f) {
        // Near the edge the pointer only lifts; the next frame with the stick still pushed presses
        // again at a reachable point.
        I.Up(w, kPadLookPointer, I.padLookAt);
        I.padLookHeld = false;
      } else {
        I.padLookAt = next;
        I.Drag(w, kPadLookPointer, next);
      }
    }
  } else if (I.padLookHeld) {
    I.Up(w, kPadLookPointer, I.padLookAt);
    I.padLookHeld = false;
  }
}

// Reduces a left click or a touch to one press or release in window pixels, with y growing
// downwards, not in canvas units. Mouse events that SDL makes from touches are refused, so a touch
// counts once. When it returns false, `out` is left as it was.
bool PrimaryPress(const SDL_Event& e, const GameWindow& win, PointerPress& out) {
  bool finger = e.type == SDL_FINGERDOWN || e.type == SDL_FINGERUP;
  bool mouse = (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) && e.button.which != SDL_TOUCH_MOUSEID &&
               e.button.button == SDL_BUTTON_LEFT;
  if (!finger && !mouse) return false;
  out.down = e.type == SDL_FINGERDOWN || e.type == SDL_MOUSEBUTTONDOWN;
  int ww, wh;
  win.WindowSize(ww, wh);
  out.x = finger ? e.tfinger.x * float(ww) : float(e.button.x);
  out.y = finger ? e.tfinger.y * float(wh) : float(e.button.y);
  return true;
}

}  // namespace sk
