// The interface pass: the widgets of the UI model (HUD and screens), the markers above
// fighters, floating numbers and the kill feed, drawn with Dear ImGui's draw lists in a real
// TTF font. The widget model's canvas is 1280 x 720, origin bottom-left; it is stretched to
// the window (positions) and scaled by the smaller of the two ratios (sizes and text).
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <string_view>

#include "platform/core/log.h"
#include "platform/core/visual.h"
#include "platform/core/world.h"
#include "platform/render/renderer_impl.h"
#include "platform/ui/ui.h"

namespace sk {

namespace {

constexpr float kCanvasW = 1280, kCanvasH = 720;
// Where the kill feed stands, in canvas pixels from the top left: below the match bar and the
// clock (114 px from the top), left of the HUD's camera buttons, at most four lines, so that it
// ends above the ultimate button on a phone's screen too.
constexpr float kFeedTop = 122, kFeedRight = 1036;
constexpr size_t kFeedLines = 4;
// A damage number rises from its hit and is gone within a second.
constexpr float kFloatingLife = 1.0f;

// The alpha is clamped after the multiplication, so a fade factor outside 0..1 cannot spill into
// the packed colour. The red, green and blue parts pass through as they are.
ImU32 Col(Color c, float alphaMul = 1) {
  return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, std::clamp(c.a * alphaMul, 0.0f, 1.0f)));
}
ImU32 Col(float r, float g, float b, float a) { return ImGui::GetColorU32(ImVec4(r, g, b, a)); }

// A disc with a soft edge drawn once into the font atlas (LoadFonts): a filled circle is then
// one textured quad batched with the text, not a fan of thin triangles with an anti-aliased
// fringe, which a software renderer shades many times over.
struct AtlasDisc {
  static constexpr int kSize = 128;
  static constexpr float kRadius = kSize / 2 - 2;  // a margin so that filtering never reaches a neighbour
  // Stays -1 until LoadFonts reserves a place in the atlas, and FillCircle takes that as the sign
  // to draw real circles instead.
  int rect = -1;
  ImVec2 uv0, uv1;
};
AtlasDisc gDisc;

// Takes the quad from the atlas once the disc exists. Below two pixels the scaled-down disc would
// be mostly soft edge, so Dear ImGui's own circle is drawn; `segments` matters for that path
// alone.
void FillCircle(ImDrawList* dl, ImVec2 c, float r, ImU32 col, int segments = 0) {
  if (gDisc.rect < 0 || r < 2) {
    dl->AddCircleFilled(c, r, col, segments);
    return;
  }
  // The quad spans the full 128-texel cell while the disc in it has a radius of 62, so the half
  // side must exceed r for the visible disc to measure r: for r = 31, h = 31 * 64 / 62 = 32.
  float h = r * (AtlasDisc::kSize / 2) / AtlasDisc::kRadius;
  dl->AddImage(ImGui::GetIO().Fonts->TexID, ImVec2(c.x - h, c.y - h), ImVec2(c.x + h, c.y + h), gDisc.uv0, gDisc.uv1,
               col);
}

// Outlines in whole pixels: Dear ImGui then draws an anti-aliased line as one strip from the
// font atlas instead of a strip with two fringes, a third of the triangles, which a software
// renderer pays for one by one.
float Stroke(float t) { return std::max(1.0f, std::round(t)); }

// Converts canvas units to window pixels: sx and sy stretch positions, s scales sizes, and h, the
// window's height, flips y. In a 1600 x 720 window sx = 1.25 and sy = s = 1, so the canvas centre
// (640, 360) lands on (800, 360) and the top edge, y = 720, on 0.
struct Screen {
  float sx, sy, s, h;
  ImVec2 P(Vec2 p) const { return {p.x * sx, h - p.y * sy}; }
  // The screen rectangle of a widget: centre stretched with the window, size scaled evenly;
  // a widget as wide or as tall as the canvas covers the window that way.
  void Rect(Vec2 c, Vec2 size, ImVec2& a, ImVec2& b) const {
    ImVec2 m = P(c);
    // In that 1600 x 720 window a 1280-wide panel becomes 1600 wide and leaves no gap at the
    // sides, while a 100 x 100 button stays 100 x 100 and keeps its shape.
    float w = size.x >= kCanvasW ? size.x * sx : size.x * s;
    float hh = size.y >= kCanvasH ? size.y * sy : size.y * s;
    a = {m.x - w / 2, m.y - hh / 2};
    b = {m.x + w / 2, m.y + hh / 2};
  }
};

