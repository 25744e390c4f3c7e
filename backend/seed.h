// The backend's configuration, read from a seed folder when the service starts:
//   title_data.json         {"key": "text value", ...}; every key below must be present
//   catalog.json            {"items": [{"itemId", "itemClass", "displayName", "description"?,
//                                        "tags": [...], "prices": {"CO"?: n, "DM": n}}, ...]}
//   starting_balances.json  {"CO": n, "DM": n}
// The seed is checked whole before the service opens: a missing key, a value that is not a valid
// number of its format, a duplicate item or an id unfit for a resource path is an error naming the
// file and the value.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "backend/records.h"

namespace sk::backend {

// The title-data keys the game reads, with the format each must parse as.
struct TitleKey {
  std::string_view key;
  bool signed32;  // false: unsigned 16-bit decimal; true: signed 32-bit decimal
};
inline constexpr TitleKey kTitleKeys[] = {
    {"match_per_ads", false},      {"time_wait_match", false}, {"diamond_per_ads", false},
    {"diamonds_daily", false},     {"max_coin_per_match", false}, {"max_ads_per_day", false},
    {"ads_from_new", false},       {"match_time_tf", true},    {"match_time_tf_1", true},
};

struct Seed {
  TitleData titleData;
  std::vector<CatalogEntry> catalog;  // in file order, which is the shop's order
  std::map<std::string, std::int32_t> startingBalances;  // "CO" and "DM"

  const CatalogEntry* FindItem(std::string_view itemId) const;
  // The largest single grant of a currency: "CO" the larger of kCoinAwardFloor and
  // "max_coin_per_match"; "DM" the larger of "diamond_per_ads" and "diamonds_daily"; 0 otherwise.
  std::int64_t GrantBound(std::string_view currency) const;
};

bool LoadSeed(const std::string& folder, Seed* seed, std::string* error);

// Strict decimal parse of a whole text: digits only (and a leading '-' when lo < 0), no
// spaces, within [lo, hi].
bool ParseDecimal(std::string_view text, std::int64_t lo, std::int64_t hi, std::int64_t* out);

// Item ids become resource paths ("Items/Helmets/" + id), so they are limited to letters, digits
// and '_' (1 to 64 of them).
bool IsValidItemId(std::string_view id);

// UTF-8 well-formedness; the service refuses any text that is not, so every answer encodes.
bool IsValidUtf8(std::string_view text);
std::size_t Utf8Length(std::string_view text);  // code points; text must be valid

}  // namespace sk::backend
