#include "framework/core/digest.h"

#include <sodium.h>

namespace vorpin {
namespace {

// Hashing and base64 work before the library's start-up, which is run once anyway
// as the library asks; it is safe from any thread.
void start_sodium() {
  static const int started = sodium_init();
  (void)started;
}

}  // namespace

std::array<uint8_t, 32> sha256(std::span<const uint8_t> data) {
  static_assert(crypto_hash_sha256_BYTES == 32);
  start_sodium();
  std::array<uint8_t, 32> digest{};
  crypto_hash_sha256(digest.data(), data.data(), data.size());
  return digest;
}

std::string base64(std::span<const uint8_t> data) {
  start_sodium();
  constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
  std::string out(sodium_base64_ENCODED_LEN(data.size(), kVariant), '\0');
  sodium_bin2base64(out.data(), out.size(), data.data(), data.size(), kVariant);
  out.pop_back();  // the terminating NUL
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  start_sodium();
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t size = 0;
  // Without an end pointer the whole text must be base64; no characters are skipped.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &size, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(size);
  return out;
}

}  // namespace vorpin
