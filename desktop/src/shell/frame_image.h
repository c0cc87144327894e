#pragma once
// Pictures of screens and windows turned into the frames of a capture stream:
// scaled to fit 1920 x 1200 and encoded as JPEG.
#include <cstdint>
#include <optional>
#include <vector>

namespace vorpin {

// 4 bytes per pixel (red, green, blue, alpha in one of two orders), rows packed top to
// bottom. X servers hand out blue first; keeping that order spares a pass over every pixel.
enum class PixelOrder { rgba, bgra };
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  PixelOrder order = PixelOrder::rgba;
};

struct FrameSize {
  int width = 0;
  int height = 0;
};

inline constexpr int kFrameMaxWidth = 1920;
inline constexpr int kFrameMaxHeight = 1200;
inline constexpr int kFrameQuality = 90;

// The largest size of the same aspect that fits 1920 x 1200; smaller pictures grow.
FrameSize frame_size(int width, int height);

// Resampled with a triangle (bilinear) filter whose reach widens when shrinking, so
// every source pixel counts.
Picture scale_picture(const Picture& in, FrameSize to);

// Baseline JPEG of the picture's colours (its alpha is dropped), 4:2:0.
std::optional<std::vector<uint8_t>> encode_jpeg(const Picture& picture, int quality);

// One frame message: the picture fitted to 1920 x 1200, at quality 90.
std::optional<std::vector<uint8_t>> frame_jpeg(const Picture& picture);

}  // namespace vorpin