void TextCentered(ImDrawList* dl, ImFont* f, float px, ImVec2 c, ImU32 col, std::string_view text,
                  float maxWidth = 0, bool shadow = true) {
  // Text is passed on as a begin and end pointer, so the view needs no terminating zero. A null
  // font or empty text draws nothing.
  if (text.empty() || !f) return;
  const char* b = text.data();
  const char* e = b + text.size();
  ImVec2 ts = f->CalcTextSizeA(px, 1e6f, 0, b, e);
  if (maxWidth > 0 && ts.x > maxWidth) {  // shrink to fit rather than spill over neighbours
    // Width grows in proportion to the pixel size, so one correction is enough: text 200 wide at
    // 20 px, with 100 allowed, is drawn at 10 px. It is measured again because the centring below
    // needs the new size.
    px *= maxWidth / ts.x;
    ts = f->CalcTextSizeA(px, 1e6f, 0, b, e);
  }
  // Whole pixels keep the glyphs from being blurred by filtering between two texels.
  ImVec2 p(std::floor(c.x - ts.x / 2), std::floor(c.y - ts.y / 2));
  if (shadow) {
    float o = std::max(1.0f, px / 18);
    // The shadow takes three quarters of the text's own alpha, so both fade out together: 200
    // gives 150. It goes in first, to lie under the text.
    dl->AddText(f, px, ImVec2(p.x + o, p.y + o), IM_COL32(0, 0, 0, (col >> IM_COL32_A_SHIFT & 0xFF) * 3 / 4), b, e);
  }
  dl->AddText(f, px, p, col, b, e);
}

