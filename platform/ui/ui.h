// The widget model: labels, images, sliders, buttons, panels (plain objects), text inputs and
// pointer events. Widgets are components; the client draws them, headless runs read them.
//
// Screen space is a 1280 x 720 canvas, origin bottom-left; a widget's rect is its centre and
// size in canvas pixels, relative to nothing (the HUD is flat).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/content.h"
#include "platform/core/object.h"
#include "platform/core/world.h"

namespace sk {

struct PointerEvent {
  Vec2 position;  // canvas pixels
  Vec2 delta;     // movement since the previous event of this pointer
  int pointerId = 0;
};

// Components on a widget's object that take pointer events implement this.
class PointerReceiver {
 public:
  virtual ~PointerReceiver() = default;
  virtual void OnPointerDown(const PointerEvent&) {}
  virtual void OnPointerUp(const PointerEvent&) {}
  virtual void OnPointerDrag(const PointerEvent&) {}
};

// A component that can refuse touches for its widget (the touch-hit filter).
class TouchFilter {
 public:
  virtual ~TouchFilter() = default;
  virtual bool AcceptsTouch(const PointerEvent&) const = 0;
};

// Marks the root of a tree of widgets: a screen-space canvas (the HUD, a menu screen) or a
// world-space one that floats at its object's position (the markers above fighters).
class Canvas : public Component {
 public:
  bool worldSpace = false;
  static void Describe(Fields<Canvas>& f) { f("worldSpace", &Canvas::worldSpace); }
};

class Widget : public Component {
 public:
  Vec2 center{640, 360};
  Vec2 size{100, 40};
  bool touchable = true;  // takes pointer events
  static void DescribeWidget(TypeInfo&);

  bool Contains(Vec2 p) const {
    Vec2 c = center;
    return p.x >= c.x - size.x / 2 && p.x <= c.x + size.x / 2 && p.y >= c.y - size.y / 2 &&
           p.y <= c.y + size.y / 2;
  }
};

// The front panel's backdrop. While it shows, what lies beneath it in draw order (every screen
// made or listed before it) is neither drawn nor touched: one panel is in front at a time, and
// the topmost backdrop is the one in front. The client fills the backdrop's rectangle (the
// whole canvas by default) with its colour, so the world behind is dimmed, never the text of
// another panel. It takes every touch inside its rectangle that the panel's own widgets do not.
class Backdrop : public Widget {
 public:
  Color color{0.02f, 0.03f, 0.05f, 0.82f};
  Backdrop() { size = {1280, 720}; }
  static void Describe(Fields<Backdrop>& f);
};

// Keeps a panel's widgets together on a screen of another shape than the canvas. Centres are
// stretched with the window and sizes scaled evenly, which suits controls at the screen's edges,
// but on a wider screen it pulls a card's contents apart and out of their box: under a group, a
// widget keeps its distance to the group's anchor at the even scale instead.
class Group : public Component {
 public:
  Vec2 anchor{640, 360};  // canvas pixels: the point that is stretched with the window
  static void Describe(Fields<Group>& f) { f("anchor", &Group::anchor); }
};

class Label : public Widget {
 public:
  std::string text;
  Color color;
  int fontSize = 24;
  static void Describe(Fields<Label>& f);
  void SetText(const std::string& t);
  void OnCreate() override;
};

class Image : public Widget {
 public:
  const Sprite* sprite = nullptr;
  float fillAmount = 1;  // 0..1, for bars
  Color color;
  static void Describe(Fields<Image>& f);
  void SetSprite(const Sprite* s) { sprite = s; }
  // Resizes the widget to the sprite's natural size.
  void SetNativeSize();
};

// A slider takes pointer presses and drags along its length.
class Slider : public Widget, public PointerReceiver {
 public:
  float minValue = 0;
  float maxValue = 1;
  float value = 0;
  bool wholeNumbers = false;
  std::vector<std::function<void(float)>> onValueChanged;
  static void Describe(Fields<Slider>& f);
  void SetValue(float v);
  void OnPointerDown(const PointerEvent& e) override { SetValueAt(e.position); }
  void OnPointerDrag(const PointerEvent& e) override { SetValueAt(e.position); }
  void SetValueAt(Vec2 canvasPoint);
};

class Button : public Widget {
 public:
  bool interactable = true;
  // Wired in content: "#Path/To/Object:Method" sends the message Method to that object,
  // "#Path:Method:arg" with an argument (its text, and its value when it is a whole number), and
  // "#.:Method" to the button's own object.
  std::vector<std::string> onClick;
  std::vector<std::function<void()>> listeners;
  static void Describe(Fields<Button>& f);
  void Click();
  // Each wire's target must be there and offer the method: a misspelt name fails the load.
  void CheckWiring(std::vector<std::string>& problems) const override;

