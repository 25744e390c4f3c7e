// The records the game backend answers with. Plain data, shared by the service and by its
// clients (embedded and HTTP), so that both modes hand the game exactly the same values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sk::backend {

// Currency codes. The service knows no others.
inline constexpr std::string_view kCoins = "CO";
inline constexpr std::string_view kDiamonds = "DM";

// Why an operation failed. The wire form (HTTP) is the snake_case name of ErrorCodeName.
enum class ErrorCode {
  kUserNotFound,      // sign-in without the create flag for an unknown identifier
  kNameNotAvailable,  // another player holds the display name
  kNotSignedIn,       // no ticket, an unknown ticket or an expired one
  kForbidden,         // the request names a player other than the ticket's
  kInvalidRequest,    // a field is missing, of the wrong type or out of its range
  kItemNotFound,      // no catalog item with that id
  kPriceMismatch,     // the price sent is not the catalog's price in that currency
  kInsufficientFunds,
  kAlreadyOwned,
  kOutOfBounds,  // a grant that is not positive or exceeds the bound of its currency
  kLimitReached,  // a grant the game's rules do not allow now: no match to credit, the day's
                  // reward already taken, the day's rewarded videos used up
  kServerError,  // storage failed; nothing was changed
  kNetwork,      // the client could not reach the service (HTTP client only)
};

std::string_view ErrorCodeName(ErrorCode code);
std::optional<ErrorCode> ErrorCodeFromName(std::string_view name);

struct Error {
  ErrorCode code = ErrorCode::kServerError;
  std::string message;  // "User not found" and "Name not available" are exact texts
  std::string detail;   // facts for a printable report (HTTP status, code as sent); not compared
};

// The exact failure texts the game compares.
inline constexpr std::string_view kUserNotFoundText = "User not found";
inline constexpr std::string_view kNameNotAvailableText = "Name not available";

struct CatalogEntry {
  std::string itemId;
  std::string itemClass;  // "helmet", "dance" or another class
  std::string displayName;
  std::optional<std::string> description;
  std::vector<std::string> tags;                   // hero names, or "All"
  std::map<std::string, std::uint32_t> prices;     // currency code -> price
};

struct OwnedItem {
  std::string itemId;
  std::string itemClass;
  std::string displayName;
};

struct Inventory {
  std::vector<OwnedItem> items;             // in the order they were bought
  std::map<std::string, std::int32_t> balances;  // always holds "CO" and "DM"
};

struct Profile {
  std::string playerId;
  std::optional<std::string> displayName;  // absent until the player has chosen one
};

struct ServerTime {
  std::int64_t unixSeconds = 0;
  std::string utc;  // ISO 8601, e.g. "2024-12-21T09:30:00Z"
};

struct Balance {
  std::string currency;
  std::int32_t amount = 0;
};

struct PurchaseReceipt {
  std::string itemId;
  std::string currency;
  std::int32_t price = 0;
  std::int32_t balance = 0;  // the balance of `currency` after the purchase
};

using PlayerData = std::map<std::string, std::string>;
using TitleData = std::map<std::string, std::string>;

// The floor of the end-of-match coin award: the game never pays less for a match, and a coin
// grant may always be this large, whatever "max_coin_per_match" says. One number for both sides
// (the game reads it as kMatchCoinFloor), so the award and the backend's bound cannot part.
inline constexpr std::int32_t kCoinAwardFloor = 50;

}  // namespace sk::backend
