/*
 * Reads the three JSON seed files into a Seed and holds the text checks they rest on. LoadSeed
 * runs one loader per file; each parses through ReadJsonFile, stops at the first bad value and
 * describes it in *error. The loaders fill a local Seed that is moved to the caller only when all
 * three succeed, so a failure leaves the caller's Seed as it was. ParseDecimal and IsValidUtf8
 * also serve the service, on text that clients send.
 */
#include "backend/seed.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace sk::backend {
namespace {

using nlohmann::json;

bool ReadJsonFile(const std::string& path, json* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot open the file";
    return false;
  }
  std::stringstream text;
  // An empty file leaves the text empty, which the parser rejects as a syntax error.
  text << in.rdbuf();
  try {
    *out = json::parse(text.str());
  } catch (const json::exception& e) {  // a syntax error, or a number out of range
    *error = path + ": not valid JSON (" + e.what() + ")";
    return false;
  }
  if (!out->is_object()) {
    *error = path + ": the top level must be a JSON object";
    return false;
  }
  return true;
}

bool LoadTitleData(const std::string& path, TitleData* out, std::string* error) {
  json doc;
  if (!ReadJsonFile(path, &doc, error)) return false;
  // Keys outside kTitleKeys are accepted too, as long as their values are texts, and reach clients
  // with the rest.
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    if (!it.value().is_string()) {
      *error = path + ": \"" + it.key() + "\" must be a text (title data values are texts)";
      return false;
    }
    (*out)[it.key()] = it.value().get<std::string>();
  }
  for (const TitleKey& k : kTitleKeys) {
    auto found = out->find(std::string(k.key));
    if (found == out->end()) {
      *error = path + ": the key \"" + std::string(k.key) + "\" is missing";
      return false;
    }
    std::int64_t v;
    // The number is parsed only to prove its format; the map keeps the text. "65535" passes as
    // unsigned and "65536" does not; "-5" passes only for a signed key. Service::Open relies on
    // this check when it reads its limits without looking at ParseDecimal's answer.
    bool ok = k.signed32 ? ParseDecimal(found->second, std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::max(), &v)
                         : ParseDecimal(found->second, 0, 65535, &v);
    if (!ok) {
      *error = path + ": \"" + found->first + "\" = \"" + found->second + "\" is not " +
               (k.signed32 ? "a signed 32-bit decimal" : "an unsigned 16-bit decimal");
      return false;
    }
  }
  return true;
}

bool LoadCatalog(const std::string& path, std::vector<CatalogEntry>* out, std::string* error) {
  json doc;
  if (!ReadJsonFile(path, &doc, error)) return false;
  auto items = doc.find("items");
  if (items == doc.end() || !items->is_array()) {
    *error = path + ": \"items\" must be an array";
    return false;
  }
  std::set<std::string> seen;
  for (std::size_t i = 0; i < items->size(); ++i) {
    const json& item = (*items)[i];
    std::string where = path + ": items[" + std::to_string(i) + "]";
    // Reads one text field of the current item. A missing optional field succeeds and leaves
    // *value alone; an empty text is refused only for a required field. `where` is captured by
    // reference, so errors use its current wording.
    auto text = [&](const char* field, bool required, std::string* value) {
      auto f = item.find(field);
      if (f == item.end() && !required) return true;
      if (f == item.end() || !f->is_string() || (required && f->get<std::string>().empty())) {
        *error = where + "." + field + " must be a non-empty text";
        return false;
      }
      *value = f->get<std::string>();
      if (!IsValidUtf8(*value)) {
        *error = where + "." + field + " is not valid UTF-8";
        return false;
      }
      return true;
    };
    if (!item.is_object()) {
      *error = where + " must be an object";
      return false;
    }
    // Refusing unknown fields reports a misspelt optional field, which would otherwise be dropped
    // silently.
    for (auto f = item.begin(); f != item.end(); ++f) {
      static const std::set<std::string> kFields = {"itemId", "itemClass", "displayName",
                                                    "description", "tags", "prices"};
      if (!kFields.count(f.key())) {
        *error = where + ": unknown field \"" + f.key() + "\"";
        return false;
      }
    }
    CatalogEntry e;
    if (!text("itemId", true, &e.itemId) || !text("itemClass", true, &e.itemClass) ||
        !text("displayName", true, &e.displayName)) {
      return false;
    }
    std::string description;
    // Tested apart from the read so that an absent description stays nullopt while a present but
    // empty one is kept as an empty text.
    if (item.contains("description")) {
      if (!text("description", false, &description)) return false;
      e.description = description;
    }
    where = path + ": item \"" + e.itemId + "\"";
    if (!IsValidItemId(e.itemId) || !IsValidItemId(e.itemClass)) {
      *error = where + ": item ids and classes are 1 to 64 letters, digits or '_'";
      return false;
    }
    // FindItem answers the first match, so a second entry with the same id could never be bought.
    if (!seen.insert(e.itemId).second) {
      *error = where + ": the item id appears twice";
      return false;
    }
    // "3_Spin" has its '_' at index 1, so "3" is parsed. "_Spin" gives an empty prefix, which
    // ParseDecimal refuses. The number itself is not kept.
    if (e.itemClass == "dance") {
      std::size_t cut = e.itemId.find('_');
      std::int64_t number;
      if (cut == std::string::npos || !ParseDecimal(std::string_view(e.itemId).substr(0, cut), 0,
                                                    std::numeric_limits<std::int32_t>::max(),
                                                    &number)) {
        *error = where + ": a dance id starts with its dance number and '_' (e.g. 3_Spin)";
        return false;
      }
    }
    auto tags = item.find("tags");
    if (tags == item.end() || !tags->is_array() || tags->empty()) {
      *error = where + ".tags must be a non-empty array of hero names or \"All\"";
      return false;
    }
    for (const json& t : *tags) {
      if (!t.is_string() || t.get<std::string>().empty()) {
        *error = where + ".tags must hold non-empty texts";
        return false;
      }
      e.tags.push_back(t.get<std::string>());
    }
    auto prices = item.find("prices");
    if (prices == item.end() || !prices->is_object()) {
      *error = where + ".prices must be an object of currency code to price";
      return false;
    }
    for (auto p = prices->begin(); p != prices->end(); ++p) {
      if (p.key() != kCoins && p.key() != kDiamonds) {
        *error = where + ".prices: unknown currency \"" + p.key() + "\" (CO or DM)";
        return false;
      }
      // Balances are signed 32-bit, so a price above that could never be paid.
      if (!p->is_number_integer() || p->get<std::int64_t>() < 0 ||
          p->get<std::int64_t>() > std::numeric_limits<std::int32_t>::max()) {
        *error = where + ".prices." + p.key() + " must be a whole number from 0 to 2147483647";
        return false;
      }
      e.prices[p.key()] = std::uint32_t(p->get<std::int64_t>());
    }
    // The shop shows every item's diamond price.
    if (!e.prices.count(std::string(kDiamonds))) {
      *error = where + ".prices must hold a \"DM\" price";
      return false;
    }
    out->push_back(std::move(e));
  }
  return true;
}