// Procedural icons for the "Sprites/ui/*", "Sprites/ultimate/*" and "Sprites/dance/*" sprites.
void Icon(ImDrawList* dl, std::string_view name, ImVec2 a, ImVec2 b, ImU32 col) {
  ImVec2 c((a.x + b.x) / 2, (a.y + b.y) / 2);
  float r = std::min(b.x - a.x, b.y - a.y) / 2;
  float t = std::max(2.0f, r * 0.14f);
  auto pt = [&](float x, float y) { return ImVec2(c.x + x * r, c.y + y * r); };
  ImU32 back = Col(0.05f, 0.07f, 0.1f, 0.45f);
  if (name == "crosshair") {
    ImU32 dark = Col(0, 0, 0, 0.6f);
    for (int pass = 0; pass < 2; ++pass) {
      ImU32 cc = pass == 0 ? dark : col;
      float tt = pass == 0 ? t + 2 : t;
      dl->AddLine(pt(0, -0.9f), pt(0, -0.35f), cc, Stroke(tt));
      dl->AddLine(pt(0, 0.35f), pt(0, 0.9f), cc, Stroke(tt));
      dl->AddLine(pt(-0.9f, 0), pt(-0.35f, 0), cc, Stroke(tt));
      dl->AddLine(pt(0.35f, 0), pt(0.9f, 0), cc, Stroke(tt));
    }
    FillCircle(dl, c, std::max(1.5f, r * 0.08f), col);
    return;
  }
  if (name == "hitmarker") {  // four strokes round the crosshair's centre, outlined like it
    for (int pass = 0; pass < 2; ++pass) {
      ImU32 cc = pass == 0 ? Col(0, 0, 0, 0.7f) : col;
      float tt = pass == 0 ? t * 1.3f + 2 : t * 1.3f;
      for (float sx : {-1.0f, 1.0f})
        for (float sy : {-1.0f, 1.0f}) dl->AddLine(pt(sx * 0.35f, sy * 0.35f), pt(sx * 0.9f, sy * 0.9f), cc, Stroke(tt));
    }
    return;
  }
  if (name == "ring") {
    FillCircle(dl, c, r, Col(0.05f, 0.07f, 0.1f, 0.3f), 48);
    dl->AddCircle(c, r, col, 48, Stroke(t * 1.2f));
    return;
  }
  if (name == "knob") {
    FillCircle(dl, c, r, col, 40);
    dl->AddCircle(c, r, Col(0, 0, 0, 0.35f), 40, Stroke(t));
    FillCircle(dl, ImVec2(c.x - r * 0.25f, c.y - r * 0.25f), r * 0.35f, Col(1, 1, 1, 0.35f), 24);
    return;
  }
  if (name == "frame") {  // the chosen one's border
    dl->AddCircle(c, r * 1.02f, Col(1.0f, 0.8f, 0.2f, 1), 48, Stroke(std::max(3.0f, r * 0.07f)));
    return;
  }
  if (name == "lock") {
    dl->AddRectFilled(a, b, Col(0, 0, 0, 0.5f), r * 0.15f);
    dl->AddRectFilled(pt(-0.32f, -0.02f), pt(0.32f, 0.42f), col, 4);
    dl->PathArcTo(pt(0, -0.05f), r * 0.22f, 3.1416f, 6.2832f, 16);
    dl->PathStroke(col, 0, Stroke(t));
    return;
  }
  if (name == "complete") {
    FillCircle(dl, c, r * 0.9f, Col(0.25f, 0.75f, 0.35f, 1), 40);
    dl->AddLine(pt(-0.42f, 0.02f), pt(-0.1f, 0.35f), Col(1, 1, 1, 1), Stroke(t * 1.6f));
    dl->AddLine(pt(-0.1f, 0.35f), pt(0.45f, -0.35f), Col(1, 1, 1, 1), Stroke(t * 1.6f));
    return;
  }
  if (name.rfind("vali_", 0) == 0) {  // a briefcase at home, carried or dropped
    ImU32 st = name == "vali_home" ? Col(0.35f, 0.9f, 0.45f, 1) : name == "vali_carried" ? Col(1, 0.75f, 0.2f, 1)
                                                                                          : Col(1, 0.35f, 0.3f, 1);
    FillCircle(dl, c, r * 0.95f, Col(0, 0, 0, 0.45f), 32);
    dl->AddCircle(c, r * 0.95f, st, 32, Stroke(t));
    dl->AddRectFilled(pt(-0.5f, -0.2f), pt(0.5f, 0.45f), col, 3);
    dl->AddRect(pt(-0.18f, -0.42f), pt(0.18f, -0.2f), col, 2, 0, Stroke(t * 0.8f));
    return;
  }
  if (name == "empty" || name == "none") {  // a slot nobody has taken yet
    if (name == "empty") dl->AddRectFilled(a, b, Col(0.1f, 0.12f, 0.16f, 0.55f), r * 0.3f);
    return;
  }
  if (name == "cooldown") {
    FillCircle(dl, c, r * 1.1f, col, 40);
    return;
  }
  if (name == "fire" || name == "camera") {
    FillCircle(dl, c, r * 1.1f, name == "fire" ? Col(0.75f, 0.12f, 0.08f, 0.55f) : back, 48);
    dl->AddCircle(c, r * 1.1f, Col(1, 1, 1, 0.7f), 48, Stroke(std::max(1.5f, t * 0.6f)));
    r *= 0.75f;
    t = std::max(2.0f, r * 0.14f);
  }
  if (name == "jump") {
    dl->AddTriangleFilled(pt(0, -0.62f), pt(0.5f, -0.05f), pt(-0.5f, -0.05f), col);
    dl->AddRectFilled(pt(-0.18f, -0.1f), pt(0.18f, 0.55f), col, 2);
  } else if (name == "fire") {
    dl->AddCircle(c, r * 0.55f, col, 32, Stroke(t));
    dl->AddLine(pt(0, -0.85f), pt(0, -0.3f), col, Stroke(t));
    dl->AddLine(pt(0, 0.3f), pt(0, 0.85f), col, Stroke(t));
    dl->AddLine(pt(-0.85f, 0), pt(-0.3f, 0), col, Stroke(t));
    dl->AddLine(pt(0.3f, 0), pt(0.85f, 0), col, Stroke(t));
    FillCircle(dl, c, r * 0.12f, col);
  } else if (name == "dance") {
    FillCircle(dl, pt(-0.28f, 0.42f), r * 0.22f, col);
    FillCircle(dl, pt(0.38f, 0.3f), r * 0.22f, col);
    dl->AddLine(pt(-0.1f, 0.42f), pt(-0.1f, -0.5f), col, Stroke(t));
    dl->AddLine(pt(0.56f, 0.3f), pt(0.56f, -0.62f), col, Stroke(t));
    dl->AddLine(pt(-0.1f, -0.5f), pt(0.56f, -0.62f), col, Stroke(t * 1.6f));
  } else if (name == "settings") {
    for (int i = 0; i < 8; ++i) {
      float ang = float(i) * 3.14159f / 4;
      dl->AddLine(pt(std::cos(ang) * 0.4f, std::sin(ang) * 0.4f), pt(std::cos(ang) * 0.72f, std::sin(ang) * 0.72f),
                  col, Stroke(t * 1.8f));
    }
    dl->AddCircle(c, r * 0.42f, col, 24, Stroke(t * 1.5f));
  } else if (name == "camera") {
    dl->PathArcTo(c, r * 0.55f, 3.6f, 8.4f, 24);
    dl->PathStroke(col, 0, Stroke(t));
    dl->AddTriangleFilled(pt(0.55f, -0.05f), pt(0.8f, -0.35f), pt(0.3f, -0.35f), col);
    FillCircle(dl, c, r * 0.16f, col);
  } else if (name == "view") {
    FillCircle(dl, pt(0, -0.42f), r * 0.2f, col);
    dl->AddRectFilled(pt(-0.28f, -0.18f), pt(0.28f, 0.3f), col, 3);
    dl->AddRectFilled(pt(-0.24f, 0.3f), pt(-0.06f, 0.7f), col);
    dl->AddRectFilled(pt(0.06f, 0.3f), pt(0.24f, 0.7f), col);
  } else if (name == "home") {
    dl->AddTriangleFilled(pt(0, -0.7f), pt(0.7f, -0.05f), pt(-0.7f, -0.05f), col);
    dl->AddRectFilled(pt(-0.45f, -0.05f), pt(0.45f, 0.6f), col);
  } else if (name == "coin") {
    FillCircle(dl, c, r * 0.8f, Col(1.0f, 0.78f, 0.2f, 1));
    dl->AddCircle(c, r * 0.6f, Col(0.75f, 0.5f, 0.05f, 1), 24, Stroke(t));
  } else if (name == "diamond") {
    dl->AddQuadFilled(pt(0, -0.8f), pt(0.6f, -0.15f), pt(0, 0.8f), pt(-0.6f, -0.15f), Col(0.4f, 0.85f, 1.0f, 1));
    dl->AddLine(pt(-0.6f, -0.15f), pt(0.6f, -0.15f), Col(1, 1, 1, 0.8f), Stroke(t * 0.7f));
  } else if (name == "locator_mate" || name == "locator_mine") {
    ImU32 c2 = name == "locator_mine" ? Col(1.0f, 0.85f, 0.2f, 1) : Col(0.35f, 1.0f, 0.45f, 1);
    dl->AddTriangleFilled(pt(-0.5f, -0.4f), pt(0.5f, -0.4f), pt(0, 0.45f), c2);
  } else if (name == "turret") {  // the Engineer's ultimate
    dl->AddRectFilled(pt(-0.5f, 0.35f), pt(0.5f, 0.6f), col, 2);
    dl->AddRectFilled(pt(-0.12f, -0.05f), pt(0.12f, 0.35f), col);
    dl->AddRectFilled(pt(-0.35f, -0.4f), pt(0.3f, -0.05f), col, 3);
    dl->AddRectFilled(pt(0.3f, -0.3f), pt(0.8f, -0.16f), col);
  } else if (name == "invisible") {  // the Spy's ultimate
    dl->AddBezierQuadratic(pt(-0.8f, 0), pt(0, -0.8f), pt(0.8f, 0), col, Stroke(t));
    dl->AddBezierQuadratic(pt(-0.8f, 0), pt(0, 0.8f), pt(0.8f, 0), col, Stroke(t));
    FillCircle(dl, c, r * 0.22f, col);
    dl->AddLine(pt(-0.75f, 0.6f), pt(0.75f, -0.6f), col, Stroke(t * 1.4f));
  } else if (name == "star") {
    for (int i = 0; i < 5; ++i) {
      float a0 = -1.5708f + float(i) * 6.2832f / 5, a1 = a0 + 6.2832f / 10, a2 = a0 - 6.2832f / 10;
      dl->AddTriangleFilled(pt(std::cos(a0) * 0.8f, std::sin(a0) * 0.8f), pt(std::cos(a1) * 0.32f, std::sin(a1) * 0.32f),
                            pt(std::cos(a2) * 0.32f, std::sin(a2) * 0.32f), col);
    }
    FillCircle(dl, c, r * 0.33f, col);
  } else if (name == "helmet") {
    dl->PathArcTo(pt(0, 0.15f), r * 0.6f, 3.1416f, 6.2832f, 20);
    dl->PathFillConvex(col);
    dl->AddRectFilled(pt(-0.75f, 0.1f), pt(0.75f, 0.28f), col, 2);
  } else {
    FillCircle(dl, c, r * 0.5f, col);
  }
}

