#include "framework/core/deep_link_args.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>

#include "framework/core/text.h"
#include "framework/core/url.h"

namespace vorpin {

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
  // Only a path with one of the reserved characters is quoted: a quoted program is
  // what simple launchers (xdg-open's generic path) cannot read, since they take the
  // key's first word as the program.
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  const bool quote = executable.find_first_of(kReserved) != std::string_view::npos;
  std::string out = quote ? "\"" : "";
  for (char c : executable) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    if (c == '%') out += '%';  // a lone '%' would start a field code
    out += c;
  }
  out += quote ? "\" %u" : " %u";
  return out;
}

}  // namespace vorpin
