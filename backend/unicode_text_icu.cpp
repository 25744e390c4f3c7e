#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

#include <memory>
#include <stdexcept>

#include "backend/unicode_text.h"

namespace sk::backend::text {
namespace {

// One checker for the whole process: its skeleton function may be called from many threads at
// once.
const USpoofChecker* Checker() {
  static const USpoofChecker* checker = [] {
    UErrorCode status = U_ZERO_ERROR;
    USpoofChecker* sc = uspoof_open(&status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU spoof checker: ") + u_errorName(status));
    return sc;
  }();
  return checker;
}

}  // namespace

std::string Composed(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU NFC: ") + u_errorName(status));
  icu::UnicodeString in = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), std::int32_t(utf8.size())));
  icu::UnicodeString out = nfc->normalize(in, status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU NFC: ") + u_errorName(status));
  std::string result;
  out.toUTF8String(result);
  return result;
}

std::string Skeleton(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString in = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), std::int32_t(utf8.size())));
  icu::UnicodeString out;
  uspoof_getSkeletonUnicodeString(Checker(), 0, in, out, &status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU skeleton: ") + u_errorName(status));
  std::string result;
  out.toUTF8String(result);
  return result;
}

NameChar ClassifyNameChar(std::uint32_t cp) {
  auto c = UChar32(cp);
  if (cp == 0xFFFC || cp == 0xFFFD) return NameChar::kStandIn;
  if (u_hasBinaryProperty(c, UCHAR_NONCHARACTER_CODE_POINT)) return NameChar::kUnassigned;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_SURROGATE: return NameChar::kControl;
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return NameChar::kLineBreak;
    case U_UNASSIGNED: return NameChar::kUnassigned;
    case U_PRIVATE_USE_CHAR: return NameChar::kPrivateUse;
    case U_FORMAT_CHAR: return NameChar::kInvisible;
    default: break;
  }
  // Hangul fillers, variation selectors, the combining grapheme joiner and the like are letters
  // or marks by category, yet fonts draw nothing for them.
  if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return NameChar::kInvisible;
  // The braille blank is a symbol by category and a space to the eye.
  if (u_isUWhiteSpace(c) || cp == 0x2800) return NameChar::kBlank;
  switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK: return NameChar::kMark;
    default: return NameChar::kShown;
  }
}

}  // namespace sk::backend::text
