// The effects and surface patterns a material can have (content/render/materials.json): one
// table each, the only place that names them. A row says what the material file calls it,
// which variant of the lit shader draws it (the shader sees EFFECT / PATTERN and the names
// below as defines), what the scene pass animates on the CPU, and when it is drawn. A new
// effect or pattern is a row here and its branch in shaders.h (and, for a pattern with a
// texture, its case in textures.cpp).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/render/textures.h"

namespace sk::render {

// What the scene pass does to an effect's object with its age (seconds since it was first
// seen, or shown again after a frame without it).
enum class EffectMotion {
  None,
  Flicker,  // a flash: its size jitters frame by frame, it fades out over 0.12 s
  Swell,    // an explosion: grows to full size in 0.25 s, fades from 0.15 to 0.75 s
  Streak,   // a tracer: stretched along the way it moved since the last frame, unseen until it moved
};

struct EffectInfo {
  std::string_view name;    // in materials.json ("" is no effect)
  std::string_view define;  // the shader's name for it (EFFECT == EFFECT_FLAME)
  EffectMotion motion;
  bool noise;      // the shader samples the noise texture
  // Drawn at every quality level, even those that leave effects out (world.json's "effects"):
  // it tells the player something the picture would otherwise lose (a blast's reach, where an
  // invisible Spy stands).
  bool essential;
};

// The index of a row is the shader's EFFECT value.
inline constexpr std::array<EffectInfo, 9> kEffects{{
    {"", "EFFECT_NONE", EffectMotion::None, false, true},
    {"flame", "EFFECT_FLAME", EffectMotion::None, true, false},
    // A muzzle flash: a hot core and a star of short rays across the barrel.
    {"flash", "EFFECT_FLASH", EffectMotion::Flicker, false, true},
    // Fire turning to smoke as it fades, the size of the blast's reach.
    {"explosion", "EFFECT_EXPLOSION", EffectMotion::Swell, true, true},
    // A thin streak fading to its tail; nothing until it has moved.
    {"tracer", "EFFECT_TRACER", EffectMotion::Streak, false, true},
    {"beam", "EFFECT_BEAM", EffectMotion::None, false, false},
    {"shimmer", "EFFECT_SHIMMER", EffectMotion::None, true, true},
    // An impact: thin sparks flying out of a bright point.
    {"sparks", "EFFECT_SPARKS", EffectMotion::Flicker, false, true},
    // A blast's ring running out over the ground: the lower levels leave it out.
    {"shockwave", "EFFECT_SHOCKWAVE", EffectMotion::Swell, false, false},
}};

struct PatternInfo {
  std::string_view name;    // in materials.json
  std::string_view define;  // the shader's name for it (PATTERN == PATTERN_BASE)
  // The texture it samples (kPlain: none), made at start-up at `textureSize` texels a side
  // unless another pattern already makes it.
  Pattern texture;
  int textureSize;
  float scale;      // texture repeats per metre of the face
  bool splitLight;  // colour and light kept apart to the pixel: the colour changes across a face
  bool underfoot;   // lies under everything: hides nothing, only receives shadows
  bool merged;      // a still piece with it may be merged with its neighbours into one mesh
};

// The index of a row is the shader's PATTERN value and Material::pattern.
inline constexpr std::array<PatternInfo, 8> kPatterns{{
    {"plain", "PATTERN_PLAIN", kPlain, 0, 1, false, false, true},
    {"ground", "PATTERN_GROUND", kGround, 512, 1 / 16.0f, false, true, true},
    {"wall", "PATTERN_WALL", kBricks, 256, 1 / 2.5f, false, false, true},
    // Bricks under a band of the team's colour, banded in the shader.
    {"base", "PATTERN_BASE", kBricks, 0, 1 / 2.5f, true, false, true},
    // Crates keep their own frame, drawn from the box's own corners: never merged.
    {"crate", "PATTERN_CRATE", kPlanks, 256, 1, true, false, false},
    {"metal", "PATTERN_METAL", kMetal, 256, 1, false, false, true},
    {"stone", "PATTERN_STONE", kStone, 256, 0.6f, false, false, true},
    {"tiles", "PATTERN_TILES", kTiles, 256, 0.25f, false, true, true},
}};

inline constexpr int kEffectNone = 0;

// The row of a name, or -1.
int EffectByName(std::string_view name);
int PatternByName(std::string_view name);

// The lines put in front of the lit shader: every row's name as its index, then the chosen
// effect's and pattern's values and what follows from them.
std::string LitDefines(int effect, int pattern, bool shadow, bool twoSided);

}  // namespace sk::render
