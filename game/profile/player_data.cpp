/*
 * Converts between the texts kept in the player data and typed values, and counts the characters
 * of a name. The parsers answer malformed text with nullopt and leave the choice of a default to
 * the caller.
 */
#include "game/profile/player_data.h"

#include <charconv>
#include <limits>

namespace sk::player_data {

std::optional<int32_t> ParseInt(std::string_view text) {
  bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  // std::from_chars takes a minus but no plus, so the plus is stripped by hand: "+5" gives 5,
  // while "+-5" is refused here.
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The error code catches overflow, such as "2147483648"; the end check catches trailing text,
  // such as "12x".
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<uint16_t> ParseUnsigned16(std::string_view text) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  uint16_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Missing counters stay 0 and pieces past the last counter are skipped unread: "3-1" gives 3, 1,
// 0, 0, 0. An empty piece among the counters, as in "3-", refuses the whole list.
std::optional<MatchCounters> ParseMatchList(std::string_view text) {
  MatchCounters counters{};
  size_t i = 0;
  for (;;) {
    size_t dash = text.find('-');
    std::string_view piece = text.substr(0, dash);
    if (i < counters.size()) {
      // A sign inside a piece would read "1--2" as a negative counter; counters are never negative.
      if (piece.empty() || piece.front() < '0' || piece.front() > '9') return std::nullopt;
      auto v = ParseInt(piece);
      if (!v) return std::nullopt;
      counters[i] = *v;
    }
    ++i;
    if (dash == std::string_view::npos) break;
    text.remove_prefix(dash + 1);
  }
  return counters;
}

std::string FormatMatchList(const MatchCounters& counters) {
  std::string out;
  for (size_t i = 0; i < counters.size(); ++i) {
    if (i) out += '-';
    out += std::to_string(counters[i]);
  }
  return out;
}

std::optional<AdsToday> ParseAdsToday(std::string_view text) {
  size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto digits = [](std::string_view t) {
    return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
  };
  std::string_view day = text.substr(0, dash), count = text.substr(dash + 1);
  // A second dash lands in the count and is refused here, as in "12-3-4". With digits alone let
  // through, only overflow is left for the error codes below.
  if (!digits(day) || !digits(count)) return std::nullopt;
  AdsToday a;
  auto d = std::from_chars(day.data(), day.data() + day.size(), a.day);
  auto c = std::from_chars(count.data(), count.data() + count.size(), a.count);
  if (d.ec != std::errc() || c.ec != std::errc()) return std::nullopt;
  return a;
}

std::string FormatAdsToday(const AdsToday& a) { return std::to_string(a.day) + "-" + std::to_string(a.count); }

// Counts code points, so a letter followed by a separate combining accent counts as two.
size_t CountCharacters(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;  // count lead bytes, skip continuation bytes
  return n;
}

}  // namespace sk::player_data
