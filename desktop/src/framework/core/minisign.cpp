/*
 * Reads minisign public keys and checks signature files against them with libsodium. Both file
 * kinds are split into lines, and their base64 lines must decode to an exact length before fields
 * are taken at fixed offsets. Verification runs in two steps with the same key: first the
 * signature over the data, then the global signature over that signature and the trusted comment.
 */
#include "framework/core/minisign.h"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/digest.h"

namespace vorpin {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// Two bytes of algorithm, eight of key id, then the 32-byte key. The signature line starts alike,
// with 64 bytes of signature at the end.
constexpr size_t kKeyLineBytes = 2 + 8 + 32;
constexpr size_t kSignatureLineBytes = 2 + 8 + 64;

bool sodium_ready() {
  // Thread-safe once: a function-local static is initialised exactly once.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Lines without their end; a final newline does not start another line and a
// carriage return before it is dropped, so files edited on other systems still read.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The exact length is what lets callers read at fixed offsets without further bounds checks.
std::optional<std::string> decode_exact(std::string_view b64, size_t size) {
  auto bytes = base64_decode(b64);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

const uint8_t* as_bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

Result<MinisignKey> parse_public_key_file(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return fail("The update public key is not a minisign public key file.");
  auto raw = decode_exact(lines[1], kKeyLineBytes);
  if (!raw || raw->compare(0, 2, "Ed") != 0) return fail("The update public key is not an Ed25519 minisign key.");
  MinisignKey key{};
  std::memcpy(key.key_id.data(), raw->data() + 2, key.key_id.size());
  std::memcpy(key.pk.data(), raw->data() + 10, key.pk.size());
  return key;
}

Result<MinisignKey> parse_public_key_setting(std::string_view base64_of_file) {
  auto text = base64_decode(base64_of_file);
  if (!text) return fail("The update public key setting is not valid base64.");
  return parse_public_key_file(*text);
}

Result<void> verify(const MinisignKey& key, std::string_view signature_file_text, std::span<const uint8_t> data) {
  if (!sodium_ready()) return fail("The signature library could not start.");
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature.
  auto lines = split_lines(signature_file_text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return fail("The package signature is not a minisign signature file.");
  auto sig_line = decode_exact(lines[1], kSignatureLineBytes);
  auto global = decode_exact(lines[3], crypto_sign_BYTES);
  if (!sig_line || !global) return fail("The package signature is not a minisign signature file.");

  std::string_view algorithm(sig_line->data(), 2);
  if (algorithm != "Ed" && algorithm != "ED") return fail("The package signature uses an unknown algorithm.");
  // Compared before any signature is checked, so a different key gets its own message instead of a
  // plain mismatch.
  if (std::memcmp(sig_line->data() + 2, key.key_id.data(), key.key_id.size()) != 0)
    return fail("The package was signed by another key.");
  // Points into sig_line, past the algorithm and the key id, so sig_line must outlive both checks.
  const uint8_t* signature = as_bytes(*sig_line) + 10;

  // Prehashed signatures sign the BLAKE2b-512 digest instead of the data itself.
  std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
  // Views either the caller's data or the local digest; neither is copied.
  std::span<const uint8_t> message = data;
  if (algorithm == "ED") {
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    message = digest;
  }
  if (crypto_sign_verify_detached(signature, message.data(), message.size(), key.pk.data()) != 0)
    return fail("The package signature does not match the package.");

  // The signed text is the comment without its prefix or line end, so those must not be part of
  // the bytes checked.
  std::string_view comment = lines[2].substr(kTrusted.size());
  // The global signature covers the 64 signature bytes followed directly by the comment, which
  // ties the comment to this one package.
  std::vector<uint8_t> signed_comment(signature, signature + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(as_bytes(*global), signed_comment.data(), signed_comment.size(), key.pk.data()) != 0)
    return fail("The trusted comment of the package signature was altered.");
  return {};
}

}  // namespace vorpin
