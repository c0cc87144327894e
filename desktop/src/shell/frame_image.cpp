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

// Weights are at most one in fixed point and sum to one, so 255 times them fits 32 bits.
uint8_t clamp_pixel(int32_t fixed) {
  const int32_t v = (fixed + kWeightOne / 2) >> kWeightBits;
  return static_cast<uint8_t>(std::clamp<int32_t>(v, 0, 255));
}

// The two passes are built twice, and the loader picks the wider vector unit where
// the processor has one: it nearly halves the time of a frame from a large screen.
#define VORPIN_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))

// Every row of the result is a weighted sum of whole source rows.
VORPIN_VECTOR_CLONES std::vector<uint8_t> scale_rows(const std::vector<uint8_t>& in, int width, int height, int to_height) {
  const auto taps = axis_taps(height, to_height);
  const size_t row_bytes = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> out(row_bytes * to_height);
  std::vector<int32_t> acc(row_bytes);
  for (int y = 0; y < to_height; ++y) {
    std::fill(acc.begin(), acc.end(), 0);
    const Taps& t = taps[y];
    for (size_t k = 0; k < t.weights.size(); ++k) {
      const int32_t w = t.weights[k];
      if (w == 0) continue;
      const uint8_t* src = in.data() + (t.first + k) * row_bytes;
      for (size_t i = 0; i < row_bytes; ++i) acc[i] += w * src[i];
    }
    uint8_t* dst = out.data() + y * row_bytes;
    for (size_t i = 0; i < row_bytes; ++i) dst[i] = clamp_pixel(acc[i]);
  }
  return out;
}

// Every pixel of a result row is a weighted sum of neighbouring pixels of its source row.
VORPIN_VECTOR_CLONES std::vector<uint8_t> scale_columns(const std::vector<uint8_t>& in, int width, int height, int to_width) {
  const auto taps = axis_taps(width, to_width);
  std::vector<uint8_t> out(static_cast<size_t>(to_width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = in.data() + static_cast<size_t>(y) * width * 4;
    uint8_t* dst = out.data() + static_cast<size_t>(y) * to_width * 4;
    for (int x = 0; x < to_width; ++x) {
      const Taps& t = taps[x];
      int32_t acc[4] = {0, 0, 0, 0};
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
  return out;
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
  Picture out{to.width, to.height, {}, in.order};
  if (in.width <= 0 || in.height <= 0 || to.width <= 0 || to.height <= 0 ||
      in.pixels.size() != static_cast<size_t>(in.width) * in.height * 4) {
    out.pixels.assign(static_cast<size_t>(std::max(0, to.width)) * std::max(0, to.height) * 4, 0);
    return out;
  }
  // The pass that shrinks goes first, so the other one has fewer pixels to go over.
  if (to.height <= in.height) {
    auto mid = scale_rows(in.pixels, in.width, in.height, to.height);
    out.pixels = scale_columns(mid, in.width, to.height, to.width);
  } else {
    auto mid = scale_columns(in.pixels, in.width, in.height, to.width);
    out.pixels = scale_rows(mid, to.width, in.height, to.height);
  }
  return out;
}

std::optional<std::vector<uint8_t>> encode_jpeg(const Picture& picture, int quality) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height * 4)
    return std::nullopt;
  std::unique_ptr<void, TjDestroy> encoder(tjInitCompress());
  if (!encoder) return std::nullopt;
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // RGBX and BGRX read three colour bytes per pixel and skip the fourth: the alpha is dropped here.
  const int format = picture.order == PixelOrder::rgba ? TJPF_RGBX : TJPF_BGRX;
  const int rc = tjCompress2(encoder.get(), picture.pixels.data(), picture.width, picture.width * 4, picture.height,
                             format, &jpeg, &size, TJSAMP_420, quality, 0);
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
