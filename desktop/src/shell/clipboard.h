#pragma once
// The system clipboard's picture, handed to pages as a PNG file's bytes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "framework/core/result.h"

namespace vorpin {

inline constexpr uint64_t kMaxClipboardPixels = 32'000'000;

// How a decoded picture lies in memory: rows from the top, 8 bits per channel.
struct PixelLayout {
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t rowstride = 0;  // bytes from one row's start to the next
  int channels = 4;        // 3 (RGB) or 4 (RGBA)
};

// Refuses empty pictures and ones above the pixel limit, overflow included.
Result<void> check_clipboard_size(uint64_t width, uint64_t height);

// Size check, then the pixels as tightly packed RGBA rows (RGB gets opaque alpha).
// A buffer too short for the layout is an invalid picture; bytes past it are ignored.
Result<std::vector<uint8_t>> clipboard_rgba(const PixelLayout& layout, const uint8_t* data, size_t size);

using ClipboardAnswer = std::function<void(Result<std::vector<uint8_t>>)>;

// Reads the clipboard's picture and encodes it as an RGBA PNG. The read waits for the
// clipboard's owner without running a loop of its own; `done` gets the PNG or the error
// text once, on the UI thread (at once when there is no clipboard). UI thread only.
void request_clipboard_image(ClipboardAnswer done);

}  // namespace vorpin
