/*
 * Measures the nesting of JSON text before the parser builds anything from it. The scan follows
 * strings and escapes, since brackets inside a string open no level.
 */
#include "framework/core/json_limits.h"

namespace vorpin {

bool json_depth_within(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        // With a limit of 2, "[[" passes and the third "[" stops the scan.
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        // An unmatched close is a parse error; the parser says so.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

nlohmann::ordered_json parse_outside_json(std::string_view text, size_t limit) {
  if (!json_depth_within(text, limit)) return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
  return nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
}

}  // namespace vorpin
