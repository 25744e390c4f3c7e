// The stored text formats of the player data: what reads as a value and what reads as invalid.
#include <gtest/gtest.h>

#include "game/profile/player_data.h"

namespace sk::player_data {
namespace {

// The whole text has to be the number, with at most one sign, so a space, a stray letter or a
// second sign gives nullopt instead of a partial value.
TEST(PlayerDataFormat, DecimalIntegers) {
  struct {
    const char* text;
    std::optional<int32_t> want;
  } cases[] = {{"0", 0},          {"7", 7},           {"-3", -3},         {"+12", 12},
               {"2147483647", 2147483647}, {"2147483648", std::nullopt}, {"", std::nullopt},
               {" 5", std::nullopt}, {"5 ", std::nullopt}, {"x", std::nullopt}, {"4x", std::nullopt},
               {"+-1", std::nullopt}, {"-", std::nullopt}, {"1.5", std::nullopt}};
  for (auto& c : cases) EXPECT_EQ(ParseInt(c.text), c.want) << '"' << c.text << '"';
  // 65536 would wrap to 0 if it were simply narrowed to 16 bits. Unlike ParseInt, a leading plus
  // is refused too.
  EXPECT_EQ(ParseUnsigned16("65535"), uint16_t{65535});
  EXPECT_EQ(ParseUnsigned16("65536"), std::nullopt);
  EXPECT_EQ(ParseUnsigned16("-1"), std::nullopt);
  EXPECT_EQ(ParseUnsigned16("+1"), std::nullopt);
}

// Counters left out at the end read as 0, but a bad one among the first five voids the whole list.
// In "-1-2" the dash is a separator, so the first counter is empty.
TEST(PlayerDataFormat, MatchList) {
  using C = MatchCounters;
  struct {
    const char* text;
    std::optional<C> want;
  } cases[] = {{"0-0-0-0-0", C{}},
               {"3-1-0-0-0", C{3, 1, 0, 0, 0}},
               {"4-2", C{4, 2, 0, 0, 0}},
               {"1-2-3-4-5-6", C{1, 2, 3, 4, 5}},
               {"1-2-3-4-5-x", C{1, 2, 3, 4, 5}},  // past the fifth: ignored
               {"12", C{12, 0, 0, 0, 0}},
               {"4-x", std::nullopt},
               {"", std::nullopt},
               {"1--2", std::nullopt},
               {"1-2-", std::nullopt},
               {"-1-2", std::nullopt},
               {"99999999999-0", std::nullopt}};
  for (auto& c : cases) EXPECT_EQ(ParseMatchList(c.text), c.want) << '"' << c.text << '"';
  // Trailing zeros are written out, so a stored "2-6" would come back longer.
  EXPECT_EQ(FormatMatchList(C{2, 6, 0, 0, 0}), "2-6-0-0-0");
}

TEST(PlayerDataFormat, NameLengthCountsCharacters) {
  EXPECT_EQ(CountCharacters("Ali"), 3u);
  // Counting bytes would let the two-character name below pass a minimum of three.
  EXPECT_EQ(CountCharacters("Zoë"), 3u);      // 4 bytes
  EXPECT_EQ(CountCharacters("名前"), 2u);     // 6 bytes: still too short
  EXPECT_EQ(CountCharacters(""), 0u);
}

}  // namespace
}  // namespace sk::player_data