// Widgets under a world-space canvas float above their object; all others are on the screen.
bool InWorldSpace(const SceneObject* o) { return render::MarkerCanvas(o) != nullptr; }

}  // namespace

// Walks up from the object itself, and the nearest Canvas decides: a screen canvas inside a
// world-space one gives null. The result is the canvas object, not the widget; a null argument
// gives null too.
const SceneObject* render::MarkerCanvas(const SceneObject* o) {
  for (; o; o = o->parent())
    if (auto* c = o->Get<Canvas>()) return c->worldSpace ? o : nullptr;
  return nullptr;
}

bool Renderer::Impl::LoadFonts(const std::string& path, std::string& error) {
  Impl& I = *this;
  std::string font;
  std::vector<float> sizes;
  if (!render::ReadInterface(path, font, sizes, error)) return false;
  std::sort(sizes.begin(), sizes.end());
  ImGuiIO& io = ImGui::GetIO();
  for (float s : sizes) {
    if (s < 6 || s > 200) {
      error = path + ": sizes: " + std::to_string(s) + " is not a font size in pixels (6 to 200)";
      return false;
    }
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.PixelSnapH = true;
    ImFont* f = io.Fonts->AddFontFromFileTTF(font.c_str(), s, &cfg);
    if (!f) {
      error = path + ": font: cannot load " + font + " (is fonts-dejavu-core installed?)";
      return false;
    }
    I.fonts.push_back(f);
    I.fontSizes.push_back(s);
  }
  if (!I.fonts.empty()) io.FontDefault = I.fonts[std::min<size_t>(1, I.fonts.size() - 1)];
  gDisc.rect = io.Fonts->AddCustomRectRegular(AtlasDisc::kSize, AtlasDisc::kSize);
  if (!io.Fonts->Build()) {
    error = path + ": the interface's font atlas cannot be built";
    return false;
  }
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  const ImFontAtlasCustomRect* r = io.Fonts->GetCustomRectByIndex(gDisc.rect);
  for (int y = 0; y < AtlasDisc::kSize; ++y)
    for (int x = 0; x < AtlasDisc::kSize; ++x) {
      float dx = float(x) + 0.5f - AtlasDisc::kSize / 2, dy = float(y) + 0.5f - AtlasDisc::kSize / 2;
      float a = std::clamp(AtlasDisc::kRadius - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
      unsigned char* p = px + (size_t(r->Y + y) * size_t(w) + size_t(r->X + x)) * 4;
      p[0] = p[1] = p[2] = 255;
      p[3] = static_cast<unsigned char>(a * 255 + 0.5f);
    }
  io.Fonts->CalcCustomRectUV(r, &gDisc.uv0, &gDisc.uv1);
  return true;
}

// Picks the smallest loaded size that is not below px, or the largest if none is, since shrinking
// glyphs looks better than enlarging them. With sizes 16, 24 and 48, a request for 30 gives the 48
// font and a scale of 0.625. Without loaded fonts it falls back on Dear ImGui's current font,
// taken as 13 px. `scale` is written on both paths and must not be null.
ImFont* Renderer::Impl::Font(float px, float* scale) const {
  if (fonts.empty()) {
    *scale = px / 13.0f;
    return ImGui::GetFont();
  }
  size_t i = 0;
  while (i + 1 < fonts.size() && fontSizes[i] < px) ++i;
  *scale = px / fontSizes[i];
  return fonts[i];
}

ImFont* Renderer::Impl::FontAt(float px) const {
  float scale;
  return Font(px, &scale);
}

// What one DrawInterface draws with: the lists, the canvas's scale to the window, the time.
struct render::InterfaceFrame {
  ImDrawList* dl;  // under Dear ImGui's own windows
  ImDrawList* fg;  // over them
  Screen cv;
  double now;
  int width, height;
  // A panel in front hides what is not its own: the markers, numbers and feed of the world behind.
  bool panelInFront = false;
  UiService* ui = nullptr;
  // Grouped widgets keep together at the window's even scale (UiService::PlacedCenter).
  Vec2 Placed(const Widget& wd) const { return ui ? ui->PlacedCenter(wd) : wd.center; }
  // A text size given in canvas pixels, in window pixels; never under a readable 12.
  float TextPx(float canvasPx) const { return std::max(12.0f, canvasPx * cv.s); }
};

// Names and bars over fighters and turrets, where the world's canvas stands and the scene's
// depth shows it.
void Renderer::Impl::DrawMarkers(World& w, render::InterfaceFrame& U) {
  Impl& I = *this;
  ImDrawList* dl = U.dl;
  const Screen& cv = U.cv;
  const int width = U.width, height = U.height;
  const bool panelInFront = U.panelInFront;
  for (auto& op : w.objects()) {
    SceneObject* o = op.get();
    if (o->destroyed() || !o->activeInHierarchy()) continue;
    auto* wd = o->Get<Widget>();
    if (!wd || !wd->IsActiveAndEnabled()) continue;
    const SceneObject* canvas = render::MarkerCanvas(o);
    if (!canvas || panelInFront || !I.MarkerSeen(canvas)) continue;
    glm::vec3 p(o->position().x, o->position().y, o->position().z);
    glm::vec4 clip = I.viewProj * glm::vec4(p, 1);
    float dist = glm::length(p - I.camPos);
    if (clip.w <= 0.1f || dist < render::kMarkerNear || dist > render::kMarkerFar) continue;
    glm::vec3 ndc = glm::vec3(clip) / clip.w;
    if (std::fabs(ndc.x) > 1.1f || std::fabs(ndc.y) > 1.1f) continue;
    ImVec2 sp((ndc.x * 0.5f + 0.5f) * float(width), (0.5f - ndc.y * 0.5f) * float(height));
    float k = std::clamp(9.0f / dist, 0.45f, 1.3f) * cv.s;
    float fade = std::clamp((render::kMarkerFar - dist) / 15, 0.0f, 1.0f);
    const std::string& n = o->name();
    if (auto* l = o->Get<Label>(); l && !l->text.empty()) {
      float px = std::max(11.0f, 22 * k);
      TextCentered(dl, I.FontAt(px), px, ImVec2(sp.x, sp.y - 20 * k), Col(l->color, fade), l->text);
      I.report.markers.push_back(l->text);
    } else if (auto* img = o->Get<Image>()) {
      float bw = 90 * k, bh = 9 * k;
      ImVec2 a(sp.x - bw / 2, sp.y - bh / 2), b(sp.x + bw / 2, sp.y + bh / 2);
      auto style = I.names.markers.find(n);
      const render::GameNames::Marker mk = style == I.names.markers.end() ? render::GameNames::Marker{} : style->second;
      if (mk.draw == render::GameNames::Marker::BackedBar) {
        dl->AddRectFilled(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), Col(0, 0, 0, 0.55f * fade), 3);
        dl->AddRectFilled(a, ImVec2(a.x + bw * std::clamp(img->fillAmount, 0.0f, 1.0f), b.y),
                          Col(1, 0.92f, 0.75f, 0.9f * fade), 2);
      } else if (mk.draw == render::GameNames::Marker::Icon && img->sprite) {
        std::string_view sn = img->sprite->path;
        sn = sn.substr(sn.rfind('/') + 1);
        float r = 12 * k;
        Icon(dl, sn, ImVec2(sp.x - r, sp.y - 34 * k - r), ImVec2(sp.x + r, sp.y - 34 * k + r), Col(1, 1, 1, fade));
      } else if (img->fillAmount > 0) {
        Color c = img->color;
        if (mk.ownColor) c = {mk.color.r, mk.color.g, mk.color.b, 1};
        dl->AddRectFilled(a, ImVec2(a.x + bw * std::clamp(img->fillAmount, 0.0f, 1.0f), b.y), Col(c, fade), 2);
      }
    }
  }
}

