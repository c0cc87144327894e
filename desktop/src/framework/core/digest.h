#pragma once
// SHA-256 and standard padded base64 (RFC 4648), both from libsodium: the
// "'sha256-...'" script hashes of the content policy, signature and key files.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorpin {

std::array<uint8_t, 32> sha256(std::span<const uint8_t> data);
std::string base64(std::span<const uint8_t> data);
// Strict: standard alphabet, padding required, no whitespace, zero spare bits.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace vorpin
