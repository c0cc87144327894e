#include "framework/core/download_name.h"

#include "framework/core/text.h"

namespace vorpin {

std::optional<std::string> safe_download_name(std::string_view suggested) {
  if (suggested.empty() || suggested == "." || suggested == ".." || suggested.size() > kMaxFileNameBytes)
    return std::nullopt;
  // Valid UTF-8 only: repairing it would change what the person was offered.
  if (lossy_utf8(suggested) != suggested) return std::nullopt;
  for (size_t i = 0; i < suggested.size(); ++i) {
    const auto c = static_cast<unsigned char>(suggested[i]);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return std::nullopt;
    // U+0080 to U+009F are written C2 80 to C2 9F.
    if (c == 0xC2 && i + 1 < suggested.size()) {
      const auto next = static_cast<unsigned char>(suggested[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return std::nullopt;
    }
  }
  return std::string(suggested);
}

std::string numbered_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const std::string mark = " (" + std::to_string(n) + ")";
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name) + mark;
  return std::string(name.substr(0, dot)) + mark + std::string(name.substr(dot));
}

}  // namespace vorpin
