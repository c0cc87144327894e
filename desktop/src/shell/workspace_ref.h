#pragma once
#include <string_view>

namespace vorpin {

// A workspace reference as pages send it: 1 to 160 ASCII letters, digits, "-" and "_",
// so it goes into a window's page path without escaping.
bool valid_workspace_ref(std::string_view ref);

}  // namespace vorpin
