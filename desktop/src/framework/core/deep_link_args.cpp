#include "framework/core/deep_link_args.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>

#include "framework/core/url.h"

namespace vorpin {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at the start of `s`, or of the ill-formed
// prefix to replace as one (negated), per the Unicode "maximal subpart" rule.
long sequence_length(std::string_view s) {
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
    lo = 0x80;
    hi = 0xBF;
  }
  return got == need + 1 ? got : -got;
}

}  // namespace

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

std::vector<std::string> split_cmdline(std::string_view raw) {
  std::vector<std::string> args;
  while (!raw.empty()) {
    size_t end = std::min(raw.find('\0'), raw.size());
    args.push_back(lossy_utf8(raw.substr(0, end)));
    raw.remove_prefix(std::min(end + 1, raw.size()));
  }
  return args;
}

std::vector<std::string> own_arguments() {
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return split_cmdline(raw);
}

std::optional<std::string> current_link(const std::vector<std::string>& argv,
                                        const std::vector<std::string>& schemes) {
  // A link launch is the desktop's `program <url>`; more words mean a person typed them.
  if (argv.size() != 2) return std::nullopt;
  const std::string& arg = argv[1];
  auto url = parse_url(arg);
  if (!url) return std::nullopt;
  for (const auto& scheme : schemes) {
    std::string lower = scheme;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
    if (url->scheme == lower) return arg;
  }
  return std::nullopt;
}

std::string desktop_exec_line(std::string_view executable) {
  std::string out = "\"";
  for (char c : executable) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';  // a lone '%' would start a field code
    out += c;
  }
  out += "\" %u";
  return out;
}

}  // namespace vorpin
