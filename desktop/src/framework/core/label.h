#pragma once
// Window labels name windows in IPC messages and events, so they stay in a
// small ASCII alphabet: A-Z a-z 0-9 - / : _ and never empty.
#include <string_view>

namespace vorpin {

bool valid_label(std::string_view label);

}  // namespace vorpin