// Numbers over what the player hits rise and fade over a second.
void Renderer::Impl::DrawFloatingNumbers(render::InterfaceFrame& U) {
  Impl& I = *this;
  const bool panelInFront = U.panelInFront;
  ImDrawList* dl = U.dl;
  const double now = U.now;
  const int width = U.width, height = U.height;
  for (auto it = I.floating.begin(); it != I.floating.end();) {
    float age = float(now - it->born);
    if (age > kFloatingLife || age < 0) {
      it = I.floating.erase(it);
      continue;
    }
    glm::vec4 clip = I.viewProj * glm::vec4(it->pos + glm::vec3(0, 0.8f * age, 0), 1);
    if (clip.w > 0.1f && I.q.effects && !panelInFront) {
      glm::vec3 ndc = glm::vec3(clip) / clip.w;
      ImVec2 sp((ndc.x * 0.5f + 0.5f) * float(width), (0.5f - ndc.y * 0.5f) * float(height));
      float px = U.TextPx(30) * (1.0f + 0.4f * std::max(0.0f, 0.2f - age) * 5);
      TextCentered(dl, I.FontAt(px), px, sp, Col(it->color, 1.0f - age / kFloatingLife), it->text);
    }
    ++it;
  }
}

// The HUD and the screens, bottom up as the widget model orders them (a parent before its
// children, children in order), so what the game shows later over a panel lies on top.
void Renderer::Impl::DrawWidgets(World& w, render::InterfaceFrame& U) {
  Impl& I = *this;
  std::vector<Widget*> order;
  UiService::WidgetsInDrawOrder(w, order);
  std::vector<SceneObject*> objects;
  for (Widget* wd : order)
    if (objects.empty() || objects.back() != &wd->object()) objects.push_back(&wd->object());
  for (SceneObject* o : objects) {
    if (InWorldSpace(o)) continue;
    // The first widget of the object places it; an image beside another widget is that
    // widget's face and moves with it (the fire button follows the finger).
    Widget* lead = nullptr;
    for (auto& c : o->components())
      if (auto* wd = dynamic_cast<Widget*>(c.get()); wd && wd->IsActiveAndEnabled()) {
        lead = wd;
        break;
      }
    if (!lead) continue;
    for (auto& c : o->components()) {
      auto* wd = dynamic_cast<Widget*>(c.get());
      if (wd && wd->IsActiveAndEnabled()) I.DrawWidget(U, *o, *wd, lead);
    }
  }
}

