#pragma once
// Ed25519 signatures in the minisign file format, which update packages carry.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "framework/core/result.h"

namespace vorpin {

struct MinisignKey {
  std::array<uint8_t, 8> key_id;  // as stored in the files: little-endian
  std::array<uint8_t, 32> pk;
};

// The text of a public-key file: an untrusted comment line, then the key line.
Result<MinisignKey> parse_public_key_file(std::string_view text);
// The key as the manifest holds it: the standard base64 of the whole file.
Result<MinisignKey> parse_public_key_setting(std::string_view base64_of_file);

// Checks a .minisig file (pure "Ed" or prehashed "ED") over `data`, including
// the global signature that binds the trusted comment.
Result<void> verify(const MinisignKey& key, std::string_view signature_file_text, std::span<const uint8_t> data);

}  // namespace vorpin
