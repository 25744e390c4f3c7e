#include "backend/text_rules.h"

#include "backend/unicode_text.h"

#include <cstdint>
#include <vector>

namespace sk::backend::text {
namespace {

std::vector<std::uint32_t> CodePoints(std::string_view s) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 3;
    std::uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k <= extra && i + std::size_t(k) < s.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + std::size_t(k)]) & 0x3F);
    }
    out.push_back(cp);
    i += std::size_t(extra) + 1;
  }
  return out;
}

bool IsControl(std::uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

bool IsSpace(std::uint32_t cp) {
  return cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
         cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Characters that draw nothing or change how the text around them is drawn.
bool IsInvisibleFormat(std::uint32_t cp) {
  return cp == 0xAD ||                       // soft hyphen
         cp == 0x34F ||                      // combining grapheme joiner
         cp == 0x61C ||                      // Arabic letter mark
         cp == 0x115F || cp == 0x1160 ||     // Hangul fillers
         (cp >= 0x17B4 && cp <= 0x17B5) ||   // Khmer inherent vowels
         (cp >= 0x180B && cp <= 0x180F) ||   // Mongolian selectors and vowel separator
         (cp >= 0x200B && cp <= 0x200F) ||   // zero-width space, joiners, LRM, RLM
         (cp >= 0x202A && cp <= 0x202E) ||   // bidirectional embeddings and overrides
         (cp >= 0x2060 && cp <= 0x206F) ||   // word joiner, invisible operators, isolates
         cp == 0x3164 || cp == 0xFFA0 ||     // Hangul fillers
         (cp >= 0xFE00 && cp <= 0xFE0F) ||   // variation selectors
         cp == 0xFEFF ||                     // byte-order mark
         (cp >= 0xFFF0 && cp <= 0xFFFB) ||   // interlinear annotation, specials
         (cp >= 0x1D173 && cp <= 0x1D17A) || // musical formatting
         (cp >= 0xE0000 && cp <= 0xE0FFF);   // tags and variation selectors supplement
}

}  // namespace

bool AllVisible(std::string_view utf8) {
  for (std::uint32_t cp : CodePoints(utf8)) {
    if (IsControl(cp) || IsSpace(cp) || IsInvisibleFormat(cp)) return false;
  }
  return true;
}

std::string DisplayNameProblem(std::string_view name, std::size_t minChars, std::size_t maxChars) {
  std::vector<std::uint32_t> cps = CodePoints(name);
  std::string range = std::to_string(minChars) + " to " + std::to_string(maxChars);
  if (cps.size() < minChars || cps.size() > maxChars) return "displayName must be " + range + " characters";
  bool shown = false;
  NameChar before = NameChar::kBlank;  // the start of the name holds nothing to draw a mark on
  for (std::uint32_t cp : cps) {
    NameChar kind = ClassifyNameChar(cp);
    switch (kind) {
      case NameChar::kControl: return "displayName may not hold control characters";
      case NameChar::kInvisible: return "displayName may not hold invisible or direction-changing characters";
      case NameChar::kLineBreak: return "displayName may not hold line or paragraph separators";
      case NameChar::kUnassigned: return "displayName may not hold unassigned characters or noncharacters";
      case NameChar::kPrivateUse: return "displayName may not hold private-use characters";
      case NameChar::kStandIn: return "displayName may not hold U+FFFC or U+FFFD, which stand for something else";
      case NameChar::kMark:
        if (before == NameChar::kBlank) return "displayName may not hold a combining mark without a letter to sit on";
        break;
      case NameChar::kShown: shown = true; break;
      case NameChar::kBlank: break;
    }
    before = kind;
  }
  if (!shown) return "displayName must show at least one character";
  if (ClassifyNameChar(cps.front()) == NameChar::kBlank || ClassifyNameChar(cps.back()) == NameChar::kBlank) {
    return "displayName may not start or end with a space";
  }
  return {};
}

}  // namespace sk::backend::text