// One widget of `o` (`lead` places it: an image beside another widget is that widget's face).
void Renderer::Impl::DrawWidget(render::InterfaceFrame& U, const SceneObject& object, Widget& widget,
                                const Widget* lead) {
  Impl& I = *this;
  ImDrawList* dl = U.dl;
  const Screen& cv = U.cv;
  const double now = U.now;
  const SceneObject* o = &object;
  Widget* wd = &widget;
  Vec2 centre = U.Placed(*wd);
  if (dynamic_cast<Image*>(wd) && wd != lead) centre = U.Placed(*lead);
  ImVec2 a, b;
  cv.Rect(centre, wd->size, a, b);
  float round = wd->size.x >= kCanvasW ? 0.0f : std::min(std::min(b.x - a.x, b.y - a.y) * 0.18f, 18 * cv.s);
  // A fill over a large part of the window (a tint over all of it, a panel's backdrop) without
  // the texture lookup of the others' pixels: the same pixels, at about half their cost.
  auto plainFill = [&](ImVec2 from, ImVec2 to, ImU32 col, float rounding) {
    if (rounding <= 0 && (to.x - from.x) * (to.y - from.y) >= 0.25f * float(U.width) * float(U.height)) {
      I.flatRects.push_back({from.x, from.y, to.x, to.y, col});
      render::AddFlatRect(dl, &I.flatRects.back());
    } else {
      dl->AddRectFilled(from, to, col, rounding);
    }
  };
  if (auto* bd = dynamic_cast<Backdrop*>(wd)) {
    plainFill(a, b, Col(bd->color), 0);
  } else if (auto* img = dynamic_cast<Image*>(wd)) {
    float filled = std::clamp(img->fillAmount, 0.0f, 1.0f);
    if (filled <= 0) return;
    if (img->sprite) {
      const std::string& sp = img->sprite->path;
      std::string_view n, rest;
      using Sprite = render::GameNames::Sprite;
      Sprite::Draw draw = I.names.SpriteDraw(sp, n, &rest);
      if (draw != Sprite::Icon && draw != Sprite::Pointer) {
        GLuint tex = draw == Sprite::Face || draw == Sprite::Figure ? I.Portrait(sp, draw == Sprite::Figure)
                                                                    : I.ItemPortrait(sp, rest, draw == Sprite::Helmet);
        if (tex) {  // the picture brings its backing
          dl->AddImageRounded(ImTextureID(intptr_t(tex)), a, b, ImVec2(0, 1), ImVec2(1, 0), Col(img->color), round);
          return;
        }
      }
      if (draw == Sprite::Pointer) {
        // A bold arrow across the whole widget, outlined dark so that it reads over sky and walls.
        float ang = o->euler().z * 3.14159265f / 180.0f, r = (b.x - a.x) / 2;
        ImVec2 m((a.x + b.x) / 2, (a.y + b.y) / 2), d(std::cos(ang), -std::sin(ang)), q(-d.y, d.x);
        auto at = [&](float along, float across) {
          return ImVec2(m.x + (d.x * along + q.x * across) * r, m.y + (d.y * along + q.y * across) * r);
        };
        const ImVec2 head[3] = {at(0.95f, 0), at(0.1f, 0.6f), at(0.1f, -0.6f)};
        const ImVec2 shaft[4] = {at(0.15f, 0.22f), at(-0.85f, 0.22f), at(-0.85f, -0.22f), at(0.15f, -0.22f)};
        const ImU32 edge = Col(0, 0, 0, 0.7f * img->color.a), fill = Col(img->color);
        dl->AddConvexPolyFilled(shaft, 4, fill);
        dl->AddConvexPolyFilled(head, 3, fill);
        dl->AddPolyline(head, 3, edge, ImDrawFlags_Closed, Stroke(2.5f * cv.s));
        dl->AddPolyline(shaft, 4, edge, ImDrawFlags_Closed, Stroke(2.5f * cv.s));
        return;
      }
      if (n == "outline") {  // the mark round a chosen card: the widget's own edge
        dl->AddRect(a, b, Col(img->color), round, 0, Stroke(4 * cv.s));
        return;
      }
      float inset = (b.x - a.x) * 0.12f;
      Icon(dl, n, ImVec2(a.x + inset, a.y + inset), ImVec2(b.x - inset, b.y - inset), Col(img->color));
    } else {
      ImVec2 e(a.x + (b.x - a.x) * filled, b.y);
      plainFill(a, e, Col(img->color), filled < 1 ? std::min(round, 3.0f) : round);
    }
  } else if (auto* bt = dynamic_cast<Button*>(wd)) {
    // A button wired to nothing (a dialog's backdrop) or over the whole canvas only keeps
    // touches from what lies under it; its look, if any, is an image beside it.
    if ((bt->onClick.empty() && bt->listeners.empty()) || (bt->size.x >= kCanvasW && bt->size.y >= kCanvasH))
      return;
    ImVec2 m((a.x + b.x) / 2, (a.y + b.y) / 2);
    bool roundBtn = std::fabs((b.x - a.x) - (b.y - a.y)) < 2;
    float alpha = bt->interactable ? 1.0f : 0.45f;
    if (roundBtn) {
      FillCircle(dl, m, (b.x - a.x) / 2, Col(0.08f, 0.1f, 0.14f, 0.5f * alpha), 40);
      dl->AddCircle(m, (b.x - a.x) / 2, Col(1, 1, 1, 0.7f * alpha), 40, Stroke(std::max(1.5f, 2.5f * cv.s)));
    } else {
      dl->AddRectFilled(a, b, Col(0.95f, 0.62f, 0.12f, 0.95f * alpha), round);
      dl->AddRectFilled(ImVec2(a.x, (a.y + b.y) / 2), b, Col(0.85f, 0.45f, 0.05f, 0.6f * alpha), round,
                        ImDrawFlags_RoundCornersBottom);
      dl->AddRect(a, b, Col(0.3f, 0.15f, 0, 0.8f * alpha), round, 0, Stroke(2 * cv.s));
    }
  } else if (auto* l = dynamic_cast<Label*>(wd)) {
    if (l->text.empty()) return;
    I.report.texts.push_back(l->text);
    float px = U.TextPx(float(l->fontSize));
    ImVec2 m((a.x + b.x) / 2, (a.y + b.y) / 2);
    TextCentered(dl, I.FontAt(px), px, m, Col(l->color), l->text, (b.x - a.x) * 1.02f);
  } else if (auto* s = dynamic_cast<Slider*>(wd)) {
    float u = s->maxValue > s->minValue ? (s->value - s->minValue) / (s->maxValue - s->minValue) : 0;
    float my = (a.y + b.y) / 2, th = (b.y - a.y) * 0.3f;
    dl->AddRectFilled(ImVec2(a.x, my - th / 2), ImVec2(b.x, my + th / 2), Col(0, 0, 0, 0.5f), th / 2);
    dl->AddRectFilled(ImVec2(a.x, my - th / 2), ImVec2(a.x + (b.x - a.x) * u, my + th / 2),
                      Col(0.95f, 0.62f, 0.12f, 1), th / 2);
    FillCircle(dl, ImVec2(a.x + (b.x - a.x) * u, my), (b.y - a.y) * 0.5f, Col(1, 1, 1, 1), 24);
  } else if (auto* ti = dynamic_cast<TextInput*>(wd)) {
    dl->AddRectFilled(a, b, Col(1, 1, 1, 0.92f), 6 * cv.s);
    dl->AddRect(a, b, Col(0.2f, 0.2f, 0.25f, 1), 6 * cv.s, 0, 2);
    float px = U.TextPx(26);
    std::string shown = ti->text;
    if (int(now * 2) % 2 == 0) shown += "|";
    TextCentered(dl, I.FontAt(px), px, ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2), Col(0.1f, 0.1f, 0.12f, 1), shown,
                 b.x - a.x - 8, false);
  }
}

