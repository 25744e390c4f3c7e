#include "backend/sha256.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace sk {
namespace {

// libcrypto fails here only when it cannot allocate or lacks SHA-256 altogether; no digest can
// be made then, and a wrong one would let a stored ticket match anything.
void Check(int ok, const char* what) {
  if (ok == 1) return;
  std::fprintf(stderr, "sha256: %s failed\n", what);
  std::abort();
}

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  Check(ctx_ != nullptr, "EVP_MD_CTX_new");
  Check(EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr), "EVP_DigestInit_ex");
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::Update(const void* data, std::size_t size) {
  if (size) Check(EVP_DigestUpdate(ctx_, data, size), "EVP_DigestUpdate");
}

Sha256Digest Sha256::Finish() {
  Sha256Digest d{};
  unsigned int size = 0;
  Check(EVP_DigestFinal_ex(ctx_, d.data(), &size), "EVP_DigestFinal_ex");
  Check(size == d.size(), "digest size");
  return d;
}

Sha256Digest Sha256::Of(std::string_view text) {
  Sha256 h;
  h.Update(text);
  return h.Finish();
}

std::string Sha256::HexOf(std::string_view text) {
  Sha256Digest d = Of(text);
  return ToHex(d.data(), d.size());
}

std::string ToHex(const std::uint8_t* bytes, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

}  // namespace sk
