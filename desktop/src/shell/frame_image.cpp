#include "shell/frame_image.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace vorpin {

namespace {

constexpr int kWeightBits = 14;
constexpr int kWeightOne = 1 << kWeightBits;

// The source pixels one output pixel of an axis is made of, with weights that sum to one.
struct Taps {
  int first = 0;
  std::vector<int32_t> weights;
};

std::vector<Taps> axis_taps(int in, int out) {
  const double scale = static_cast<double>(in) / out;
  const double reach = std::max(1.0, scale);
  std::vector<Taps> taps(out);
  std::vector<double> w;
  for (int i = 0; i < out; ++i) {
    const double center = (i + 0.5) * scale;
    const int lo = std::max(0, static_cast<int>(std::floor(center - reach)));
    const int hi = std::min(in, static_cast<int>(std::ceil(center + reach)));
    w.clear();
    double sum = 0;
    for (int j = lo; j < hi; ++j) {
      const double t = std::abs((j + 0.5 - center) / reach);
      w.push_back(t < 1 ? 1 - t : 0);
      sum += w.back();
    }
    Taps& t = taps[i];
    t.first = lo;
    if (sum <= 0) {  // cannot happen for in >= 1, but never divide by zero
      t.weights.assign(w.size(), 0);
      if (!t.weights.empty()) t.weights[0] = kWeightOne;
      continue;
    }
    int32_t total = 0;
    size_t biggest = 0;
    for (size_t k = 0; k < w.size(); ++k) {
      t.weights.push_back(static_cast<int32_t>(std::lround(w[k] / sum * kWeightOne)));
      total += t.weights.back();
      if (t.weights[k] > t.weights[biggest]) biggest = k;
    }
    // Rounding must not brighten or darken a flat area.
    t.weights[biggest] += kWeightOne - total;
  }
  return taps;
}

uint8_t clamp_pixel(int64_t fixed) {
  const int64_t v = (fixed + kWeightOne / 2) >> kWeightBits;
  return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}

struct TjDestroy {
  void operator()(void* h) const { tjDestroy(h); }
};

}  // namespace

FrameSize frame_size(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  const double factor = std::min(static_cast<double>(kFrameMaxWidth) / width, static_cast<double>(kFrameMaxHeight) / height);
  const auto side = [factor](int s) { return std::max(1, static_cast<int>(std::lround(s * factor))); };
  return {side(width), side(height)};
}

Picture scale_picture(const Picture& in, FrameSize to) {
  if (to.width == in.width && to.height == in.height) return in;
  Picture out{to.width, to.height, std::vector<uint8_t>(static_cast<size_t>(to.width) * to.height * 4)};
  if (in.width <= 0 || in.height <= 0 || to.width <= 0 || to.height <= 0) return out;

  // Rows first (into a picture as wide as the result and as tall as the source), then columns.
  const auto cols = axis_taps(in.width, to.width);
  std::vector<uint8_t> mid(static_cast<size_t>(to.width) * in.height * 4);
  for (int y = 0; y < in.height; ++y) {
    const uint8_t* src = in.rgba.data() + static_cast<size_t>(y) * in.width * 4;
    uint8_t* dst = mid.data() + static_cast<size_t>(y) * to.width * 4;
    for (int x = 0; x < to.width; ++x) {
      const Taps& t = cols[x];
      int64_t acc[4] = {0, 0, 0, 0};
      const uint8_t* p = src + static_cast<size_t>(t.first) * 4;
      for (int32_t w : t.weights) {
        acc[0] += w * p[0];
        acc[1] += w * p[1];
        acc[2] += w * p[2];
        acc[3] += w * p[3];
        p += 4;
      }
      for (int c = 0; c < 4; ++c) dst[x * 4 + c] = clamp_pixel(acc[c]);
    }
  }

  const auto rows = axis_taps(in.height, to.height);
  const size_t row_bytes = static_cast<size_t>(to.width) * 4;
  std::vector<int64_t> acc(row_bytes);
  for (int y = 0; y < to.height; ++y) {
    std::fill(acc.begin(), acc.end(), 0);
    const Taps& t = rows[y];
    for (size_t k = 0; k < t.weights.size(); ++k) {
      const int32_t w = t.weights[k];
      if (w == 0) continue;
      const uint8_t* src = mid.data() + (t.first + k) * row_bytes;
      for (size_t i = 0; i < row_bytes; ++i) acc[i] += static_cast<int64_t>(w) * src[i];
    }
    uint8_t* dst = out.rgba.data() + static_cast<size_t>(y) * row_bytes;
    for (size_t i = 0; i < row_bytes; ++i) dst[i] = clamp_pixel(acc[i]);
  }
  return out;
}

std::optional<std::vector<uint8_t>> encode_jpeg(const Picture& picture, int quality) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgba.size() != static_cast<size_t>(picture.width) * picture.height * 4)
    return std::nullopt;
  std::unique_ptr<void, TjDestroy> encoder(tjInitCompress());
  if (!encoder) return std::nullopt;
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // RGBX reads three colour bytes per pixel and skips the fourth: the alpha is dropped here.
  const int rc = tjCompress2(encoder.get(), picture.rgba.data(), picture.width, picture.width * 4, picture.height,
                             TJPF_RGBX, &jpeg, &size, TJSAMP_420, quality, 0);
  std::optional<std::vector<uint8_t>> out;
  if (rc == 0 && jpeg && size > 0) out.emplace(jpeg, jpeg + size);
  tjFree(jpeg);
  return out;
}

std::optional<std::vector<uint8_t>> frame_jpeg(const Picture& picture) {
  const FrameSize size = frame_size(picture.width, picture.height);
  if (size.width == picture.width && size.height == picture.height) return encode_jpeg(picture, kFrameQuality);
  return encode_jpeg(scale_picture(picture, size), kFrameQuality);
}

}  // namespace vorpin
