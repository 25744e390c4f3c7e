/*
 * Turns pointer positions into presses, drags and clicks on widgets, and clicks into messages to
 * scene objects. A hit test walks the draw-order list backwards, so what is drawn last is tried
 * first, and it measures the placed rectangle when the world has a UiService. PointerDown records
 * the object it hit in captures_; drags and the release look the pointer up there, so they reach
 * that object wherever the pointer has moved since.
 */
#include "platform/ui/ui.h"

#include <algorithm>
#include <cstdlib>

#include "platform/core/log.h"

namespace sk {

namespace {
// A template because each widget type describes itself through its own Fields<T>; a field added
// here reaches every Describe that calls it.
template <class T>
void WidgetFields(Fields<T>& f) {
  f("center", &Widget::center)("size", &Widget::size)("touchable", &Widget::touchable);
}
}  // namespace

void Backdrop::Describe(Fields<Backdrop>& f) {
  WidgetFields(f);
  f("color", &Backdrop::color);
}

void Label::Describe(Fields<Label>& f) {
  WidgetFields(f);
  f("text", &Label::text)("color", &Label::color)("fontSize", &Label::fontSize);
}

void Label::OnCreate() {}

void Label::SetText(const std::string& t) {
  // Past this check t cannot be this label's own text, so moving text out below does not empty t.
  if (t == text) return;
  std::string old = std::move(text);
  text = t;
  if (auto* ui = world().service<UiService>(); ui && ui->onLabelChanged) ui->onLabelChanged(*this, old);
}

void Image::Describe(Fields<Image>& f) {
  WidgetFields(f);
  f("sprite", &Image::sprite)("fillAmount", &Image::fillAmount)("color", &Image::color);
}

void Image::SetNativeSize() {
  if (sprite) size = {float(sprite->width), float(sprite->height)};
}

void Slider::Describe(Fields<Slider>& f) {
  WidgetFields(f);
  f("minValue", &Slider::minValue)("maxValue", &Slider::maxValue)("value", &Slider::value)(
      "wholeNumbers", &Slider::wholeNumbers);
}

void Slider::SetValue(float v) {
  v = std::clamp(v, minValue, maxValue);
  if (wholeNumbers) v = std::round(v);
  // Compared after rounding: with wholeNumbers, a drag from 2.1 to 2.3 stays at 2 and calls
  // nobody.
  if (v == value) return;
  value = v;
  for (auto& cb : onValueChanged) cb(v);
}

void Slider::SetValueAt(Vec2 p) {
  // Measures along the placed rectangle, the one the hit test used; without a UiService the stored
  // one stands in.
  Vec2 c = center, sz = size;
  if (auto* ui = world().service<UiService>()) {
    c = ui->PlacedCenter(*this);
    sz = ui->PlacedSize(*this);
  }
  if (sz.x <= 0) return;
  // With centre 640, width 200 and range 0 to 10, a press at x = 590 gives (590 - 540) / 200 =
  // 0.25, so 2.5. A drag past either end stays at that end.
  float u = std::clamp((p.x - (c.x - sz.x / 2)) / sz.x, 0.0f, 1.0f);
  SetValue(minValue + u * (maxValue - minValue));
}

void Button::Describe(Fields<Button>& f) {
  WidgetFields(f);
  f("interactable", &Button::interactable)("onClick", &Button::onClick);
}

void Button::Click() {
  // The hit test ignores interactable, so a disabled button still takes the press from what lies
  // beneath it; the click is refused here.
  if (!interactable || !IsActiveAndEnabled()) return;
  // A panel's backdrop is a button with no wiring, only there to take touches: no click.
  if (auto* ui = world().service<UiService>(); ui && ui->onButtonClick && (!onClick.empty() || !listeners.empty()))
    ui->onButtonClick(*this);
  auto ls = listeners;  // a listener may change the list
  for (auto& l : ls) l();
  for (auto& wire : onClick) {
    // Fresh for each wire: ParseWire leaves arg untouched when the wire has none.
    Wire w;
    if (!ParseWire(wire, w)) {
      LogError(object().name() + ": bad click wiring \"" + wire + "\" (expected #path:Method or #path:Method:arg)");
      continue;
    }
    const std::string &path = w.path, &method = w.method, &arg = w.arg;
    SceneObject* target = WireTarget(w);
    if (!target) {
      LogError(object().name() + ": click target \"" + path + "\" not found");
      continue;
    }
    Message m;
    m.name = method;
    m.stringArg = arg;
    if (!arg.empty()) {
      char* end = nullptr;
      long v = std::strtol(arg.c_str(), &end, 10);
      // The value counts only if the whole text was a number: "12" sets intArg to 12, "12a" leaves
      // it at its default. stringArg carries the text either way.
      if (end && *end == '\0') m.intArg = static_cast<int>(v);
    }
    if (!target->SendMessage(m))
      LogWarning(object().name() + ": nothing on \"" + path + "\" answers " + method);
  }
}

bool Button::ParseWire(const std::string& wire, Wire& w) {
  auto colon = wire.find(':');
  if (wire.empty() || wire[0] != '#' || colon == std::string::npos || colon + 1 >= wire.size()) return false;
  w.path = wire.substr(1, colon - 1);
  w.method = wire.substr(colon + 1);
  // "#A/B:Open:3" gives path "A/B", method "Open" and arg "3". Only the first two colons split, so
  // an argument may contain more of them.
  if (auto argColon = w.method.find(':'); argColon != std::string::npos) {
    w.arg = w.method.substr(argColon + 1);
    w.method.resize(argColon);
  }
  return !w.method.empty();
}

SceneObject* Button::WireTarget(const Wire& w) const {
  // "." is the button's own object: a button inside a template copy cannot name a scene path.
  return w.path == "." ? &object() : world().Find(w.path);
}

// Uses the same parsing and target lookup as Click, but asks Offers instead of sending, so nothing
// runs. A bad wire does not stop the check of the rest.
void Button::CheckWiring(std::vector<std::string>& problems) const {
  for (auto& wire : onClick) {
    Wire w;
    if (!ParseWire(wire, w)) {
      problems.push_back("onClick \"" + wire + "\" is not #path:Method or #path:Method:arg");
      continue;
    }
    SceneObject* target = WireTarget(w);
    if (!target)
      problems.push_back("onClick \"" + wire + "\": no object \"" + w.path + "\"");
    else if (!target->Offers(w.method))
      problems.push_back("onClick \"" + wire + "\": nothing on \"" + w.path + "\" has a method \"" + w.method + "\"");
  }
}

void TextInput::Describe(Fields<TextInput>& f) {
  WidgetFields(f);
  f("text", &TextInput::text)("characterLimit", &TextInput::characterLimit)("prompt", &TextInput::prompt);
}

void TextInput::SetText(const std::string& t) {
  if (characterLimit <= 0) {
    text = t;
    return;
  }
  // The limit counts characters, not bytes: never cut a character of a multi-byte name in half.
  size_t i = 0;
  int chars = 0;
  while (i < t.size() && chars < characterLimit) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    // The lead byte gives the UTF-8 length; a stray byte counts as one character. With limit 2,
    // "éab" takes 2 + 1 bytes and keeps "éa". A sequence cut short at the end can carry i past the
    // size, hence the min below.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    i += len;
    ++chars;
  }
  text = t.substr(0, std::min(i, t.size()));
}

