// The JSON form of the backend's answers, shared by the HTTP server (Encode) and the HTTP client
// (Decode), so the two cannot drift apart. Texts in, texts out: no JSON library in this header.
//
// Decode checks the shape and types of every field it reads and says which one is wrong.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/records.h"
#include "backend/service.h"

namespace sk::backend::wire {

std::string Encode(const Session& v);          // {"playerId","ticket","newlyCreated"}
std::string EncodeDisplayName(const std::string& v);  // {"displayName"}
std::string Encode(const Profile& v);          // {"playerId","displayName"?}
std::string EncodePlayerData(const PlayerData& v);    // {"data":{key:text}}
std::string EncodeTitleData(const TitleData& v);      // {"data":{key:text}}
std::string Encode(const ServerTime& v);       // {"unixSeconds","utc"}
std::string Encode(const std::vector<CatalogEntry>& v);  // {"items":[...]}
std::string Encode(const Inventory& v);        // {"items":[...],"balances":{...}}
std::string Encode(const PurchaseReceipt& v);  // {"itemId","currency","price","balance"}
std::string Encode(const Balance& v);          // {"currency","balance"}
std::string Encode(const Error& v);            // {"error":{"code","message"}}
std::string EncodeDone();                      // {"ok":true}

bool Decode(std::string_view body, Session* out, std::string* error);
bool DecodeDisplayName(std::string_view body, std::string* out, std::string* error);
bool Decode(std::string_view body, Profile* out, std::string* error);
bool DecodeData(std::string_view body, std::map<std::string, std::string>* out, std::string* error);
bool Decode(std::string_view body, ServerTime* out, std::string* error);
bool Decode(std::string_view body, std::vector<CatalogEntry>* out, std::string* error);
bool Decode(std::string_view body, Inventory* out, std::string* error);
bool Decode(std::string_view body, PurchaseReceipt* out, std::string* error);
bool Decode(std::string_view body, Balance* out, std::string* error);
// An error body; false when the body is not one (then the HTTP status is all there is). Codes
// that are not an ErrorCode name (the front end's own, such as "unknown_route") come back as
// kInvalidRequest, with the code as sent in `rawCode`.
bool Decode(std::string_view body, Error* out, std::string* rawCode, std::string* error);

}  // namespace sk::backend::wire
