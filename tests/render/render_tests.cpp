// The renderer on a small scene in a hidden window (SDL's offscreen video, Mesa's software GL):
// the pixels it draws, read back, against where the scene's objects are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "platform/animation/animator_component.h"
#include "platform/audio/openal_device.h"
#include "platform/core/clock.h"
#include "platform/core/render_scene.h"
#include "platform/core/resources.h"
#include "platform/core/value.h"
#include "platform/core/visual.h"
#include "platform/core/world.h"
#include "platform/input/desktop_input.h"
#include "platform/render/figures.h"
#include "platform/render/looks.h"
#include "platform/render/renderer.h"
#include "platform/render/window.h"
#include "platform/ui/ui.h"

namespace sk {
namespace {

constexpr int kW = 320, kH = 180;

struct Scene {
  ComponentRegistry registry;
  VirtualClock clock;
  std::shared_ptr<Resources> resources = std::make_shared<Resources>(SK_CONTENT_DIR, registry);
  World world{clock, resources, 1};
  GameWindow window;
  Renderer renderer;
  SceneObject* camera = nullptr;
  std::vector<unsigned char> rgb;

  bool Open(std::string& error) {
    WindowOptions o;
    o.width = kW;
    o.height = kH;
    o.hidden = true;
    o.vsync = false;
    if (!window.Open(o, error) || !renderer.Init(SK_CONTENT_DIR, &error)) return false;
    renderer.SetQuality(2);
    camera = world.Create("Camera");
    camera->Add<CameraView>();
    camera->SetPosition({0, 2, -10});  // looking along +z
    return true;
  }
  SceneObject* RedBox(Vec3 at) {
    SceneObject* o = world.Create("Box");
    auto* mv = o->Add<MeshVisual>();
    mv->size = {1.5f, 1.5f, 1.5f};
    mv->color = {1, 0, 0, 1};
    o->SetPosition(at);
    return o;
  }
  void Draw(int frames) {
    for (int i = 0; i < frames; ++i) {
      renderer.DrawScene(world, camera, kW, kH);
      int w = 0, h = 0;
      ASSERT_TRUE(window.ReadPixels(rgb, w, h));
      window.Present();
    }
  }
  // Frames of the scene and the interface over it, the last one read back into rgb.
  void DrawWithInterface(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      renderer.DrawScene(world, camera, kW, kH);
      window.BeginInterface();
      renderer.DrawInterface(world, kW, kH);
      window.EndInterface();
      int w = 0, h = 0;
      EXPECT_TRUE(window.ReadPixels(rgb, w, h));
      window.Present();
    }
  }
  // The pixel where a point of the world shows, by the camera's 60 degree view (rows from the
  // top, as ReadPixels gives them).
  const unsigned char* At(Vec3 p) const {
    float t = std::tan(30.0f * 3.14159265f / 180), d = p.z + 10;
    int x = int((0.5f + 0.5f * p.x / (d * t * float(kW) / float(kH))) * kW);
    int y = int((0.5f - 0.5f * (p.y - 2) / (d * t)) * kH);
    return &rgb[(size_t(std::clamp(y, 0, kH - 1)) * kW + size_t(std::clamp(x, 0, kW - 1))) * 3];
  }
  bool RedAt(Vec3 p) const {
    const unsigned char* c = At(p);
    return c[0] > 90 && c[0] > c[1] + 50 && c[0] > c[2] + 50;
  }
  int Brightness(Vec3 p) const {
    const unsigned char* c = At(p);
    return int(c[0]) + int(c[1]) + int(c[2]);
  }
  SceneObject* Shape(Vec3 at, Vec3 size, const char* material, const char* shape = "box") {
    SceneObject* o = world.Create(material);
    auto* mv = o->Add<MeshVisual>();
    mv->shape = shape;
    mv->size = size;
    mv->materials = {material};
    o->SetPosition(at);
    return o;
  }
};

// Every program a material can be drawn with is made at start: a frame that meets its first
// effect, see-through surface or shadowed pattern compiles none (such a frame took a software
// driver 55 to 130 ms), at a level with shadows and at one without.
TEST(Passes, NoFrameCompilesAProgram) {
  Scene s;
  std::string error;
  ASSERT_TRUE(s.Open(error)) << error;
  s.Shape({0, -0.5f, 10}, {40, 1, 40}, "ground");
  const char* kinds[] = {"wall", "crate", "cover", "gate", "explosion", "muzzle_flash", "shockwave"};
  float x = -5;
  for (const char* m : kinds) s.Shape({x += 1.6f, 1, 3}, {1, 1, 1}, m, "sphere");
  for (int level : {2, 0}) {
    s.renderer.SetQuality(level);
    for (int frame = 0; frame < 3; ++frame) {
      s.renderer.DrawScene(s.world, s.camera, kW, kH);
      s.window.Present();
      EXPECT_EQ(s.renderer.lastFrame().programsMade, 0) << "level " << level << ", frame " << frame;
    }
  }
}

// Pieces that stand still are drawn merged; one that moves or goes must not stay where the
// merged copy had it, and the others stay drawn.
TEST(StillPieces, AMergedPieceThatMovesOrGoesIsDrawnWhereItIsNow) {
  Scene s;
  std::string error;
  ASSERT_TRUE(s.Open(error)) << error;
  // In one square of the arena, so that they share a batch.
  SceneObject* a = s.RedBox({2, 1, 0});
  SceneObject* b = s.RedBox({5, 1, 0});
  SceneObject* c = s.RedBox({8, 1, 0});
  s.Draw(1);
  const int apart = s.renderer.lastFrame().drawCalls;
  EXPECT_EQ(apart, 3);
  s.Draw(40);
  EXPECT_LT(s.renderer.lastFrame().drawCalls, apart) << "still pieces are drawn merged";
  for (Vec3 p : {Vec3{2, 1, 0}, Vec3{5, 1, 0}, Vec3{8, 1, 0}}) EXPECT_TRUE(s.RedAt(p));

  b->SetPosition({-2, 1, 0});
  c->SetActive(false);
  s.Draw(1);
  EXPECT_TRUE(s.RedAt({2, 1, 0}));
  EXPECT_TRUE(s.RedAt({-2, 1, 0})) << "the moved piece shows where it is now";
  EXPECT_FALSE(s.RedAt({5, 1, 0})) << "the moved piece is not left where it was";
  EXPECT_FALSE(s.RedAt({8, 1, 0})) << "the hidden piece is gone";
  (void)a;
}

// A briefcase's pointer (game.json's "pointer" sprites) is a bold arrow across its widget,
// turned by the object's roll: it covers a sixth of the widget or more, more of it on the side
// it points to.
TEST(Markers, ABriefcasePointerIsABoldArrowTurnedByItsObject) {
  Scene s;
  std::string error;
  ASSERT_TRUE(s.Open(error)) << error;
  SceneObject* hud = s.world.Create("HUD");
  hud->Add<Canvas>();
  SceneObject* arrow = s.world.Create("DirecVali0", hud);
  auto* img = arrow->Add<Image>();
  static const Sprite sprite{"Sprites/ui/arrow_vali_0", 52, 52};  // as the scene's sprite index has it
  img->SetSprite(&sprite);
  img->center = {640, 360};
  img->size = {200, 200};  // 50 by 50 of the 320 by 180 window
  img->color = {1, 0.45f, 0.38f, 1};
  auto coloured = [&](int x0, int x1) {
    s.DrawWithInterface();
    int n = 0;
    for (int y = kH / 2 - 25; y < kH / 2 + 25; ++y)
      for (int x = x0; x < x1; ++x) {
        const unsigned char* c = &s.rgb[(size_t(y) * kW + size_t(x)) * 3];
        n += c[0] > 180 && c[0] > c[2] + 80;
      }
    return n;
  };
  const int left = coloured(kW / 2 - 25, kW / 2), right = coloured(kW / 2, kW / 2 + 25);
  EXPECT_GT(left + right, 2500 / 6) << "a sixth of the widget or more, not a sliver";
  EXPECT_GT(right, left) << "pointing right at 0 degrees, its head is on the right";
  arrow->SetEuler({0, 0, 180});
  EXPECT_GT(coloured(kW / 2 - 25, kW / 2), coloured(kW / 2, kW / 2 + 25)) << "turned to point left";
}

// A fill over most of the window (the low-health tint over all of it) is drawn by a program of
// its own, without the texture lookup: its pixels must be those a small fill of the same colour
// gives, over the same scene, and it must show.
TEST(Markers, ALargeFillTintsTheWindowAsASmallOneDoes) {
  Scene s;
  std::string error;
  ASSERT_TRUE(s.Open(error)) << error;
  s.RedBox({0, 2, 0});
  SceneObject* hud = s.world.Create("HUD");
  hud->Add<Canvas>();
  auto* tint = s.world.Create("Tint", hud)->Add<Image>();
  tint->color = {0.8f, 0.02f, 0.02f, 0.2f};
  tint->center = {640, 360};
  auto draw = [&](Vec2 size) {
    tint->size = size;
    s.DrawWithInterface();
  };
  draw({0, 0});
  draw({0, 0});  // the box merged, as it stays
  const std::vector<unsigned char> bare = s.rgb;
  draw({400, 200});  // a ninth of the window: drawn as every other fill
  const std::vector<unsigned char> small = s.rgb;
  draw({1280, 720});
  const std::vector<unsigned char>& large = s.rgb;
  struct Spot {
    const char* what;
    int x, y;
  };
  // Inside the small fill's 100 x 50 pixels round the centre.
  for (const Spot& p : {Spot{"the sky", kW / 2, kH / 2 - 20}, Spot{"the box", kW / 2, kH / 2},
                        Spot{"under the horizon", kW / 2 + 40, kH / 2 + 20}}) {
    const size_t i = (size_t(p.y) * kW + size_t(p.x)) * 3;
    for (size_t c = 0; c < 3; ++c)
      EXPECT_EQ(int(large[i + c]), int(small[i + c])) << p.what << ", channel " << c;
    EXPECT_GT(int(large[i]) - int(large[i + 2]), int(bare[i]) - int(bare[i + 2])) << p.what << " is redder";
  }
  const size_t corner = (size_t(3) * kW + 3) * 3;
  EXPECT_NE(large[corner + 2], bare[corner + 2]) << "the whole window is tinted";
}

// The names over fighters stand in the world: one behind a wall is hidden, one in the open
// shown, and one that comes out from behind the wall is shown again.
TEST(Markers, ANameBehindAWallIsHidden) {
  Scene s;
  std::string error;
  ASSERT_TRUE(s.Open(error)) << error;
  s.RedBox({0, 1, 0});  // the camera's line to (0, 1, 5) passes through it
  auto marker = [&](const char* name, Vec3 at) {
    SceneObject* canvas = s.world.Create(name);
    canvas->Add<Canvas>()->worldSpace = true;
    canvas->SetPosition(at);
    SceneObject* label = s.world.Create("Name", canvas);
    label->Add<Label>()->text = name;
    return canvas;
  };
  SceneObject* hidden = marker("behind", {0, 1, 5});
  marker("open", {4, 1, 5});
  // The answers come in a later frame, once the driver has drawn the one that asked (reading
  // the picture back makes it finish each frame, as a window's swap does).
  auto shown = [&] {
    s.DrawWithInterface(4);
    return s.renderer.lastFrame().markers;
  };
  EXPECT_EQ(shown(), std::vector<std::string>{"open"});
  hidden->SetPosition({-4, 1, 5});
  std::vector<std::string> both = shown();
  std::sort(both.begin(), both.end());
  EXPECT_EQ(both, (std::vector<std::string>{"behind", "open"}));
}

// The scene's passes, one small scene each, checked by the pixels they leave.

// Shadow pass: a box over the ground darkens the ground where the sun's line through it
// meets it, at a level that draws shadows, and not at one that draws none.
TEST(Passes, TheSunShadowsTheGroundOnlyAtALevelWithShadows) {
  Scene s;
  std::string error;
  ASSERT_TRUE(s.Open(error)) << error;
  s.Shape({0, -0.1f, 10}, {40, 0.2f, 40}, "ground");
  SceneObject* box = s.RedBox({0, 3, 3});
  box->Get<MeshVisual>()->size = {2, 2, 2};
  // content/render/world.json's sun: towards (-0.45, 0.8, -0.35).
  const Vec3 shade{0.45f / 0.8f * 3, 0, 3 + 0.35f / 0.8f * 3}, open{-3.5f, 0, 4.3f};
  s.Draw(1);
  EXPECT_LT(s.Brightness(shade), s.Brightness(open) * 0.8) << "no shadow under the box";
  s.renderer.SetQuality(0);
  s.Draw(1);
  EXPECT_GT(s.Brightness(shade), s.Brightness(open) * 0.9) << "a shadow at a level without shadows";
}

// Sky pass: what nothing covers is sky, and the ground hides it below the horizon.
TEST(Passes, TheSkyShowsWhereNothingCoversIt) {
  Scene s;
  std::string error;
  ASSERT_TRUE(s.Open(error)) << error;
  s.Draw(1);
  const unsigned char* top = &s.rgb[(5 * size_t(kW) + kW / 2) * 3];
  EXPECT_GT(int(top[2]), int(top[0]) + 30) << "the sky is blue overhead";
  s.Shape({0, -0.1f, 10}, {200, 0.2f, 200}, "ground");
  s.Draw(1);
  const unsigned char* ground = s.At({0, 0, 8});
  EXPECT_GT(int(ground[1]), int(ground[2]) + 8) << "grass, not sky, under the horizon";
  top = &s.rgb[(5 * size_t(kW) + kW / 2) * 3];
  EXPECT_GT(int(top[2]), int(top[0]) + 30);
}

// Blended pass: a see-through shape in front of a red box leaves it showing through, tinted.
TEST(Passes, ASeeThroughShapeShowsWhatLiesBehind) {
  Scene s;
  std::string error;
  ASSERT_TRUE(s.Open(error)) << error;
  s.RedBox({0, 1, 5});
  s.Draw(1);
  std::vector<unsigned char> bare(s.At({0, 1, 5}), s.At({0, 1, 5}) + 3);
  s.Shape({0, 1, 2}, {2, 2, 0.2f}, "cage");  // alpha 0.35, a pale blue
  s.Draw(1);
  const unsigned char* through = s.At({0, 1, 5});
  EXPECT_TRUE(s.RedAt({0, 1, 5})) << "the box shows through";
  EXPECT_GT(int(through[2]), int(bare[2]) + 20) << "tinted by the shape in front";
}

// Blended pass: a see-through volume round the camera (a base's gate at the start) tints
// nothing, one just ahead only faintly, one further off as its material says.
TEST(Passes, ASeeThroughVolumeFadesNearTheCameraAndIsNothingFromInside) {
  Scene s;
  std::string error;
  ASSERT_TRUE(s.Open(error)) << error;
  s.RedBox({0, 1, 5});
  s.Draw(1);
  const int bare = s.At({0, 1, 5})[2];
  SceneObject* volume = s.Shape({0, 2, 0}, {4, 4, 4}, "cage");
  struct Case {
    float z;  // the volume's centre; the camera stands at z = -10
    int least, most;  // the blue it adds over the red box
  };
  const Case cases[] = {
      {-9, -3, 3},    // round the camera
      {-6, 4, 25},    // its face 2 m ahead
      {1, 15, 255},   // 9 m ahead: as drawn from afar
  };
  int tints[3] = {};
  for (size_t i = 0; i < 3; ++i) {
    volume->SetPosition({0, 2, cases[i].z});
    s.Draw(1);
    tints[i] = int(s.At({0, 1, 5})[2]) - bare;
    EXPECT_GE(tints[i], cases[i].least) << "at z " << cases[i].z;
    EXPECT_LE(tints[i], cases[i].most) << "at z " << cases[i].z;
  }
  EXPECT_LT(tints[1], tints[2]) << "nearer is fainter: " << tints[1] << " against " << tints[2];
}

// Effects: each row of the table says whether it is drawn at a level without effects;
// an explosion and a muzzle flash are (they tell the player where danger is), a blast's
// ring is not.
TEST(Passes, EffectsDrawAtTheLevelsTheirRowGives) {
  Scene s;
  std::string error;
  ASSERT_TRUE(s.Open(error)) << error;
  const Vec3 blast{-2, 3, 5}, flash{2, 3, 5}, ring{0, 0.5f, 5};
  s.Draw(1);
  const int skyBlast = s.Brightness(blast), skyFlash = s.Brightness(flash);
  const std::vector<unsigned char> sky = s.rgb;
  // Whether anything shows along the ring's radius (it starts small and grows).
  auto ringShows = [&] {
    for (float x = 0; x < 2; x += 0.02f) {
      size_t i = size_t(s.At({x, 0.5f, 5}) - s.rgb.data());
      if (std::abs(int(s.rgb[i]) - sky[i]) + std::abs(int(s.rgb[i + 2]) - sky[i + 2]) > 24) return true;
    }
    return false;
  };
  s.Shape(blast, {3, 3, 3}, "explosion", "sphere");
  s.Shape(flash, {3, 3, 3}, "muzzle_flash", "sphere");
  s.Shape(ring, {4, 0.2f, 4}, "shockwave", "sphere")->SetEuler({90, 0, 0});  // stood up to face the camera
  s.Draw(1);
  EXPECT_NE(s.Brightness(blast), skyBlast);
  EXPECT_NE(s.Brightness(flash), skyFlash);
  EXPECT_TRUE(ringShows());
  s.renderer.SetQuality(0);
  s.Draw(1);
  EXPECT_NE(s.Brightness(blast), skyBlast) << "an explosion is drawn at every level";
  EXPECT_NE(s.Brightness(flash), skyFlash) << "a muzzle flash is drawn at every level";
  EXPECT_FALSE(ringShows()) << "a blast's ring is left out where effects are";
}

// Effects look like what they are: a flash is a star that is gone within a fifth of a second,
// an impact thin sparks (most of its disc left clear), a blast's ring lit at its rim and clear
// in its middle, an explosion fire that turns to smoke, a tracer nothing until it moves and
// then a streak along its way.
TEST(Passes, EffectsLookLikeWhatTheyAre) {
  Scene s;
  std::string error;
  ASSERT_TRUE(s.Open(error)) << error;
  s.Draw(1);
  const std::vector<unsigned char> sky = s.rgb;
  // The pixels that differ from the bare sky within a box of the screen.
  auto lit = [&](int x0, int y0, int x1, int y1, int* wide = nullptr, int* tall = nullptr) {
    int n = 0, lx = kW, hx = -1, ly = kH, hy = -1;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        size_t i = (size_t(y) * kW + size_t(x)) * 3;
        if (std::abs(int(s.rgb[i]) - sky[i]) + std::abs(int(s.rgb[i + 1]) - sky[i + 1]) +
                std::abs(int(s.rgb[i + 2]) - sky[i + 2]) > 24) {
          ++n;
          lx = std::min(lx, x), hx = std::max(hx, x), ly = std::min(ly, y), hy = std::max(hy, y);
        }
      }
    if (wide) *wide = hx - lx + 1;
    if (tall) *tall = hy - ly + 1;
    return n;
  };
  // The flash: a star, bright at its heart, gone after 0.2 s.
  SceneObject* flash = s.Shape({0, 4, 0}, {2, 2, 2}, "muzzle_flash", "sphere");
  s.Draw(1);
  const unsigned char* heart = s.At({0, 4, 0});
  EXPECT_GT(int(heart[0]) + heart[1] + heart[2], 600) << "a flash is white hot at its heart";
  const int star = lit(0, 0, kW, kH);
  EXPECT_GT(star, 0);
  s.world.Tick(0.2);
  s.Draw(1);
  EXPECT_EQ(lit(0, 0, kW, kH), 0) << "a flash is gone within a fifth of a second";
  flash->SetActive(false);
  // The impact: sparks over a 4 m disc, the disc mostly clear.
  SceneObject* impact = s.Shape({0, 4, 0}, {4, 4, 0.1f}, "impact", "sphere");
  s.Draw(1);
  const float discPixels = 3.14159f * std::pow(2.0f / (10 * std::tan(0.5236f)) * kH / 2, 2.0f);
  const int sparks = lit(0, 0, kW, kH);
  EXPECT_GT(sparks, 20) << "an impact shows";
  EXPECT_LT(float(sparks), 0.5f * discPixels) << "an impact is sparks, not a disc";
  impact->SetActive(false);
  // The ring: lit at its rim, clear at its middle.
  SceneObject* ring = s.Shape({0, 2, 0}, {6, 0.2f, 6}, "shockwave", "sphere");
  ring->SetEuler({90, 0, 0});  // its ground stood up to face the camera
  s.Draw(1);
  s.world.Tick(0.3);  // grown to its full reach
  s.Draw(1);
  EXPECT_GT(s.Brightness({2.6f, 2, 0}), s.Brightness({0, 2, 0}) + 30) << "a ring, not a ball";
  ring->SetActive(false);
  // The explosion: bright at first, darker than the sky as it fades to smoke.
  SceneObject* blast = s.Shape({0, 4, 0}, {3, 3, 3}, "explosion", "sphere");
  s.Draw(1);
  const int skyRed = sky[size_t(s.At({0, 4, 0}) - s.rgb.data())];
  EXPECT_GT(int(s.At({0, 4, 0})[0]), skyRed + 40) << "an explosion starts as fire";
  s.world.Tick(0.55);
  s.Draw(1);
  EXPECT_LT(s.Brightness({0, 4, 0}), s.Brightness({3, 6, 0}) - 40) << "and fades to dark smoke";
  blast->SetActive(false);
  // The tracer: nothing while it has not moved, then a streak longer than it is wide.
  SceneObject* tracer = s.Shape({-3, 3, 0}, {0.3f, 0.3f, 0.3f}, "tracer", "sphere");
  s.Draw(1);
  EXPECT_EQ(lit(0, 0, kW, kH), 0) << "a tracer that has not moved is no ball in the sky";
  tracer->SetPosition({-2, 3, 0});
  s.Draw(1);
  int wide = 0, tall = 0;
  EXPECT_GT(lit(0, 0, kW, kH, &wide, &tall), 0);
  EXPECT_GT(wide, 3 * tall) << "a streak along its way";
}

