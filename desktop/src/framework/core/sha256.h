#pragma once
// SHA-256 (FIPS 180-4) and standard padded base64, as used for the
// "'sha256-...'" script hashes of the content security policy.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorpin {

class Sha256 {
 public:
  Sha256();
  void update(std::span<const uint8_t> data);
  void update(std::string_view data);
  // Returns the digest; the object must not be updated afterwards.
  std::array<uint8_t, 32> finish();

 private:
  void block(const uint8_t* p);
  std::array<uint32_t, 8> h_;
  std::array<uint8_t, 64> buf_{};
  size_t used_ = 0;
  uint64_t total_ = 0;
};

std::array<uint8_t, 32> sha256(std::span<const uint8_t> data);
std::string base64(std::span<const uint8_t> data);
// Strict: standard alphabet, padding required, no whitespace, zero spare bits.
std::optional<std::string> base64_decode(std::string_view text);
std::string sha256_base64(std::string_view data);

}  // namespace vorpin
