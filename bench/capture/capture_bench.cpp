// The work of one capture frame: grab a screen, scale it to fit 1920 x 1200, encode
// it at quality 90. Run on an X server whose root shows a busy picture (text-like
// detail over gradients), since a flat screen encodes much faster than a desktop.
// Prints figures only.
// usage: vorpin_bench_capture [--runs N]      (DISPLAY names the X server)
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shell/capture_sources.h"
#include "shell/frame_image.h"

using namespace vorpin;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Takes its own copy of the samples, so sorting here leaves the caller's vectors in run order.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  // Nearest rank, rounded up by adding just under one before the cut: 200 samples at 95 give
  // 190.999999, so rank 190 and index 189, while 30 samples give 28.5 and rank 29. Adding a full 1
  // would push exact products one rank too far.
  size_t rank = static_cast<size_t>(p / 100.0 * static_cast<double>(v.size()) + 0.999999);
  return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

// Gradients with small glyph-like marks every few pixels, put on the root in strips.
// The connection stays open: a server left without clients resets, and its root with it.
xcb_connection_t* paint_root() {
  // A null name makes xcb read DISPLAY. xcb_connect returns an object even when it fails, so the
  // error has to be asked for separately.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return nullptr;
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const int w = s->width_in_pixels, h = s->height_in_pixels;
  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  xcb_create_pixmap(c, s->root_depth, pixmap, s->root, w, h);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, pixmap, 0, nullptr);
  // Sixteen rows keep an upload small: at 1920 pixels it is 122,880 bytes, below the 262,140 that
  // an X request can carry without extensions.
  const int strip = 16;
  std::vector<uint32_t> px(static_cast<size_t>(w) * strip);
  for (int y0 = 0; y0 < h; y0 += strip) {
    const int rows = std::min(strip, h - y0);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < w; ++x) {
        const int yy = y0 + y;
        // Red grows to the right, green downwards, and blue repeats every 256 pixels along the
        // diagonal. At x = 960 of 1920, red is 127.
        uint32_t r = x * 255 / w, g = yy * 255 / h, b = (x + yy) & 255;
        // The picture is divided into cells of 7 x 11 pixels, with a mark in the 5 x 8 corner of
        // chosen cells. Cell (1, 0) gives 31 % 5 = 1 and stays plain; cell (1, 2) gives 65 % 5 = 0
        // and is marked. The last test leaves holes in the mark, which adds fine edges.
        if (((x / 7) * 31 + (yy / 11) * 17) % 5 == 0 && (x % 7) < 5 && (yy % 11) < 8 && ((x ^ yy) & 3))
          r = g = b = 20;  // a dark "letter"
        px[static_cast<size_t>(y) * w + x] = r << 16 | g << 8 | b;
      }
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, w, rows, 0, y0, 0, s->root_depth,
                  static_cast<uint32_t>(w) * rows * 4, reinterpret_cast<const uint8_t*>(px.data()));
  }
  // Setting the background draws nothing by itself. The clear that follows paints it, and its zero
  // width and height mean up to the window's far edges.
  xcb_change_window_attributes(c, s->root, XCB_CW_BACK_PIXMAP, &pixmap);
  xcb_clear_area(c, 0, s->root, 0, 0, 0, 0);
  // The answer to this request comes only after the server has handled everything sent before it,
  // so the root is painted before the first grab is timed.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 200;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--runs N]\n", argv[0]);
      return 2;
    }
  }
  xcb_connection_t* painter = paint_root();
  if (!painter) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  auto facility = open_capture_facility();
  auto monitors = facility ? facility->monitors() : std::nullopt;
  if (!monitors || monitors->empty()) {
    std::fprintf(stderr, "no screen to capture\n");
    return 1;
  }
  const uint32_t id = (*monitors)[0].id;
  std::vector<double> grab, scale, encode, total;
  size_t bytes = 0;
  int in_w = 0, in_h = 0, out_w = 0, out_h = 0;
  for (int i = 0; i < runs; ++i) {
    // Both the grab and the total count from here. The total is measured, not summed, so it also
    // holds the small bookkeeping between steps.
    const auto t0 = Clock::now();
    auto picture = facility->grab_monitor(id);
    if (!picture) {
      std::fprintf(stderr, "grab failed\n");
      return 1;
    }
    grab.push_back(ms_since(t0));
    in_w = picture->width;
    in_h = picture->height;
    const auto t1 = Clock::now();
    const FrameSize size = frame_size(picture->width, picture->height);
    // A picture that already has the target size is moved instead of scaled, so on such a screen
    // the scale row shows close to nothing.
    Picture fitted = size.width == picture->width && size.height == picture->height ? std::move(*picture)
                                                                                    : scale_picture(*picture, size);
    scale.push_back(ms_since(t1));
    const auto t2 = Clock::now();
    auto jpeg = encode_jpeg(fitted, kFrameQuality);
    if (!jpeg) {
      std::fprintf(stderr, "encoding failed\n");
      return 1;
    }
    encode.push_back(ms_since(t2));
    total.push_back(ms_since(t0));
    bytes = jpeg->size();
    // Writes the first run's JPEG for inspection. It comes after the run's last clock reading, so
    // disk time enters no figure.
    if (const char* out = std::getenv("VORPIN_BENCH_FRAME"); out && i == 0) {
      if (FILE* f = std::fopen(out, "wb")) {
        std::fwrite(jpeg->data(), 1, jpeg->size(), f);
        std::fclose(f);
      }
    }
    out_w = fitted.width;
    out_h = fitted.height;
  }
  // A quarter of the 83 ms pass: 20.75 ms.
  const double budget = 83.0 * 0.25;
  std::printf("capture frame, %d runs: %dx%d screen -> %dx%d JPEG (%zu bytes)\n", runs, in_w, in_h, out_w, out_h, bytes);
  std::printf("  %-8s %8s %8s %8s\n", "step", "median", "p95", "max");
  auto row = [](const char* name, const std::vector<double>& v) {
    // The 100th percentile is the maximum: its rank equals the number of samples.
    std::printf("  %-8s %6.2f ms %6.2f ms %6.2f ms\n", name, percentile(v, 50), percentile(v, 95), percentile(v, 100));
  };
  row("grab", grab);
  row("scale", scale);
  row("encode", encode);
  row("total", total);
  if (in_w == 1920 && in_h == 1080) {
    std::printf("  target: p95 of total <= %.2f ms (25 %% of the 83 ms pass): %s\n", budget,
                percentile(total, 95) <= budget ? "met" : "missed");
  } else {
    std::printf("  (the target is set for 1080p screens; this size is shown beside it)\n");
  }
  xcb_disconnect(painter);
  return 0;
}