// First-person pass: the rig's weapon is drawn in a depth range of its own, so a wall the
// camera stands against (nearer than the weapon reaches) never cuts into it.
TEST(Passes, TheFirstPersonWeaponIsNeverCutByAWallInFront) {
  Scene s;
  std::string error;
  ASSERT_TRUE(s.Open(error)) << error;
  SceneObject* rig = s.world.Create("FPS", s.camera);  // the rig's name in game.json
  rig->Add<AnimatorComponent>();
  SceneObject* gun = s.world.Create("Weapon", rig);
  auto* mv = gun->Add<MeshVisual>();
  mv->size = {0.3f, 0.3f, 0.6f};
  mv->color = {1, 0, 0, 1};
  gun->SetPosition({0.3f, 1.85f, -9.2f});
  const Vec3 muzzle{0.3f, 1.85f, -9.2f}, aside{-0.3f, 1.85f, -9.2f};
  auto redPixels = [&] {
    int n = 0;
    for (size_t i = 0; i + 2 < s.rgb.size(); i += 3)
      n += s.rgb[i] > 90 && s.rgb[i] > s.rgb[i + 1] + 50 && s.rgb[i] > s.rgb[i + 2] + 50;
    return n;
  };
  s.Draw(1);
  ASSERT_TRUE(s.RedAt(muzzle)) << "the weapon is drawn";
  const int alone = redPixels();
  // A wall across the view, its face 0.4 m in front of the camera: through the weapon.
  s.Shape({0, 2, -9.5f}, {20, 20, 0.2f}, "wall");
  s.Draw(2);
  EXPECT_FALSE(s.RedAt(aside)) << "the wall is drawn beside the weapon";
  EXPECT_TRUE(s.RedAt(muzzle)) << "the wall cuts into the weapon";
  EXPECT_GE(redPixels(), alone - 2) << "every pixel the weapon showed alone shows in front of the wall";
}

