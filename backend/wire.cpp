#include "backend/wire.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace sk::backend::wire {
namespace {

using nlohmann::json;

std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

json CatalogJson(const CatalogEntry& e) {
  json j = {{"itemId", e.itemId},
            {"itemClass", e.itemClass},
            {"displayName", e.displayName},
            {"tags", e.tags},
            {"prices", json::object()}};
  if (e.description) j["description"] = *e.description;
  for (const auto& [c, p] : e.prices) j["prices"][c] = p;
  return j;
}

// Reads one field of an answer, naming it when it is missing or of the wrong type.
class Reader {
 public:
  Reader(std::string_view body, std::string* error) : error_(error) {
    try {
      doc_ = json::parse(body);
      ok_ = doc_.is_object();
      if (!ok_) *error_ = "the answer is not a JSON object";
    } catch (const json::exception& e) {  // a syntax error, or a number out of range
      ok_ = false;
      *error_ = std::string("the answer is not valid JSON: ") + e.what();
    }
  }
  bool ok() const { return ok_; }
  const json& doc() const { return doc_; }

  bool Text(const json& obj, const char* field, std::string* out, const char* where = "") {
    auto it = obj.find(field);
    if (it == obj.end() || !it->is_string()) return Bad(where, field, "a text");
    *out = it->get<std::string>();
    return true;
  }
  bool Flag(const json& obj, const char* field, bool* out) {
    auto it = obj.find(field);
    if (it == obj.end() || !it->is_boolean()) return Bad("", field, "true or false");
    *out = it->get<bool>();
    return true;
  }
  bool Number(const json& obj, const char* field, std::int64_t lo, std::int64_t hi, std::int64_t* out,
              const char* where = "") {
    auto it = obj.find(field);
    if (it == obj.end() || !it->is_number_integer() ||
        (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(hi)) ||
        it->get<std::int64_t>() < lo || it->get<std::int64_t>() > hi) {
      return Bad(where, field, "a whole number in range");
    }
    *out = it->get<std::int64_t>();
    return true;
  }
  bool Bad(const std::string& where, const std::string& field, const char* what) {
    *error_ = "the answer's \"" + where + field + "\" must be " + what;
    return ok_ = false;
  }

 private:
  json doc_;
  std::string* error_;
  bool ok_ = false;
};

bool StringMap(Reader& r, const json& obj, const char* field, std::map<std::string, std::string>* out) {
  auto it = obj.find(field);
  if (it == obj.end() || !it->is_object()) return r.Bad("", field, "an object of texts");
  for (auto e = it->begin(); e != it->end(); ++e) {
    if (!e->is_string()) return r.Bad(std::string(field) + ".", e.key(), "a text");
    (*out)[e.key()] = e->get<std::string>();
  }
  return true;
}

}  // namespace

std::string Encode(const Session& v) {
  return Dump({{"playerId", v.playerId}, {"ticket", v.ticket}, {"newlyCreated", v.newlyCreated}});
}
std::string EncodeDisplayName(const std::string& v) { return Dump({{"displayName", v}}); }
std::string Encode(const Profile& v) {
  json j = {{"playerId", v.playerId}};
  if (v.displayName) j["displayName"] = *v.displayName;
  return Dump(j);
}
std::string EncodePlayerData(const PlayerData& v) { return Dump({{"data", v}}); }
std::string EncodeTitleData(const TitleData& v) { return Dump({{"data", v}}); }
std::string Encode(const ServerTime& v) { return Dump({{"unixSeconds", v.unixSeconds}, {"utc", v.utc}}); }
std::string Encode(const std::vector<CatalogEntry>& v) {
  json items = json::array();
  for (const CatalogEntry& e : v) items.push_back(CatalogJson(e));
  return Dump({{"items", items}});
}
std::string Encode(const Inventory& v) {
  json items = json::array();
  for (const OwnedItem& i : v.items) {
    items.push_back({{"itemId", i.itemId}, {"itemClass", i.itemClass}, {"displayName", i.displayName}});
  }
  return Dump({{"items", items}, {"balances", v.balances}});
}
std::string Encode(const PurchaseReceipt& v) {
  return Dump({{"itemId", v.itemId}, {"currency", v.currency}, {"price", v.price}, {"balance", v.balance}});
}
std::string Encode(const Balance& v) { return Dump({{"currency", v.currency}, {"balance", v.amount}}); }
std::string Encode(const Error& v) {
  return Dump({{"error", {{"code", ErrorCodeName(v.code)}, {"message", v.message}}}});
}
std::string EncodeDone() { return Dump({{"ok", true}}); }

bool Decode(std::string_view body, Session* out, std::string* error) {
  Reader r(body, error);
  return r.ok() && r.Text(r.doc(), "playerId", &out->playerId) && r.Text(r.doc(), "ticket", &out->ticket) &&
         r.Flag(r.doc(), "newlyCreated", &out->newlyCreated);
}

bool DecodeDisplayName(std::string_view body, std::string* out, std::string* error) {
  Reader r(body, error);
  return r.ok() && r.Text(r.doc(), "displayName", out);
}

bool Decode(std::string_view body, Profile* out, std::string* error) {
  Reader r(body, error);
  if (!r.ok() || !r.Text(r.doc(), "playerId", &out->playerId)) return false;
  if (r.doc().contains("displayName")) {
    std::string name;
    if (!r.Text(r.doc(), "displayName", &name)) return false;
    out->displayName = name;
  }
  return true;
}

