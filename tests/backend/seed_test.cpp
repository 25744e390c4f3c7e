// The shipped seed and the seed checks; the hashing and identity helpers the backend relies on.
#include <set>

#include "backend/seed.h"
#include "backend/sha256.h"
#include "backend_fixture.h"
#include "platform/net/identity.h"

namespace sk::test {
namespace {

// Compared with catalog tags letter for letter. "All" is left out because it is a tag, not a hero
// that needs items of its own.
const std::vector<std::string> kHeroes = {"Heavy",   "Soldier", "Scout", "Sniper", "Robot",
                                          "Demoman", "Pyro",    "Medic", "Spy",    "Engineer"};

// Runs against the real content folder, unlike the other seed test, so editing the shipped catalog
// or title data can fail it.
TEST(ShippedSeed, LoadsAndFollowsTheShopConventions) {
  backend::Seed seed;
  std::string error;
  ASSERT_TRUE(backend::LoadSeed(std::string(SK_CONTENT_DIR) + "/backend", &seed, &error)) << error;
  EXPECT_EQ(seed.titleData.at("match_time_tf"), "150");
  EXPECT_EQ(seed.titleData.at("match_time_tf_1"), "300");
  EXPECT_EQ(seed.GrantBound("CO"), 120);
  EXPECT_EQ(seed.GrantBound("DM"), 10);

  std::set<std::string> tags(kHeroes.begin(), kHeroes.end());
  tags.insert("All");
  for (const std::string& hero : kHeroes) {
    // Found across the whole catalog, not in one item; a single helmet tagged "All" satisfies all
    // ten heroes.
    bool helmet = false, dance = false;
    for (const auto& item : seed.catalog) {
      bool forHero = false;
      for (const auto& t : item.tags) forHero = forHero || t == hero || t == "All";
      helmet = helmet || (forHero && item.itemClass == "helmet");
      dance = dance || (forHero && item.itemClass == "dance");
    }
    EXPECT_TRUE(helmet) << hero << " has no helmet";
    EXPECT_TRUE(dance) << hero << " has no dance";
  }
  bool coinAndDiamond = false, diamondOnly = false;
  for (const auto& item : seed.catalog) {
    // The loop above would pass over a misspelt tag in silence, since it matches no hero, so each
    // tag is also checked against the known set.
    for (const auto& t : item.tags) EXPECT_TRUE(tags.count(t)) << item.itemId << " has tag " << t;
    EXPECT_TRUE(item.itemClass == "helmet" || item.itemClass == "dance") << item.itemId;
    // Two prices mean coins and diamonds, since the loader refuses other currencies, as the GOLD
    // case below shows.
    coinAndDiamond = coinAndDiamond || item.prices.size() == 2;
    diamondOnly = diamondOnly || (item.prices.size() == 1 && item.prices.count("DM"));
  }
  EXPECT_TRUE(coinAndDiamond);
  EXPECT_TRUE(diamondOnly) << "the shop's \"Not coin\" path needs an item without a coin price";
}

// Each case replaces one file of a good seed, so the error can come from that file alone, and it
// must name both the file and the fault.
TEST(SeedCheck, NamesTheFileAndTheBadValue) {
  struct Case {
    const char* file;
    std::string text;
    const char* expected;  // part of the error
  };
  // Valid by itself, so listing it twice fails for the repeated id and nothing else. Most catalog
  // cases below are this item with one thing changed.
  const std::string goodItem = R"({"itemId": "hat", "itemClass": "helmet", "displayName": "Hat", "tags": ["All"], "prices": {"DM": 1}})";
  auto catalog = [](const std::string& items) { return "{\"items\": [" + items + "]}"; };
  // The texts matter as much as the refusal: 70000 is a number but exceeds 65535, the 16-bit
  // limit, while "8x" starts with a digit yet is not a number. A bare 3 fails because title data
  // are texts, even where they hold numbers.
  const Case cases[] = {
      {"title_data.json", R"({"match_per_ads": "3"})", "\"time_wait_match\" is missing"},
      {"title_data.json", R"({"match_per_ads": "3", "time_wait_match": "8x", "diamond_per_ads": "5", "diamonds_daily": "10", "max_coin_per_match": "120", "max_ads_per_day": "10", "ads_from_new": "2", "match_time_tf": "150", "match_time_tf_1": "300"})", "\"time_wait_match\" = \"8x\""},
      {"title_data.json", R"({"match_per_ads": "70000", "time_wait_match": "8", "diamond_per_ads": "5", "diamonds_daily": "10", "max_coin_per_match": "120", "max_ads_per_day": "10", "ads_from_new": "2", "match_time_tf": "150", "match_time_tf_1": "300"})", "unsigned 16-bit"},
      {"title_data.json", R"({"match_per_ads": 3})", "must be a text"},
      {"title_data.json", "{oops", "not valid JSON"},
      {"catalog.json", catalog(goodItem + "," + goodItem), "appears twice"},
      {"catalog.json", catalog(R"({"itemId": "Spin", "itemClass": "dance", "displayName": "Spin", "tags": ["All"], "prices": {"DM": 1}})"), "dance number"},
      {"catalog.json", catalog(R"({"itemId": "../hat", "itemClass": "helmet", "displayName": "Hat", "tags": ["All"], "prices": {"DM": 1}})"), "letters, digits"},
      {"catalog.json", catalog(R"({"itemId": "hat", "itemClass": "helmet", "displayName": "Hat", "tags": ["All"], "prices": {"CO": 1}})"), "\"DM\" price"},
      {"catalog.json", catalog(R"({"itemId": "hat", "itemClass": "helmet", "displayName": "Hat", "tags": ["All"], "prices": {"DM": 1, "GOLD": 2}})"), "GOLD"},
      {"catalog.json", catalog(R"({"itemId": "hat", "itemClass": "helmet", "displayName": "Hat", "tags": [], "prices": {"DM": 1}})"), "tags"},
      {"catalog.json", catalog(R"({"itemId": "hat", "itemClass": "helmet", "displayName": "Hat", "tags": ["All"], "prices": {"DM": -1}})"), "prices.DM"},
      {"catalog.json", catalog(R"({"itemId": "hat", "itemClass": "helmet", "displayName": "Hat", "tags": ["All"], "prices": {"DM": 1}, "colour": "red"})"), "unknown field \"colour\""},
      {"starting_balances.json", R"({"CO": 500})", "\"DM\" is missing"},
      {"starting_balances.json", R"({"CO": 500, "DM": -1})", "\"DM\" must be a whole number"},
  };
  for (const Case& c : cases) {
    // A new folder per case keeps one case's broken file out of the next. The good seed is written
    // first, because the bad file has to overwrite its counterpart.
    ScratchDir dir;
    WriteTestSeed(dir.path());
    WriteFile(dir.path() / c.file, c.text);
    backend::Seed seed;
    std::string error;
    EXPECT_FALSE(backend::LoadSeed(dir.path().string(), &seed, &error)) << c.file << " " << c.text;
    EXPECT_NE(error.find(c.file), std::string::npos) << error;
    EXPECT_NE(error.find(c.expected), std::string::npos) << "wanted '" << c.expected << "' in: " << error;
  }
}

TEST(Sha256, MatchesTheStandardVectors) {
  EXPECT_EQ(Sha256::HexOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256::HexOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // These 56 bytes leave no room in a 64-byte block for the padding byte and the 8-byte length, so
  // the padding must spill into a second block.
  EXPECT_EQ(Sha256::HexOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  Sha256 h;
  // A million letters fed in pieces. 1000 is not a multiple of 64 (15 blocks and 40 bytes over),
  // so Update has to carry a partial block from call to call.
  std::string chunk(1000, 'a');
  for (int i = 0; i < 1000; ++i) h.Update(chunk);
  Sha256Digest d = h.Finish();
  EXPECT_EQ(ToHex(d.data(), d.size()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Identity, DeviceIdIsStableHashedAndTheTitleDefaultHasFiveCharacters) {
  std::string id = net::DeviceIdentifier();
  // 32 lowercase hex digits, and the same again on a second call, since a changing id would make
  // one device look like several.
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(net::DeviceIdentifier(), id);
  std::ifstream in("/etc/machine-id");
  std::string machine;
  // Where the file is absent, unreadable or empty the read fails and this check is skipped, so the
  // test still passes on such systems.
  if (in >> machine) {
    EXPECT_EQ(machine.find(id), std::string::npos) << "the machine id must not show through";
  }
  EXPECT_EQ(std::string(net::kDefaultTitleId).size(), 5u);
}

}  // namespace
}  // namespace sk::test
