#pragma once
// The script that tells every page of the private origin which window it is in,
// run before any of the page's own scripts.
#include <string>
#include <string_view>

namespace vorpin {

// The label is written as a JSON string, so no label can end the literal early.
std::string label_script(std::string_view label);

}  // namespace vorpin
