// The stored form of the player's data and of the title data: keys and text formats.
//
// Stored values come from outside the game (the backend keeps whatever was written), so every
// reader here says whether the text was valid; callers fall back to the field's default and log.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sk::player_data {

// Player-data keys.
inline constexpr const char* kCharacterUse = "character_use";
inline constexpr const char* kDayLast = "day_last";
inline constexpr const char* kMatchList = "match_list";
inline constexpr const char* kHelmetLast = "helmet_last";
// The rewarded videos granted on one server day: "DAY-COUNT", DAY the server's UTC day number
// (days since 1970-01-01), so that the game knows the day's limit is used up before a video.
inline constexpr const char* kAdsToday = "ads_today";
// "1" once the account's first match has shown its hints.
inline constexpr const char* kHintsSeen = "hints_seen";

inline constexpr const char* kNoMatches = "0-0-0-0-0";

using MatchCounters = std::array<int32_t, 5>;

// A decimal integer: an optional sign and digits, nothing else, within 32 bits.
std::optional<int32_t> ParseInt(std::string_view text);
// Digits only, within 16 bits.
std::optional<uint16_t> ParseUnsigned16(std::string_view text);
// Counters joined by "-", game mode 0 first: "4-2" is {4, 2, 0, 0, 0} and pieces past the fifth
// are ignored; a piece among the first five that is not a number makes the whole text invalid.
std::optional<MatchCounters> ParseMatchList(std::string_view text);
std::string FormatMatchList(const MatchCounters& counters);

struct AdsToday {
  int64_t day = 0;  // days since 1970-01-01, UTC, by the server's clock
  int32_t count = 0;
};
// "DAY-COUNT", both whole numbers of digits only.
std::optional<AdsToday> ParseAdsToday(std::string_view text);
std::string FormatAdsToday(const AdsToday& a);

// Characters, not bytes, of a UTF-8 text (a name's length as the player sees it).
size_t CountCharacters(std::string_view utf8);

}  // namespace sk::player_data