// Target and finish: a level that draws the view smaller still fills the window with it.
TEST(Passes, AScaledViewFillsTheWindow) {
  Scene s;
  std::string error;
  ASSERT_TRUE(s.Open(error)) << error;
  ASSERT_LT(s.renderer.QualityFor(0).resolutionScale, 1.0f);
  s.renderer.SetQuality(0);
  s.RedBox({-3, 1, 5});
  s.RedBox({3, 1, 5});
  s.Draw(1);
  EXPECT_EQ(s.rgb.size(), size_t(kW) * kH * 3);
  EXPECT_TRUE(s.RedAt({-3, 1, 5}));
  EXPECT_TRUE(s.RedAt({3, 1, 5}));
  EXPECT_FALSE(s.RedAt({0, 1, 5}));
}

// A screen of more window pixels per layout pixel (a phone's page, a high-density desktop)
// draws the scene no finer than its level's sceneRatio per layout pixel, stretched over the
// window; a screen of one draws every level as it always has (the desktop's pictures).
TEST(Passes, ADenseScreenDrawsTheSceneNoFinerThanItsLevelAllows) {
  Scene s;
  std::string error;
  ASSERT_TRUE(s.Open(error)) << error;
  for (int level = 0; level < 3; ++level) {
    QualityLevel q = s.renderer.QualityFor(level);
    EXPECT_LE(q.sceneRatio, q.maxPixelRatio) << "level " << level << ": the scene no finer than the page's canvas";
    for (float ratio : {1.0f, 1.25f, 1.5f, 2.0f, 3.0f}) {
      s.renderer.SetPixelRatio(ratio);
      s.renderer.SetQuality(level);
      float scale = s.renderer.sceneScale();
      if (ratio == 1.0f)
        EXPECT_FLOAT_EQ(scale, q.resolutionScale) << "level " << level << " on a screen of one pixel per point";
      EXPECT_LE(scale, q.resolutionScale + 1e-6f) << "level " << level << " at " << ratio;
      if (ratio > 1.0f) EXPECT_LE(scale * ratio, q.sceneRatio + 1e-4f) << "level " << level << " at " << ratio;
    }
  }
  // At the default level on a phone's three pixels per point the scene goes through the smaller
  // buffer and still fills the window.
  s.renderer.SetPixelRatio(3);
  s.renderer.SetQuality(2);
  ASSERT_LT(s.renderer.sceneScale(), 1.0f);
  s.RedBox({-3, 1, 5});
  s.RedBox({3, 1, 5});
  s.Draw(1);
  EXPECT_TRUE(s.RedAt({-3, 1, 5}));
  EXPECT_TRUE(s.RedAt({3, 1, 5}));
  EXPECT_FALSE(s.RedAt({0, 1, 5}));
  s.renderer.SetPixelRatio(1);
  EXPECT_FLOAT_EQ(s.renderer.sceneScale(), s.renderer.QualityFor(2).resolutionScale);
}

