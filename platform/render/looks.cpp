/*
 * Finds table rows by exact name with a linear search, and writes the defines that select a
 * variant of the lit shader.
 */
#include "platform/render/looks.h"

namespace sk::render {

int EffectByName(std::string_view name) {
  for (size_t i = 0; i < kEffects.size(); ++i)
    if (kEffects[i].name == name) return int(i);
  return -1;
}

int PatternByName(std::string_view name) {
  for (size_t i = 0; i < kPatterns.size(); ++i)
    if (kPatterns[i].name == name) return int(i);
  return -1;
}

// Both numbers index the tables unchecked, so a -1 from the lookups must not reach here.
std::string LitDefines(int effect, int pattern, bool shadow, bool twoSided) {
  std::string d;
  auto define = [&d](std::string_view name, int value) {
    d.append("#define ").append(name).append(" ").append(std::to_string(value)).append("\n");
  };
  for (size_t i = 0; i < kEffects.size(); ++i) define(kEffects[i].define, int(i));
  for (size_t i = 0; i < kPatterns.size(); ++i) define(kPatterns[i].define, int(i));
  define("EFFECT", effect);
  define("PATTERN", pattern);
  define("SHADOW", int(shadow));
  define("TWO_SIDED", int(twoSided));
  define("EFFECT_NOISE", int(kEffects[size_t(effect)].noise));
  // Only a surface without an effect splits its light: pattern 3 gives 1 with effect 0, but 0 with
  // effect 1.
  define("SPLIT_LIGHT", int(effect == kEffectNone && kPatterns[size_t(pattern)].splitLight));
  return d;
}

}  // namespace sk::render