void TextInput::EndEdit() {
  // Copied so that a callback may change onEndEdit while the loop runs.
  auto cbs = onEndEdit;
  for (auto& cb : cbs) cb(text);
}

namespace {
void CollectInOrder(SceneObject* o, std::vector<Widget*>& out) {
  // An inactive object hides its whole subtree, so its children are not visited.
  if (o->destroyed() || !o->activeInHierarchy()) return;
  std::vector<Widget*> own;
  o->GetAll<Widget>(own);
  for (Widget* w : own)
    if (w->IsActiveAndEnabled()) out.push_back(w);
  for (SceneObject* c : o->children()) CollectInOrder(c, out);
}

// The nearest enabled group wins, starting with the widget's own object; a disabled one is passed
// over and the search goes on upwards.
const Group* GroupOf(const Widget& w) {
  for (const SceneObject* o = &w.object(); o; o = o->parent())
    if (auto* g = o->Get<Group>(); g && g->IsActiveAndEnabled()) return g;
  return nullptr;
}

Widget* HitTest(World& w, const PointerEvent& e) {
  std::vector<Widget*> order;
  UiService::WidgetsInDrawOrder(w, order);
  const UiService* ui = w.service<UiService>();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    Widget* wd = *it;
    SceneObject* o = &wd->object();
    bool inside = ui ? ui->PlacedContains(*wd, e.position) : wd->Contains(e.position);
    // Where an object carries several widgets, only the one Get<Widget>() returns can be hit.
    if (!wd->touchable || !inside || o->Get<Widget>() != wd) continue;
    bool refused = false;
    for (auto& c : o->components())
      if (auto* f = dynamic_cast<TouchFilter*>(c.get()); f && !f->AcceptsTouch(e)) refused = true;
    // One refusing filter is enough, and the search then goes on to the widgets beneath.
    if (refused) continue;
    // A plain label or image lets the press through; a slider takes it because it is itself a
    // PointerReceiver.
    bool takes = o->Get<Button>() != nullptr || dynamic_cast<Backdrop*>(wd) != nullptr;
    for (auto& c : o->components())
      if (dynamic_cast<PointerReceiver*>(c.get())) takes = true;
    if (takes) return wd;
  }
  return nullptr;
}

template <class F>
void Deliver(SceneObject* o, F f) {
  // Gathered before any call, so a handler that adds components does not disturb the walk over
  // them.
  std::vector<PointerReceiver*> rs;
  for (auto& c : o->components())
    if (auto* r = dynamic_cast<PointerReceiver*>(c.get()); r && c->IsActiveAndEnabled()) rs.push_back(r);
  for (auto* r : rs) f(*r);
}
}  // namespace