 private:
  struct Wire {
    std::string path, method, arg;
  };
  static bool ParseWire(const std::string& wire, Wire& w);
  SceneObject* WireTarget(const Wire& w) const;
};

class TextInput : public Widget {
 public:
  std::string text;
  int characterLimit = 0;  // characters (not bytes); 0: none
  std::string prompt;      // what a device's own text box asks for (a page's prompt)
  std::vector<std::function<void(const std::string&)>> onEndEdit;
  static void Describe(Fields<TextInput>& f);
  void SetText(const std::string& t);
  void EndEdit();
};

// The world's widget service: pointer dispatch and the label-change hook the simulator's
// trace reads.
class UiService : public Service {
 public:
  // Every text change of a label (old text differs from new).
  std::function<void(const Label&, const std::string&)> onLabelChanged;
  // Every click of an interactable, shown button, before its wiring runs (the client's click).
  std::function<void(const Button&)> onButtonClick;

  // The window's even scale against its stretch, per axis (1, 1 on a screen of the canvas's
  // shape, and headless); the client sets it for the window it draws into.
  Vec2 evenScale{1, 1};
  // Where a widget is on the canvas, its group taken into account: touches, drawing and presses
  // all use this.
  Vec2 PlacedCenter(const Widget& w) const;
  Vec2 PlacedSize(const Widget& w) const;
  bool PlacedContains(const Widget& w, Vec2 p) const;

  // Pointer input from the client or a script. The topmost touchable widget under the point (in
  // draw order, below) whose filters accept it receives down; drags and up go to the same one.
  void PointerDown(World& w, PointerEvent e);
  void PointerDrag(World& w, PointerEvent e);
  void PointerUp(World& w, PointerEvent e);
  // The shown widgets from the bottom up: scene roots in the order they were made, each object
  // before its children and children in their order, as a canvas lists them. A widget made at
  // run time under a panel thus lies with that panel, not over every later screen.
  // Only the front panel and what was made after it count: the widgets beneath the topmost
  // shown backdrop are left out.
  static void WidgetsInDrawOrder(World& w, std::vector<Widget*>& out);
  // The topmost shown backdrop (null: no panel is in front); the client then leaves out what is
  // drawn outside the widget tree too (markers above fighters, the kill feed).
  static const Backdrop* FrontBackdrop(World& w);
  // The widget a pointer down at `e` would reach (null when none takes it there).
  Widget* TopmostAt(World& w, const PointerEvent& e) const;
  // The widget a press at this point would reach (nullptr: none).
  Widget* WidgetAt(World& w, Vec2 canvasPoint) const;
  // Whether a pointer is held down on some widget.
  bool IsHeld(int pointerId) const {
    for (auto& c : captures_)
      if (c.pointerId == pointerId) return true;
    return false;
  }

 private:
  struct Capture { int pointerId; ObjRef target; Vec2 last; };
  std::vector<Capture> captures_;
};

void RegisterUiComponents(ComponentRegistry& r);

}  // namespace sk
