// SHA-256, small and dependency-free: session tickets are stored only as their digest, and the
// device identifier is a digest of the machine's own id, never the id itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sk {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, std::size_t size);
  void Update(std::string_view text) { Update(text.data(), text.size()); }
  Sha256Digest Finish();  // the object is spent afterwards

  static Sha256Digest Of(std::string_view text);
  static std::string HexOf(std::string_view text);

 private:
  void Block(const std::uint8_t* block);

  std::uint32_t state_[8];
  std::uint8_t buffer_[64];
  std::size_t buffered_ = 0;
  std::uint64_t total_ = 0;
};

std::string ToHex(const std::uint8_t* bytes, std::size_t size);

}  // namespace sk