void UiService::WidgetsInDrawOrder(World& w, std::vector<Widget*>& out) {
  size_t first = out.size();
  for (auto& o : w.objects())
    if (!o->parent()) CollectInOrder(o.get(), out);
  // Entries already in out stay. For label, backdrop, button, backdrop, slider, front ends at the
  // second backdrop and the three before it go; with no backdrop nothing is erased.
  size_t front = first;
  for (size_t i = first; i < out.size(); ++i)
    if (dynamic_cast<Backdrop*>(out[i])) front = i;
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(first), out.begin() + static_cast<std::ptrdiff_t>(front));
}

const Backdrop* UiService::FrontBackdrop(World& w) {
  std::vector<Widget*> order;
  WidgetsInDrawOrder(w, order);
  // After the trimming a shown backdrop can only be first in the list; any other widget there
  // makes the cast null.
  return order.empty() ? nullptr : dynamic_cast<const Backdrop*>(order.front());
}

Widget* UiService::TopmostAt(World& w, const PointerEvent& e) const { return HitTest(w, e); }

Vec2 UiService::PlacedCenter(const Widget& w) const {
  const Group* g = evenScale.x == 1 && evenScale.y == 1 ? nullptr : GroupOf(w);
  if (!g) return w.center;
  // With anchor x 640, centre x 740 and scale 0.75, the centre lands at 640 + 100 * 0.75 = 715.
  return {g->anchor.x + (w.center.x - g->anchor.x) * evenScale.x, g->anchor.y + (w.center.y - g->anchor.y) * evenScale.y};
}

Vec2 UiService::PlacedSize(const Widget& w) const {
  if ((evenScale.x == 1 && evenScale.y == 1) || !GroupOf(w)) return w.size;
  // A widget as wide or as tall as the canvas covers the window that way.
  Vec2 s = w.size;
  // Each axis is decided alone: at scale 0.75, a 1280 x 100 strip becomes 1280 x 75.
  if (s.x < 1280) s.x *= evenScale.x;
  if (s.y < 720) s.y *= evenScale.y;
  return s;
}

bool UiService::PlacedContains(const Widget& w, Vec2 p) const {
  Vec2 c = PlacedCenter(w), s = PlacedSize(w);
  return p.x >= c.x - s.x / 2 && p.x <= c.x + s.x / 2 && p.y >= c.y - s.y / 2 && p.y <= c.y + s.y / 2;
}

void UiService::PointerDown(World& w, PointerEvent e) {
  Widget* hit = HitTest(w, e);
  // Done before the miss check, so a press on nothing also ends this pointer's earlier capture.
  captures_.erase(std::remove_if(captures_.begin(), captures_.end(),
                                 [&](auto& c) { return c.pointerId == e.pointerId; }),
                  captures_.end());
  if (!hit) return;
  captures_.push_back({e.pointerId, ObjRef(&hit->object()), e.position});
  Deliver(&hit->object(), [&](PointerReceiver& r) { r.OnPointerDown(e); });
}

void UiService::PointerDrag(World&, PointerEvent e) {
  for (auto& c : captures_)
    if (c.pointerId == e.pointerId && c.target) {
      // Overwrites the caller's delta; the first drag is measured from the press position.
      e.delta = e.position - c.last;
      c.last = e.position;
      Deliver(c.target.get(), [&](PointerReceiver& r) { r.OnPointerDrag(e); });
    }
}

void UiService::PointerUp(World&, PointerEvent e) {
  for (auto it = captures_.begin(); it != captures_.end(); ++it) {
    if (it->pointerId != e.pointerId) continue;
    // The capture is copied and erased before delivery, so IsHeld is already false for this
    // capture in OnPointerUp and the iterator is not used again.
    ObjRef t = it->target;
    captures_.erase(it);
    if (!t) return;
    Deliver(t.get(), [&](PointerReceiver& r) { r.OnPointerUp(e); });
    // Tested again because OnPointerUp may have destroyed the object. Releasing outside the
    // button's placed rectangle cancels the click.
    if (t)
      if (auto* b = t->Get<Button>(); b && PlacedContains(*b, e.position)) b->Click();
    return;
  }
}

Widget* UiService::WidgetAt(World& w, Vec2 p) const {
  // Touch filters see this probe as pointer 0; no capture is made.
  PointerEvent e;
  e.position = p;
  return HitTest(w, e);
}

void RegisterUiComponents(ComponentRegistry& r) {
  r.Add<Canvas>("Canvas");
  r.Add<Backdrop>("Backdrop");
  r.Add<Group>("Group");
  r.Add<Label>("Label");
  r.Add<Image>("Image");
  r.Add<Slider>("Slider");
  r.Add<Button>("Button");
  r.Add<TextInput>("TextInput");
}

}  // namespace sk
