#include "framework/core/idna.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace vorpin {
namespace {

using CodePoints = std::vector<char32_t>;

std::optional<CodePoints> utf8_decode(std::string_view s) {
  CodePoints out;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return std::nullopt;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
    for (size_t j = 1; j < len; ++j) {
      auto cc = static_cast<unsigned char>(s[i + j]);
      if ((cc >> 6) != 2) return std::nullopt;
      cp = cp << 6 | (cc & 0x3f);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return std::nullopt;
    out.push_back(cp);
    i += len;
  }
  return out;
}

void utf8_append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// Appends the mapping of cp; returns false for code points a host never holds.
bool map_code_point(char32_t cp, CodePoints& out) {
  auto one = [&](char32_t m) { out.push_back(m); return true; };
  auto two = [&](char32_t a, char32_t b) { out.push_back(a); out.push_back(b); return true; };
  if (cp >= 'A' && cp <= 'Z') return one(cp + 0x20);
  if (cp < 0x80) return one(cp);
  if (cp <= 0x9f || cp == 0xfffd || (cp & 0xfffe) == 0xfffe) return false;
  switch (cp) {
    case 0x00ad: case 0x200b: case 0x2060: case 0xfeff: return true;  // ignored
    case 0x200c: case 0x200d: return false;  // joiners need context rules we lack
    case 0x3002: case 0xff0e: case 0xff61: return one('.');
    case 0x00a0: case 0x00a8: case 0x00af: case 0x00b4: case 0x00b8: return false;  // become spaces
    case 0x00aa: return one('a');
    case 0x00b2: return one('2');
    case 0x00b3: return one('3');
    case 0x00b5: return one(0x03bc);
    case 0x00b9: return one('1');
    case 0x00ba: return one('o');
    case 0x00bc: case 0x00bd: case 0x00be: return false;  // fractions map to '/'
    case 0x0130: return two('i', 0x0307);
    case 0x0132: case 0x0133: return two('i', 'j');
    case 0x013f: case 0x0140: return two('l', 0x00b7);
    case 0x0149: return two(0x02bc, 'n');
    case 0x0178: return one(0x00ff);
    case 0x017f: return one('s');
    case 0x0386: return one(0x03ac);
    case 0x038c: return one(0x03cc);
    default: break;
  }
  if (cp >= 0xfe00 && cp <= 0xfe0f) return true;  // variation selectors are ignored
  bool space = cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 ||
               cp == 0x202f || cp == 0x205f || cp == 0x3000;
  if (space) return false;
  if (cp >= 0xff01 && cp <= 0xff5e) return map_code_point(cp - 0xfee0, out);  // full width
  if (cp >= 0x00c0 && cp <= 0x00de && cp != 0x00d7) return one(cp + 0x20);
  bool even_upper = (cp >= 0x0100 && cp <= 0x012f) || (cp >= 0x0134 && cp <= 0x0137) ||
                    (cp >= 0x014a && cp <= 0x0177);
  if (even_upper) return one(cp % 2 == 0 ? cp + 1 : cp);
  bool odd_upper = (cp >= 0x0139 && cp <= 0x0148) || (cp >= 0x0179 && cp <= 0x017e);
  if (odd_upper) return one(cp % 2 == 1 ? cp + 1 : cp);
  if (cp >= 0x0388 && cp <= 0x038a) return one(cp + 0x25);
  if (cp == 0x038e || cp == 0x038f) return one(cp + 0x3f);
  if (cp >= 0x0391 && cp <= 0x03a9 && cp != 0x03a2) return one(cp + 0x20);
  if (cp >= 0x0400 && cp <= 0x040f) return one(cp + 0x50);
  if (cp >= 0x0410 && cp <= 0x042f) return one(cp + 0x20);
  return one(cp);
}

// A decoded "xn--" label must already be in mapped form.
bool is_mapped(const CodePoints& label) {
  for (char32_t cp : label) {
    CodePoints m;
    if (cp == '.' || !map_code_point(cp, m) || m.size() != 1 || m[0] != cp) return false;
  }
  return true;
}

constexpr uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr uint32_t kInitialBias = 72, kInitialN = 0x80;

uint32_t adapt(uint32_t delta, uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

uint32_t threshold(uint32_t k, uint32_t bias) {
  return k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
}

char encode_digit(uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26); }

std::optional<std::string> encode(const CodePoints& input) {
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  std::string out;
  for (char32_t cp : input)
    if (cp < 0x80) out += static_cast<char>(cp);
  auto basic = static_cast<uint32_t>(out.size());
  uint32_t handled = basic;
  if (basic > 0) out += '-';
  uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
  while (handled < input.size()) {
    uint32_t m = kMax;
    for (char32_t cp : input)
      if (cp >= n && cp < m) m = cp;
    if ((m - n) > (kMax - delta) / (handled + 1)) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t cp : input) {
      if (cp < n && ++delta == 0) return std::nullopt;
      if (cp != n) continue;
      uint32_t q = delta;
      for (uint32_t k = kBase;; k += kBase) {
        uint32_t t = threshold(k, bias);
        if (q < t) break;
        out += encode_digit(t + (q - t) % (kBase - t));
        q = (q - t) / (kBase - t);
      }
      out += encode_digit(q);
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

std::optional<CodePoints> decode(std::string_view input) {
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  CodePoints out;
  size_t delim = input.rfind('-');
  size_t in = 0;
  if (delim != std::string_view::npos) {
    for (size_t j = 0; j < delim; ++j) {
      if (static_cast<unsigned char>(input[j]) >= 0x80) return std::nullopt;
      out.push_back(static_cast<unsigned char>(input[j]));
    }
    in = delim + 1;
  }
  uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  while (in < input.size()) {
    uint32_t old_i = i, w = 1;
    for (uint32_t k = kBase;; k += kBase) {
      if (in >= input.size()) return std::nullopt;
      char c = input[in++];
      uint32_t digit = c >= 'a' && c <= 'z'   ? static_cast<uint32_t>(c - 'a')
                       : c >= 'A' && c <= 'Z' ? static_cast<uint32_t>(c - 'A')
                       : c >= '0' && c <= '9' ? static_cast<uint32_t>(c - '0' + 26)
                                              : kBase;
      if (digit >= kBase || digit > (kMax - i) / w) return std::nullopt;
      i += digit * w;
      uint32_t t = threshold(k, bias);
      if (digit < t) break;
      if (w > kMax / (kBase - t)) return std::nullopt;
      w *= kBase - t;
    }
    auto len = static_cast<uint32_t>(out.size() + 1);
    bias = adapt(i - old_i, len, old_i == 0);
    if (i / len > kMax - n) return std::nullopt;
    n += i / len;
    i %= len;
    if (n < 0x80 || n > 0x10ffff || (n >= 0xd800 && n <= 0xdfff)) return std::nullopt;
    out.insert(out.begin() + i, n);
    ++i;
  }
  return out;
}

}  // namespace

std::optional<std::string> punycode_encode(std::string_view utf8) {
  auto cps = utf8_decode(utf8);
  if (!cps) return std::nullopt;
  return encode(*cps);
}

std::optional<std::string> punycode_decode(std::string_view ascii) {
  auto cps = decode(ascii);
  if (!cps) return std::nullopt;
  std::string out;
  for (char32_t cp : *cps) utf8_append(out, cp);
  return out;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  auto cps = utf8_decode(domain);
  if (!cps) return std::nullopt;
  CodePoints mapped;
  for (char32_t cp : *cps)
    if (!map_code_point(cp, mapped)) return std::nullopt;
  std::string out;
  size_t start = 0;
  while (start <= mapped.size()) {
    size_t end = start;
    while (end < mapped.size() && mapped[end] != '.') ++end;
    CodePoints label(mapped.begin() + static_cast<std::ptrdiff_t>(start),
                     mapped.begin() + static_cast<std::ptrdiff_t>(end));
    if (start > 0) out += '.';
    bool label_ascii = true;
    for (char32_t cp : label) label_ascii = label_ascii && cp < 0x80;
    bool xn = label.size() >= 4 && label[0] == 'x' && label[1] == 'n' && label[2] == '-' && label[3] == '-';
    if (xn && !label_ascii) return std::nullopt;  // a Punycode label is ASCII by definition
    if (label_ascii) {
      std::string text(label.begin(), label.end());
      if (xn) {
        auto decoded = decode(std::string_view(text).substr(4));
        if (!decoded || decoded->empty() || !is_mapped(*decoded)) return std::nullopt;
      }
      out += text;
    } else {
      if (label[0] >= 0x0300 && label[0] <= 0x036f) return std::nullopt;  // leading combining mark
      auto encoded = encode(label);
      if (!encoded) return std::nullopt;
      out += "xn--" + *encoded;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace vorpin