// Figures: a posed fighter is drawn where it stands and reported with its rectangle; the
// first-person arms are drawn but are not a fighter.
TEST(Passes, AFighterIsPosedDrawnAndReported) {
  Scene s;
  std::string error;
  ASSERT_TRUE(s.Open(error)) << error;
  s.Draw(1);
  const int sky = s.Brightness({0, 1.2f, 4});
  s.Shape({0, 0, 4}, {1, 1, 1}, "Soldier", "figure:Soldier");
  s.Shape({-3, 0, 4}, {1, 1, 1}, "arms", "figure:Arms");
  s.Draw(1);
  EXPECT_NE(s.Brightness({0, 1.2f, 4}), sky) << "nothing drawn where the fighter stands";
  const auto& figures = s.renderer.lastFrame().figures;
  ASSERT_EQ(figures.size(), 1u) << "the Soldier, and not the arms";
  EXPECT_EQ(figures[0].model, "Soldier");
  EXPECT_LT(figures[0].x0, kW / 2.0f);
  EXPECT_GT(figures[0].x1, kW / 2.0f);
}

// The render scene: visuals register as they come and go and are drawn from it, and what the
// renderer worked out from a visual's names is worked out again when a name changes.
TEST(Passes, VisualsAreDrawnAsTheyComeGoAndChange) {
  Scene s;
  std::string error;
  ASSERT_TRUE(s.Open(error)) << error;
  SceneObject* group = s.world.Create("Group");
  SceneObject* a = s.RedBox({-3, 1, 5});
  a->SetParent(group);
  s.Draw(1);  // the render scene is made here, from what is already there
  ASSERT_NE(s.world.service<RenderScene>(), nullptr);
  EXPECT_TRUE(s.RedAt({-3, 1, 5}));
  SceneObject* b = s.RedBox({3, 1, 5});  // made after: registers itself
  s.Draw(1);
  EXPECT_TRUE(s.RedAt({3, 1, 5}));
  group->SetActive(false);
  s.Draw(1);
  EXPECT_FALSE(s.RedAt({-3, 1, 5})) << "a visual under an inactive parent is drawn";
  group->SetActive(true);
  b->Get<MeshVisual>()->materials = {"heal_beam"};  // a green, added glow: no longer red
  s.Draw(1);
  EXPECT_TRUE(s.RedAt({-3, 1, 5})) << "a visual whose parent came back is not drawn";
  EXPECT_FALSE(s.RedAt({3, 1, 5})) << "a changed material is drawn as it was";
  s.world.Destroy(b);
  s.world.Tick(0.016);
  s.Draw(1);
  EXPECT_EQ(s.world.service<RenderScene>()->visuals().size(), 1u);
}