bool LoadBalances(const std::string& path, std::map<std::string, std::int32_t>* out,
                  std::string* error) {
  json doc;
  if (!ReadJsonFile(path, &doc, error)) return false;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    if (it.key() != kCoins && it.key() != kDiamonds) {
      *error = path + ": unknown currency \"" + it.key() + "\" (CO or DM)";
      return false;
    }
    if (!it->is_number_integer() || it->get<std::int64_t>() < 0 ||
        it->get<std::int64_t>() > std::numeric_limits<std::int32_t>::max()) {
      *error = path + ": \"" + it.key() + "\" must be a whole number from 0 to 2147483647";
      return false;
    }
    (*out)[it.key()] = std::int32_t(it->get<std::int64_t>());
  }
  // Sign-up inserts one balance row per entry of this map, and BalanceOf throws when a row is
  // missing, so both currencies must be present.
  for (std::string_view c : {kCoins, kDiamonds}) {
    if (!out->count(std::string(c))) {
      *error = path + ": the starting balance of \"" + std::string(c) + "\" is missing";
      return false;
    }
  }
  return true;
}

}  // namespace

// The pointer refers into `catalog` and holds only while that vector is unchanged; null means no
// such item.
const CatalogEntry* Seed::FindItem(std::string_view itemId) const {
  for (const CatalogEntry& e : catalog) {
    if (e.itemId == itemId) return &e;
  }
  return nullptr;
}

std::int64_t Seed::GrantBound(std::string_view currency) const {
  // A missing or malformed value counts as 0, because ParseDecimal leaves v untouched when it
  // fails.
  auto number = [&](const char* key) {
    std::int64_t v = 0;
    auto it = titleData.find(key);
    if (it != titleData.end()) ParseDecimal(it->second, 0, 65535, &v);
    return v;
  };
  // With "max_coin_per_match" at "30" the bound is 50; at "200" it is 200.
  if (currency == kCoins) return std::max<std::int64_t>(kCoinAwardFloor, number("max_coin_per_match"));
  if (currency == kDiamonds) return std::max(number("diamond_per_ads"), number("diamonds_daily"));
  // A bound of 0 leaves no amount that a grant could pass with.
  return 0;
}

bool LoadSeed(const std::string& folder, Seed* seed, std::string* error) {
  Seed s;
  if (!LoadTitleData(folder + "/title_data.json", &s.titleData, error)) return false;
  if (!LoadCatalog(folder + "/catalog.json", &s.catalog, error)) return false;
  if (!LoadBalances(folder + "/starting_balances.json", &s.startingBalances, error)) return false;
  *seed = std::move(s);
  return true;
}

// Writes *out only on success, so callers may preset a default. Leading zeros are accepted: "007"
// gives 7.
bool ParseDecimal(std::string_view text, std::int64_t lo, std::int64_t hi, std::int64_t* out) {
  bool negative = !text.empty() && text[0] == '-';
  if (negative) {
    if (lo >= 0) return false;
    text.remove_prefix(1);
  }
  // Eighteen digits stay below the int64 limit of about 9.2e18, so the sum below cannot overflow.
  // A lone "-" is empty by now and fails here. Leading zeros count towards the length.
  if (text.empty() || text.size() > 18) return false;
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool IsValidItemId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    // Explicit ASCII ranges keep the answer independent of the locale, unlike isalnum.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Decodes each sequence to its code point, because the bit patterns alone do not reveal every
// malformed form.
bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      // A continuation byte in lead position, or a byte from 0xF8 up.
      return false;
    }
    // i + extra is the index of the sequence's last byte; a text that ends sooner is cut off
    // mid-character.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      unsigned char n = static_cast<unsigned char>(text[i + k]);
      if ((n & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      cp = (cp << 6) | (n & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // kMin is indexed by the number of continuation bytes. C0 80 decodes to 0, below the two-byte
    // minimum of 0x80, so it is refused.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::size_t Utf8Length(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) {
    // Counts the bytes that start a character: C3 A9 is two bytes but one code point.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace sk::backend
