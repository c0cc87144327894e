/*
 * Converts text at the byte level: hex digits, percent escapes and UTF-8 repair. The two decoders
 * are separate steps, since percent_decode_bytes may yield bytes that are not UTF-8, and
 * lossy_utf8 turns any byte string into well-formed text. Repair works from front to back, with
 * sequence_length measuring one piece at a time.
 */
#include "framework/core/text.h"

#include <cstdint>

namespace vorpin {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at the start of `s`, or of the ill-formed
// prefix to replace as one (negated), per the Unicode "maximal subpart" rule.
long sequence_length(std::string_view s) {
  // `s` must not be empty.
  auto b = static_cast<uint8_t>(s[0]);
  if (b < 0x80) return 1;
  long need;
  uint8_t lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;  // overlong
    if (b == 0xED) hi = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;  // overlong
    if (b == 0xF4) hi = 0x8F;  // past U+10FFFF
  } else {
    return -1;
  }
  long got = 1;
  for (; got <= need && static_cast<size_t>(got) < s.size(); ++got) {
    auto c = static_cast<uint8_t>(s[got]);
    if (c < lo || c > hi) break;
    // Only the second byte can have a narrowed range; later ones take 80 to BF.
    lo = 0x80;
    hi = 0xBF;
  }
  // E2 82 41 stops at 41 with got 2 and need 2, so it gives -2: one replacement covers E2 82, and
  // 41 is read afresh.
  return got == need + 1 ? got : -got;
}

}  // namespace

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode_bytes(std::string_view in, bool plus_as_space) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (plus_as_space && c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < in.size() && hex_value(in[i + 1]) >= 0 && hex_value(in[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(in[i + 1]) << 4 | hex_value(in[i + 2]));
      // Decoded bytes are not scanned again: "%2541" gives "%41".
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    long n = sequence_length(bytes);
    if (n > 0) {
      out.append(bytes.substr(0, n));
    } else {
      out.append(kReplacement);
      n = -n;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return out;
}

}  // namespace vorpin