// Every triangle of every shape and figure, fine or coarse, turns its front (counter-clockwise)
// the way its normals point: the renderer culls back faces, so a part built inside out
// vanishes. The coarse copy has fewer corners than the fine one.
TEST(Figures, EveryFaceLooksOutAndTheCoarseCopyIsSmaller) {
  auto outward = [](const std::vector<render::Vertex>& v, const std::string& what) {
    ASSERT_EQ(v.size() % 3, 0u) << what;
    for (size_t i = 0; i < v.size(); i += 3) {
      glm::vec3 n = glm::cross(v[i + 1].pos - v[i].pos, v[i + 2].pos - v[i].pos);
      if (glm::length(n) < 1e-9f) continue;  // a pole's sliver
      ASSERT_GT(glm::dot(n, v[i].nrm + v[i + 1].nrm + v[i + 2].nrm), 0.0f) << what << ": triangle " << i / 3;
    }
  };
  for (auto s : {render::Shape::Box, render::Shape::Sphere, render::Shape::Cylinder, render::Shape::Cone,
                 render::Shape::Capsule}) {
    std::vector<render::Vertex> fine, coarse;
    render::AddShape(fine, s, glm::mat4(1), {1, 1, 1, 0}, 0, 0, render::Detail::Fine);
    render::AddShape(coarse, s, glm::mat4(1), {1, 1, 1, 0}, 0, 0, render::Detail::Coarse);
    outward(fine, "shape " + std::to_string(int(s)));
    outward(coarse, "coarse shape " + std::to_string(int(s)));
    if (s != render::Shape::Box) {
      EXPECT_LT(coarse.size(), fine.size());
    }
  }
  render::FigureLibrary lib;
  std::string error;
  ASSERT_TRUE(lib.Load(std::string(SK_CONTENT_DIR) + "/render/figures.json", error)) << error;
  ASSERT_FALSE(lib.all().empty());
  for (auto& [name, f] : lib.all()) {
    outward(f.vertices, name);
    outward(f.coarse, name + " (coarse)");
    EXPECT_LE(f.coarse.size(), f.vertices.size()) << name;
  }
}

