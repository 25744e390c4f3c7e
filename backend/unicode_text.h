// The few facts about Unicode text that display names need: its composed form, what kind of
// character a code point is, and the skeleton under which names that look alike compare equal.
// Backed by ICU where the build has it; a page (the web build) has no ICU and keeps a smaller,
// hand-made reading of the same rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sk::backend::text {

// NFC: one spelling for text that looks the same, so a precomposed and a decomposed letter are
// one name. Takes and gives valid UTF-8.
std::string Composed(std::string_view utf8);

// Names whose skeletons are equal are confusable (Latin "a" and Cyrillic "а", "rn" and "m", a
// no-break space and a space): at most one of them may be held.
std::string Skeleton(std::string_view utf8);

enum class NameChar {
  kShown,       // draws something of its own
  kMark,        // combining: draws on the character before it
  kBlank,       // takes room but draws nothing (spaces, the braille blank)
  kInvisible,   // draws nothing and takes no room, or changes how the text around it is drawn
  kControl,
  kLineBreak,   // line and paragraph separators
  kUnassigned,  // no character yet, or a noncharacter
  kPrivateUse,  // means whatever a font makes of it
  kStandIn,     // stands for another character or an object (U+FFFC, U+FFFD)
};
NameChar ClassifyNameChar(std::uint32_t cp);

}  // namespace sk::backend::text
