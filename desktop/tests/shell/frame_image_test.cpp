#include "shell/frame_image.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>

namespace vorpin {
namespace {

Picture filled(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  Picture p{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
  for (size_t i = 0; i < p.pixels.size(); i += 4) {
    p.pixels[i] = r;
    p.pixels[i + 1] = g;
    p.pixels[i + 2] = b;
    p.pixels[i + 3] = 255;
  }
  return p;
}

const uint8_t* at(const Picture& p, int x, int y) { return &p.pixels[(static_cast<size_t>(y) * p.width + x) * 4]; }

struct Decoded {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

Decoded decode(const std::vector<uint8_t>& jpeg) {
  Decoded d;
  tjhandle h = tjInitDecompress();
  int sub = 0, space = 0;
  EXPECT_EQ(tjDecompressHeader3(h, jpeg.data(), jpeg.size(), &d.width, &d.height, &sub, &space), 0);
  d.rgb.resize(static_cast<size_t>(d.width) * d.height * 3);
  EXPECT_EQ(tjDecompress2(h, jpeg.data(), jpeg.size(), d.rgb.data(), d.width, 0, d.height, TJPF_RGB, 0), 0);
  tjDestroy(h);
  return d;
}

TEST(FrameSize, FitsWithinTheBoundKeepingTheAspect) {
  struct Case {
    int w, h, want_w, want_h;
  };
  for (const Case& c : {
           Case{3840, 2160, 1920, 1080},
           Case{1280, 1024, 1500, 1200},  // smaller pictures grow
           Case{1920, 1200, 1920, 1200},
           Case{1920, 1080, 1920, 1080},
           Case{2560, 1600, 1920, 1200},
           Case{800, 600, 1600, 1200},
           Case{100, 80, 1500, 1200},
           Case{1001, 3, 1920, 6},        // 5.754 rounds up
           Case{100000, 10, 1920, 1},     // never below one pixel
           Case{1, 1, 1200, 1200},
       }) {
    const FrameSize s = frame_size(c.w, c.h);
    EXPECT_EQ(s.width, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.want_h) << c.w << "x" << c.h;
  }
}

TEST(ScalePicture, KeepsFlatColoursExactAndEdgesWhereTheyWere) {
  for (FrameSize to : {FrameSize{1920, 1080}, FrameSize{1500, 1200}, FrameSize{7, 3}}) {
    const Picture out = scale_picture(filled(3840, 2160, 12, 200, 77), to);
    ASSERT_EQ(out.width, to.width);
    ASSERT_EQ(out.height, to.height);
    for (int y = 0; y < out.height; y += 97)
      for (int x = 0; x < out.width; x += 89) {
        const uint8_t* p = at(out, x, y);
        EXPECT_EQ(p[0], 12);
        EXPECT_EQ(p[1], 200);
        EXPECT_EQ(p[2], 77);
      }
  }

  // Left half red, right half blue, halved and grown by 1.5: the colours stay on
  // their side, only the pixels at the seam mix, and no channel leaks into another.
  for (int scale2 : {1, 3}) {  // out = in * scale2 / 2
    Picture in = filled(64, 8, 255, 0, 0);
    for (int y = 0; y < 8; ++y)
      for (int x = 32; x < 64; ++x) {
        auto* p = &in.pixels[(static_cast<size_t>(y) * 64 + x) * 4];
        p[0] = 0;
        p[2] = 255;
      }
    const Picture out = scale_picture(in, {64 * scale2 / 2, 8 * scale2 / 2});
    const int seam = out.width / 2;
    for (int x = 0; x < out.width; ++x) {
      const uint8_t* p = at(out, x, out.height / 2);
      EXPECT_EQ(p[1], 0) << x;
      EXPECT_NEAR(p[0] + p[2], 255, 1) << x;
      if (x < seam - 2) {
        EXPECT_EQ(p[0], 255) << x;
      } else if (x >= seam + 2) {
        EXPECT_EQ(p[2], 255) << x;
      } else if (x == seam - 1) {
        EXPECT_GT(p[2], 0) << x;
      }
    }
  }
}

TEST(EncodeJpeg, ColoursSurviveAtQualityNinety) {
  std::optional<std::vector<uint8_t>> jpeg;
  for (PixelOrder order : {PixelOrder::rgba, PixelOrder::bgra}) {
    Picture p = filled(64, 32, 240, 20, 10);  // red, not blue, in either byte order
    p.order = order;
    for (size_t i = 0; i < p.pixels.size(); i += 4) {
      if (order == PixelOrder::bgra) std::swap(p.pixels[i], p.pixels[i + 2]);
      p.pixels[i + 3] = 0;  // alpha plays no part
    }
    jpeg = encode_jpeg(scale_picture(p, {32, 16}), kFrameQuality);
    ASSERT_TRUE(jpeg);
    const Decoded d = decode(*jpeg);
    ASSERT_EQ(d.width, 32);
    ASSERT_EQ(d.height, 16);
    for (size_t i = 0; i < d.rgb.size(); i += 3) {
      EXPECT_NEAR(d.rgb[i], 240, 6);
      EXPECT_NEAR(d.rgb[i + 1], 20, 6);
      EXPECT_NEAR(d.rgb[i + 2], 10, 6);
    }
  }
  // The luminance table's first entry is 16 scaled for the quality: 3 at 90 (5 at 85, 2 at 95).
  bool found = false;
  for (size_t i = 0; i + 5 < jpeg->size(); ++i) {
    if ((*jpeg)[i] == 0xff && (*jpeg)[i + 1] == 0xdb) {
      EXPECT_EQ((*jpeg)[i + 4], 0x00);  // 8-bit table 0
      EXPECT_EQ((*jpeg)[i + 5], 3);
      found = true;
      break;
    }
  }
  EXPECT_TRUE(found);

  EXPECT_FALSE(encode_jpeg(Picture{}, kFrameQuality));
  EXPECT_FALSE(encode_jpeg(Picture{4, 4, std::vector<uint8_t>(10)}, kFrameQuality));
}

TEST(FrameJpeg, FramesAreAtMostOneFrameBound) {
  struct Case {
    int w, h, want_w, want_h;
  };
  for (const Case& c : {Case{3840, 2160, 1920, 1080}, Case{1280, 1024, 1500, 1200}, Case{1920, 1200, 1920, 1200}}) {
    auto jpeg = frame_jpeg(filled(c.w, c.h, 30, 60, 90));
    ASSERT_TRUE(jpeg);
    const Decoded d = decode(*jpeg);
    EXPECT_EQ(d.width, c.want_w);
    EXPECT_EQ(d.height, c.want_h);
  }
}

}  // namespace
}  // namespace vorpin