// The kill feed, newest at the bottom, each line for five seconds: under the clock, its right
// edge left of the camera buttons' column (x 1048 on the canvas and beyond), so that no line
// ever covers a control.
void Renderer::Impl::DrawFeed(render::InterfaceFrame& U) {
  Impl& I = *this;
  const Screen& cv = U.cv;
  const double now = U.now;
  ImDrawList* fg = U.fg;
  const bool panelInFront = U.panelInFront;
  const float feedRight = kFeedRight * cv.sx;
  float y = kFeedTop * cv.sy;
  while (I.feed.size() > kFeedLines) I.feed.erase(I.feed.begin());
  for (auto it = I.feed.begin(); it != I.feed.end();) {
    float age = float(now - it->born);
    if (age > 5 || age < 0 || panelInFront) {
      it = I.feed.erase(it);
      continue;
    }
    float fade = std::clamp((5 - age) / 0.6f, 0.0f, 1.0f);
    float px = U.TextPx(20);
    ImFont* f = I.FontAt(px);
    std::string mid = "  x  ";
    ImVec2 s1 = f->CalcTextSizeA(px, 1e6f, 0, it->killer.c_str()), s2 = f->CalcTextSizeA(px, 1e6f, 0, mid.c_str()),
           s3 = f->CalcTextSizeA(px, 1e6f, 0, it->victim.c_str());
    float total = s1.x + s2.x + s3.x, x = feedRight - 8 * cv.s - total;
    fg->AddRectFilled(ImVec2(x - 8, y - 3), ImVec2(feedRight, y + s1.y + 3), Col(0, 0, 0, 0.45f * fade), 4);
    fg->AddText(f, px, ImVec2(x, y), Col(it->killerColor, fade), it->killer.c_str());
    fg->AddText(f, px, ImVec2(x + s1.x, y), Col(1, 1, 1, fade), mid.c_str());
    fg->AddText(f, px, ImVec2(x + s1.x + s2.x, y), Col(it->victimColor, fade), it->victim.c_str());
    y += s1.y + 8;
    ++it;
  }
}

void Renderer::DrawInterface(World& w, int width, int height) {
  Impl& I = *impl_;
  render::InterfaceFrame U{ImGui::GetBackgroundDrawList(), ImGui::GetForegroundDrawList(),
                           Screen{float(width) / kCanvasW, float(height) / kCanvasH, 0, float(height)},
                           w.time().realtime, width, height};
  U.cv.s = std::min(U.cv.sx, U.cv.sy);
  I.now = U.now;
  I.flatRects.clear();  // the last frame's lists are drawn
  U.panelInFront = UiService::FrontBackdrop(w) != nullptr;
  // Touches follow the same layout as the widgets drawn.
  U.ui = w.service<UiService>();
  if (U.ui) U.ui->evenScale = {U.cv.s / U.cv.sx, U.cv.s / U.cv.sy};
  I.DrawMarkers(w, U);
  I.DrawFloatingNumbers(U);
  I.DrawWidgets(w, U);
  I.DrawFeed(U);
}

}  // namespace sk
