/*
 * Parses, creates and prints 16-byte UUIDs. Parsing strips one optional wrapper, then lets the
 * remaining length decide between the hyphenated and plain forms. Both formatters share one
 * routine, so canonical_uuid() is simply a parse followed by a format.
 */
#include "framework/core/uuid.h"

#include "framework/core/random.h"

#include "framework/core/text.h"

namespace vorpin {
namespace {


// Folds only s, so prefix must already be lower case.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string format(const Uuid& id, bool hyphens) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < id.size(); ++i) {
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) out += '-';
    out += kDigits[id[i] >> 4];
    out += kDigits[id[i] & 0xf];
  }
  return out;
}

}  // namespace

std::optional<Uuid> parse_uuid(std::string_view text) {
  if (starts_with_ci(text, "urn:uuid:")) {
    text.remove_prefix(9);
  } else if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, text.size() - 2);
  }
  // A prefix followed by braces leaves 38 characters and fails here.
  bool hyphens = text.size() == 36;
  if (!hyphens && text.size() != 32) return std::nullopt;
  Uuid id{};
  size_t digit = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Skipped hyphens do not advance digit, so 36 characters still yield 32 digits.
    if (hyphens && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    int v = hex_value(text[i]);
    if (v < 0) return std::nullopt;
    // The first digit moves up when the second arrives: a, then f, gives 0x0a, then 0xaf.
    id[digit / 2] = static_cast<uint8_t>(id[digit / 2] << 4 | v);
    ++digit;
  }
  return id;
}

Uuid uuid_v4() {
  Uuid id;
  random_bytes(id.data(), id.size());
  // Version 4 and the variant bits are forced: 0xe7 becomes 0x47 here, and 0xff becomes 0xbf
  // below.
  id[6] = static_cast<uint8_t>((id[6] & 0x0f) | 0x40);
  id[8] = static_cast<uint8_t>((id[8] & 0x3f) | 0x80);
  return id;
}

std::string uuid_hyphenated(const Uuid& id) { return format(id, true); }
std::string uuid_simple(const Uuid& id) { return format(id, false); }

std::optional<std::string> canonical_uuid(std::string_view text) {
  auto id = parse_uuid(text);
  if (!id) return std::nullopt;
  return uuid_hyphenated(*id);
}

}  // namespace vorpin
