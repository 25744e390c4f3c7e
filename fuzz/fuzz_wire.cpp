// The backend's answers as the HTTP client reads them: every decoder either fills its record or
// says which field is wrong, and what decodes, encodes and decodes again to the same record.
#include <cstdint>
#include <string>

#include "backend/wire.h"
#include "fuzz/fuzz_check.h"

namespace w = sk::backend::wire;
namespace b = sk::backend;

namespace {
template <class T>
void RoundTrip(std::string_view body) {
  T v{};
  std::string err;
  if (!w::Decode(body, &v, &err)) {
    FUZZ_CHECK(!err.empty());
    return;
  }
  T again{};
  FUZZ_CHECK(w::Decode(w::Encode(v), &again, &err));
  FUZZ_CHECK(w::Encode(again) == w::Encode(v));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  RoundTrip<b::Session>(body);
  RoundTrip<b::Profile>(body);
  RoundTrip<b::ServerTime>(body);
  RoundTrip<std::vector<b::CatalogEntry>>(body);
  RoundTrip<b::Inventory>(body);
  RoundTrip<b::PurchaseReceipt>(body);
  RoundTrip<b::Balance>(body);
  std::string err, raw, name;
  w::DecodeDisplayName(body, &name, &err);
  std::map<std::string, std::string> map;
  if (w::DecodeData(body, &map, &err)) {
    std::map<std::string, std::string> again;
    FUZZ_CHECK(w::DecodeData(w::EncodePlayerData(map), &again, &err) && again == map);
  }
  b::Error e;
  w::Decode(body, &e, &raw, &err);
  return 0;
}