bool DecodeData(std::string_view body, std::map<std::string, std::string>* out, std::string* error) {
  Reader r(body, error);
  return r.ok() && StringMap(r, r.doc(), "data", out);
}

bool Decode(std::string_view body, ServerTime* out, std::string* error) {
  Reader r(body, error);
  return r.ok() &&
         r.Number(r.doc(), "unixSeconds", std::numeric_limits<std::int64_t>::min(),
                  std::numeric_limits<std::int64_t>::max(), &out->unixSeconds) &&
         r.Text(r.doc(), "utc", &out->utc);
}

bool Decode(std::string_view body, std::vector<CatalogEntry>* out, std::string* error) {
  Reader r(body, error);
  if (!r.ok()) return false;
  auto items = r.doc().find("items");
  if (items == r.doc().end() || !items->is_array()) return r.Bad("", "items", "an array");
  for (const json& j : *items) {
    if (!j.is_object()) return r.Bad("", "items[]", "an object");
    CatalogEntry e;
    if (!r.Text(j, "itemId", &e.itemId, "items[].") || !r.Text(j, "itemClass", &e.itemClass, "items[].") ||
        !r.Text(j, "displayName", &e.displayName, "items[].")) {
      return false;
    }
    if (j.contains("description")) {
      std::string d;
      if (!r.Text(j, "description", &d, "items[].")) return false;
      e.description = d;
    }
    auto tags = j.find("tags");
    if (tags == j.end() || !tags->is_array()) return r.Bad("items[].", "tags", "an array of texts");
    for (const json& t : *tags) {
      if (!t.is_string()) return r.Bad("items[].", "tags", "an array of texts");
      e.tags.push_back(t.get<std::string>());
    }
    auto prices = j.find("prices");
    if (prices == j.end() || !prices->is_object()) return r.Bad("items[].", "prices", "an object");
    for (auto p = prices->begin(); p != prices->end(); ++p) {
      std::int64_t v;
      if (!r.Number(*prices, p.key().c_str(), 0, std::numeric_limits<std::uint32_t>::max(), &v,
                    "items[].prices.")) {
        return false;
      }
      e.prices[p.key()] = std::uint32_t(v);
    }
    out->push_back(std::move(e));
  }
  return true;
}

bool Decode(std::string_view body, Inventory* out, std::string* error) {
  Reader r(body, error);
  if (!r.ok()) return false;
  auto items = r.doc().find("items");
  if (items == r.doc().end() || !items->is_array()) return r.Bad("", "items", "an array");
  for (const json& j : *items) {
    if (!j.is_object()) return r.Bad("", "items[]", "an object");
    OwnedItem i;
    if (!r.Text(j, "itemId", &i.itemId, "items[].") || !r.Text(j, "itemClass", &i.itemClass, "items[].") ||
        !r.Text(j, "displayName", &i.displayName, "items[].")) {
      return false;
    }
    out->items.push_back(std::move(i));
  }
  auto balances = r.doc().find("balances");
  if (balances == r.doc().end() || !balances->is_object()) return r.Bad("", "balances", "an object");
  for (auto b = balances->begin(); b != balances->end(); ++b) {
    std::int64_t v;
    if (!r.Number(*balances, b.key().c_str(), std::numeric_limits<std::int32_t>::min(),
                  std::numeric_limits<std::int32_t>::max(), &v, "balances.")) {
      return false;
    }
    out->balances[b.key()] = std::int32_t(v);
  }
  // The game reads both balances from every inventory answer.
  for (std::string_view c : {kCoins, kDiamonds}) {
    if (!out->balances.count(std::string(c))) return r.Bad("balances.", std::string(c), "present");
  }
  return true;
}

bool Decode(std::string_view body, PurchaseReceipt* out, std::string* error) {
  Reader r(body, error);
  std::int64_t price, balance;
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  if (!r.ok() || !r.Text(r.doc(), "itemId", &out->itemId) || !r.Text(r.doc(), "currency", &out->currency) ||
      !r.Number(r.doc(), "price", lo, hi, &price) || !r.Number(r.doc(), "balance", lo, hi, &balance)) {
    return false;
  }
  out->price = std::int32_t(price);
  out->balance = std::int32_t(balance);
  return true;
}

bool Decode(std::string_view body, Balance* out, std::string* error) {
  Reader r(body, error);
  std::int64_t balance;
  if (!r.ok() || !r.Text(r.doc(), "currency", &out->currency) ||
      !r.Number(r.doc(), "balance", std::numeric_limits<std::int32_t>::min(),
                std::numeric_limits<std::int32_t>::max(), &balance)) {
    return false;
  }
  out->amount = std::int32_t(balance);
  return true;
}

bool Decode(std::string_view body, Error* out, std::string* rawCode, std::string* error) {
  Reader r(body, error);
  if (!r.ok()) return false;
  auto e = r.doc().find("error");
  if (e == r.doc().end() || !e->is_object()) return r.Bad("", "error", "an object");
  if (!r.Text(*e, "code", rawCode, "error.") || !r.Text(*e, "message", &out->message, "error.")) return false;
  out->code = ErrorCodeFromName(*rawCode).value_or(ErrorCode::kInvalidRequest);
  return true;
}

}  // namespace sk::backend::wire
