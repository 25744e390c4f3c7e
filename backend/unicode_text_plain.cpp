// The page's reading of the name rules, without ICU: no composition and no confusable skeleton
// (a page holds one player's accounts), the character kinds from the ranges that matter most.
#include "backend/unicode_text.h"

namespace sk::backend::text {

std::string Composed(std::string_view utf8) { return std::string(utf8); }
std::string Skeleton(std::string_view utf8) { return std::string(utf8); }

NameChar ClassifyNameChar(std::uint32_t cp) {
  if (cp == 0xFFFC || cp == 0xFFFD) return NameChar::kStandIn;
  if ((cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE) return NameChar::kUnassigned;
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return NameChar::kControl;
  if (cp == 0x2028 || cp == 0x2029) return NameChar::kLineBreak;
  if ((cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000) return NameChar::kPrivateUse;
  if (cp == 0xAD || cp == 0x34F || cp == 0x61C || cp == 0x115F || cp == 0x1160 || (cp >= 0x17B4 && cp <= 0x17B5) ||
      (cp >= 0x180B && cp <= 0x180F) || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
      (cp >= 0x2060 && cp <= 0x206F) || cp == 0x3164 || cp == 0xFFA0 || (cp >= 0xFE00 && cp <= 0xFE0F) ||
      cp == 0xFEFF || (cp >= 0xFFF0 && cp <= 0xFFFB) || (cp >= 0x1D173 && cp <= 0x1D17A) ||
      (cp >= 0xE0000 && cp <= 0xE0FFF)) {
    return NameChar::kInvisible;
  }
  if (cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F ||
      cp == 0x3000 || cp == 0x2800) {
    return NameChar::kBlank;
  }
  if ((cp >= 0x300 && cp <= 0x36F) || (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
      (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE20 && cp <= 0xFE2F)) {
    return NameChar::kMark;
  }
  return NameChar::kShown;
}

}  // namespace sk::backend::text
