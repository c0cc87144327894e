#pragma once
#include <cstdint>
#include <vector>

namespace vorpin {

// The 32 x 32 RGBA icon of every window and of the tray.
std::vector<uint8_t> default_window_icon();

}  // namespace vorpin
