#pragma once
// Patterns where "*" matches any run of characters (including "/" and the
// empty run) and every other character matches only itself.
#include <string_view>

namespace vorpin {

bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace vorpin
