// SHA-256 through OpenSSL's libcrypto: session tickets are stored only as their digest, and a
// secret compared or kept is never kept in the clear.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct evp_md_ctx_st;  // OpenSSL's digest context, kept out of this header

namespace sk {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(const void* data, std::size_t size);
  void Update(std::string_view text) { Update(text.data(), text.size()); }
  Sha256Digest Finish();  // the object is spent afterwards

  static Sha256Digest Of(std::string_view text);
  static std::string HexOf(std::string_view text);

 private:
  evp_md_ctx_st* ctx_;
};

std::string ToHex(const std::uint8_t* bytes, std::size_t size);

}  // namespace sk
