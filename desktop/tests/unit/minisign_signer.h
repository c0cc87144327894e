/*
 * Each TestSigner holds a random Ed25519 key pair and a random key id, and returns its key and
 * signature files as strings, without touching the disk. The same id goes into the key line and
 * the signature line, which lets a verifier tell whether the two belong together.
 */
#pragma once
// A minisign signer for tests: makes key files and .minisig files from a fresh
// libsodium key pair, in the same layout the minisign tool writes.
#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/digest.h"

namespace vorpin::test {

class TestSigner {
 public:
  TestSigner() {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure and tests can create many signers.
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk_.data(), sk_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }
  // Another secret key that claims this signer's key id.
  TestSigner impostor() const {
    // Only the id is copied; the key pair stays the new signer's own. A verifier therefore gets
    // past the id comparison and has to reject the signature itself.
    TestSigner other;
    other.key_id_ = key_id_;
    return other;
  }

  const std::array<uint8_t, 8>& key_id() const { return key_id_; }
  const std::array<uint8_t, 32>& public_key() const { return pk_; }

  std::string public_key_file() const {
    // Two algorithm bytes, eight of id and 32 of key make 42 bytes, which is 56 base64 characters
    // without padding.
    std::vector<uint8_t> line{'E', 'd'};
    line.insert(line.end(), key_id_.begin(), key_id_.end());
    line.insert(line.end(), pk_.begin(), pk_.end());
    return "untrusted comment: minisign public key " + key_id_hex() + "\n" + base64(line) + "\n";
  }
  std::string public_key_setting() const { return base64(as_span(public_key_file())); }

  std::string sign(std::span<const uint8_t> data, bool prehashed = true,
                   const std::string& trusted_comment = "timestamp:1700000000\tfile:vorpin") const {
    std::array<uint8_t, 64> digest{};
    // The message is only a view, so the digest is declared outside the branch to stay alive until
    // signing. Prehashed files sign this 64-byte BLAKE2b hash and are marked "ED"; the others sign
    // the data directly and are marked "Ed".
    std::span<const uint8_t> message = data;
    if (prehashed) {
      crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
      message = digest;
    }
    std::array<uint8_t, 64> signature{};
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), sk_.data());

    std::vector<uint8_t> line{'E', static_cast<uint8_t>(prehashed ? 'D' : 'd')};
    line.insert(line.end(), key_id_.begin(), key_id_.end());
    line.insert(line.end(), signature.begin(), signature.end());

    // The second signature covers the 64 raw bytes of the first followed by the trusted comment,
    // without its prefix or line end. It therefore has to be made after the first.
    std::vector<uint8_t> global_message(signature.begin(), signature.end());
    global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
    std::array<uint8_t, 64> global{};
    crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(), sk_.data());

    return "untrusted comment: signature from minisign secret key\n" + base64(line) + "\ntrusted comment: " +
           trusted_comment + "\n" + base64(global) + "\n";
  }
  std::string sign(std::string_view data, bool prehashed = true) const { return sign(as_span(data), prehashed); }

  // The span borrows the bytes, so the string must outlive it.
  static std::span<const uint8_t> as_span(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
  }

 private:
  // Shown as the minisign tool shows it: the little-endian id as one hex number.
  std::string key_id_hex() const {
    std::string hex;
    char buf[3];
    // Testing before decrementing lets the unsigned index run down to 0 without wrapping.
    for (size_t i = key_id_.size(); i-- > 0;) {
      std::snprintf(buf, sizeof buf, "%02X", key_id_[i]);
      hex += buf;
    }
    return hex;
  }

  std::array<uint8_t, 32> pk_{};
  std::array<uint8_t, 64> sk_{};
  std::array<uint8_t, 8> key_id_{};
};

}  // namespace vorpin::test