// The platform's own content files (render, sound, input), each damaged one way: the start
// stops with the file and the JSON path of the fault, never a client that plays on drawing no
// fighter or texture, binding no key or playing no sound.
TEST(ContentFiles, ADamagedRenderSoundOrInputFileIsRefusedWithItsPlace) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("sk-render-content-" + std::to_string(::getpid()));
  auto read = [](const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  struct Case {
    const char* file;
    const char* from;  // replaced by `to`; null: the whole file becomes `to`
    const char* to;
    std::vector<std::string> says;
  } cases[] = {
      {"render/figures.json", nullptr, "{}", {"render/figures.json: palette: missing"}},
      {"render/world.json", "\"sceneRatio\": 0.75", "\"sceneRatio\": 9", {"render/world.json: quality[2].sceneRatio: 9 is outside"}},
      {"render/materials.json", nullptr, "{}", {"render/materials.json: default: missing"}},
      {"render/materials.json", "\"materials\": {", "\"materials\": {}, \"old\": {",
       {"render/materials.json: old: unknown key"}},
      {"render/materials.json", "\"effect\": \"flame\"", "\"effect\": \"flames\"",
       {"materials.fire.effect", "\"flames\" is not one of flame, flash"}},
      {"render/materials.json", "\"ground\": {\"color\"", "\"ground\": {\"colour\"",
       {"materials.ground.colour: unknown key"}},
      {"render/materials.json", "\"alpha\": 0.8", "\"alpha\": [0.8]", {"materials.gate.alpha: expected a number"}},
      {"render/world.json", "\"fogDensity\": 0.0105", "\"fogDensity\": \"thick\"",
       {"render/world.json: environment.fogDensity: expected a number, got a string"}},
      {"render/world.json", "\"shadowSize\": 0,", "\"shadowSize\": -1,", {"quality[0].shadowSize: -1 is outside 0"}},
      {"render/figures.json", "{\"bone\": \"torso\", \"shape\": \"sphere\", \"size\": [0.62, 0.5, 0.42]",
       "{\"bone\": \"torso\", \"size\": [0.62, 0.5, 0.42]", {"figures.Heavy.parts[0].shape: missing"}},
      {"render/figures.json", "\"hip\": 0.8,", "\"hip\": 0.8, \"hips\": 1,", {"figures.Heavy.build.hips: unknown key"}},
      {"render/figures.json", "[\"Heavy\", \"minigun\"]", "[\"Heavy\", \"minigunn\"]",
       {"gallery[0][1]: no model \"minigunn\""}},
      {"render/figures.json", nullptr, "{\"palette\": {}, \"figures\": {}, \"models\": {}, \"gallery\": []}",
       {"figures: no figures"}},
      {"render/interface.json", "\"sizes\": [14, 20, 28, 40, 56, 80]", "\"sizes\": []", {"interface.json: sizes: expected at least 1"}},
      {"render/game.json", "\"headPart\": \"Head\",", "", {"render/game.json: headPart: missing"}},
      {"render/game.json", "\"Dance2\": \"spin\"", "\"Dance2\": \"twirl\"", {"clips.Dance2: \"twirl\" is not one of hold"}},
      {"render/game.json", "\"draw\": \"backedBar\"", "\"draw\": \"backedBar\", \"color\": [1, 0, 0]",
       {"markers.Down.color: only a plain bar"}},
      {"render/game.json", "\"dances\": [\"Dance1\"", "\"dances\": [\"Dance9\"",
       {"render/game.json: items.dances[0]: \"Dance9\" is not one of the clips"}},
      {"render/game.json", "\"draw\": \"helmet\"", "\"draw\": \"hat\"", {"\"hat\" is not one of icon, face, figure"}},
      {"render/game.json", "\"body\": \"TPS\",", "", {"render/game.json: items.body: missing"}},
      {"input/bindings.json", "\"fire\": \"HUD/FireButton\",", "", {"input/bindings.json: fire: missing"}},
      {"input/bindings.json", "\"padLookSpeed\": 700", "\"padLookSpeed\": \"fast\"", {"padLookSpeed: expected a number"}},
      {"audio/sounds.json", "\"file\": \"jingle.wav\",", "\"fil\": \"jingle.wav\",", {"sounds.Audio/jingle.fil: unknown key"}},
      {"audio/sounds.json", "\"bus\": \"music\"", "\"bus\": \"loud\"",
       {"sounds.Audio/jingle.bus: \"loud\" is not one of effects, music"}},
      {"audio/sounds.json", nullptr, "{\"sounds\": []}", {"audio/sounds.json: sounds: expected an object, got an array"}},
  };
  GameWindow window;
  WindowOptions o;
  o.width = 64;
  o.height = 64;
  o.hidden = true;
  std::string error;
  ASSERT_TRUE(window.Open(o, error)) << error;
  for (const Case& c : cases) {
    fs::remove_all(dir);
    for (const char* sub : {"render", "input", "audio"}) fs::create_directories(dir / sub);
    for (const char* f : {"render/figures.json", "render/materials.json", "render/world.json", "render/interface.json",
                          "render/game.json", "input/bindings.json", "audio/sounds.json"})
      fs::copy_file(fs::path(SK_CONTENT_DIR) / f, dir / f);
    std::string text = read(dir / c.file);
    if (c.from) {
      size_t at = text.find(c.from);
      ASSERT_NE(at, std::string::npos) << c.file << " has no " << c.from;
      text.replace(at, std::string(c.from).size(), c.to);
    } else {
      text = c.to;
    }
    std::ofstream(dir / c.file, std::ios::trunc) << text;
    std::string err;
    bool loaded = true;
    std::string file = c.file;
    if (file.rfind("render/", 0) == 0) {
      Renderer r;
      loaded = r.Init(dir.string(), &err);
    } else if (file.rfind("input/", 0) == 0) {
      InputBindings b;
      loaded = b.Load((dir / file).string(), err);
    } else {
      OpenAlAudioDevice audio;
      loaded = audio.Open(dir.string(), err);
      EXPECT_TRUE(audio.badContent()) << c.file << ": a damaged index is a fault of the content, not no sound";
    }
    EXPECT_FALSE(loaded) << c.file << " damaged by " << c.to;
    for (const std::string& s : c.says) EXPECT_NE(err.find(s), std::string::npos) << "\"" << err << "\" lacks " << s;
  }
  fs::remove_all(dir);
  // The real files load.
  InputBindings b;
  EXPECT_TRUE(b.Load(std::string(SK_CONTENT_DIR) + "/input/bindings.json", error)) << error;
  OpenAlAudioDevice audio;
  audio.Open(SK_CONTENT_DIR, error);  // no device here, or one: either way not a content fault
  EXPECT_FALSE(audio.badContent()) << error;
}

