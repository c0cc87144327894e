#pragma once
// UUIDs as 16 bytes: strict parsing of the usual text forms, random v4
// generation, and lower-case formatting.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorpin {

using Uuid = std::array<uint8_t, 16>;

// Accepts 8-4-4-4-12 or 32 hex digits, either optionally in braces or after
// "urn:uuid:"; anything else (spaces, misplaced hyphens) is rejected.
std::optional<Uuid> parse_uuid(std::string_view text);
Uuid uuid_v4();
std::string uuid_hyphenated(const Uuid& id);  // 36 chars, lower case
std::string uuid_simple(const Uuid& id);      // 32 hex digits, lower case
// Any accepted text form rewritten as 36 lower-case characters with hyphens; nullopt
// when it is no UUID.
std::optional<std::string> canonical_uuid(std::string_view text);

}  // namespace vorpin
