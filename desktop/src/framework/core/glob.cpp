#include "framework/core/glob.h"

#include <cstddef>

namespace vorpin {

bool glob_match(std::string_view pattern, std::string_view text) {
  // Only the most recent "*" needs to be retried: an earlier star can always
  // absorb whatever a later one would, so the worst case is O(p * t) with no
  // exponential backtracking.
  size_t p = 0, t = 0;
  size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace vorpin