// Every figure and model a scene or template draws is in content/render/figures.json: a name
// the renderer lacks would draw nothing, with no word. (A shape's material may be one the
// renderer does not know: it then keeps the colour its visual gives it.)
TEST(ContentFiles, EveryFigureAndModelTheContentNamesExists) {
  namespace fs = std::filesystem;
  render::FigureLibrary lib;
  std::string error;
  ASSERT_TRUE(lib.Load(std::string(SK_CONTENT_DIR) + "/render/figures.json", error)) << error;
  int shapes = 0;
  for (const char* sub : {"scenes", "templates"})
    for (const auto& e : fs::recursive_directory_iterator(fs::path(SK_CONTENT_DIR) / sub)) {
      if (e.path().extension() != ".json") continue;
      Value doc;
      ASSERT_TRUE(LoadJsonFile(e.path().string(), doc, error)) << error;
      // Each MeshVisual's shape, wherever it stands in the tree.
      std::function<void(const Value&)> walk = [&](const Value& v) {
        if (v.IsArray())
          for (const Value& x : v.AsArray()) walk(x);
        if (!v.IsObject()) return;
        const Value* type = v.Find("type");
        const Value* fields = &v;  // a component's fields stand beside its type
        if (type && type->IsString() && type->AsString() == "MeshVisual") {
          if (const Value* shape = fields->Find("shape"); shape && shape->IsString()) {
            const std::string& sh = shape->AsString();
            for (const char* kind : {"figure:", "model:"})
              if (sh.rfind(kind, 0) == 0) {
                ++shapes;
                const render::FigureModel* f = lib.Find(sh.substr(std::string(kind).size()));
                EXPECT_TRUE(f && f->rigged == (kind[0] == 'f')) << e.path() << ": no " << sh << " in figures.json";
              }
          }
        }
        for (const auto& [k, x] : v.AsObject()) walk(x);
      };
      walk(doc);
    }
  EXPECT_GT(shapes, 20) << "the scenes' MeshVisuals were not found: has the scene format changed?";
}

// Every effect and pattern of the tables has its shader: a new row without its branch, or
// two rows that would share a program, is found here rather than by a player.
TEST(Looks, EveryEffectAndPatternCompilesAndTheNamesAreOneEach) {
  Scene s;
  std::string error;
  ASSERT_TRUE(s.Open(error)) << error;
  EXPECT_TRUE(s.renderer.CheckShaders(&error)) << error;
  for (size_t i = 0; i < render::kEffects.size(); ++i)
    EXPECT_EQ(render::EffectByName(render::kEffects[i].name), int(i)) << render::kEffects[i].name;
  for (size_t i = 0; i < render::kPatterns.size(); ++i)
    EXPECT_EQ(render::PatternByName(render::kPatterns[i].name), int(i)) << render::kPatterns[i].name;
}

}  // namespace
}  // namespace sk
