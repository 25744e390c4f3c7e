/*
 * Turns stored text into numbers and back without throwing. The parsers build on std::from_chars
 * and accept a text just when the conversion succeeds and also consumes the whole of it, so "12x"
 * and a value too large for its type both give nullopt. The match list is cut at its dashes and
 * each counter goes through ParseInt.
 */
#include "game/profile/player_data.h"

#include <charconv>
#include <limits>

namespace sk::player_data {

std::optional<int32_t> ParseInt(std::string_view text) {
  bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  // from_chars takes a leading minus but no plus, so the plus is cut off above; without this test
  // "+-5" would then read as -5.
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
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

std::optional<MatchCounters> ParseMatchList(std::string_view text) {
  MatchCounters counters{};
  size_t i = 0;
  for (;;) {
    // With "4-2" the first pass takes "4" and leaves "2"; the second finds no dash, takes the rest
    // and ends the loop. An empty text or a trailing dash gives an empty piece, which is refused.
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

// Counts code points: a letter followed by a separate combining accent counts as two.
size_t CountCharacters(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;  // count lead bytes, skip continuation bytes
  return n;
}

}  // namespace sk::player_data
