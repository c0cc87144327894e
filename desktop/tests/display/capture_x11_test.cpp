// The X11 capture facility against a real X server (Xvfb, 1280 x 1024, no window manager).
#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "shell/capture_sources.h"

namespace vorpin {
namespace {

// A client of our own that paints with window backgrounds, which the server draws itself.
class Painter {
 public:
  Painter() : c_(xcb_connect(nullptr, nullptr)), screen_(xcb_setup_roots_iterator(xcb_get_setup(c_)).data) {}
  ~Painter() { xcb_disconnect(c_); }

  void paint_root(uint32_t pixel) {
    xcb_change_window_attributes(c_, screen_->root, XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(c_, 0, screen_->root, 0, 0, 0, 0);
    sync();
  }

  xcb_window_t window(int16_t x, int16_t y, uint16_t w, uint16_t h, uint32_t pixel) {
    const xcb_window_t id = xcb_generate_id(c_);
    const uint32_t values[] = {pixel};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, screen_->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, XCB_CW_BACK_PIXEL, values);
    xcb_map_window(c_, id);
    sync();
    return id;
  }

  void unmap(xcb_window_t id) {
    xcb_unmap_window(c_, id);
    sync();
  }

 private:
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  xcb_connection_t* c_;
  xcb_screen_t* screen_;
};

void expect_colour(const Picture& p, int x, int y, int r, int g, int b) {
  const uint8_t* px = &p.pixels[(static_cast<size_t>(y) * p.width + x) * 4];
  const bool rgba = p.order == PixelOrder::rgba;
  EXPECT_EQ(px[rgba ? 0 : 2], r) << x << "," << y;
  EXPECT_EQ(px[1], g) << x << "," << y;
  EXPECT_EQ(px[rgba ? 2 : 0], b) << x << "," << y;
}

TEST(X11Capture, ListsTheScreenAndWithoutAWindowManagerNoWindows) {
  auto facility = open_capture_facility();
  ASSERT_TRUE(facility);
  auto sources = list_sources(facility.get());
  ASSERT_TRUE(sources) << sources.error();
  ASSERT_EQ(sources->size(), 1u);  // no client list to say which windows are applications
  EXPECT_EQ((*sources)[0].kind, "screen");
  EXPECT_EQ((*sources)[0].name, "Screen: screen");  // the name Xvfb gives its output
}

TEST(X11Capture, GrabsScreensInTheirOwnColours) {
  Painter painter;
  painter.paint_root(0xff8040);  // red ff, green 80, blue 40 in the 24-bit TrueColor visual
  auto facility = open_capture_facility();
  ASSERT_TRUE(facility);
  auto monitors = facility->monitors();
  ASSERT_TRUE(monitors && monitors->size() == 1);
  auto picture = facility->grab_monitor((*monitors)[0].id);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 1280);
  EXPECT_EQ(picture->height, 1024);
  expect_colour(*picture, 0, 0, 0xff, 0x80, 0x40);
  expect_colour(*picture, 1279, 1023, 0xff, 0x80, 0x40);
  EXPECT_FALSE(facility->grab_monitor((*monitors)[0].id + 1));

  // Through the frame path: 1280 x 1024 grows to 1500 x 1200.
  auto target = Target::find(std::shared_ptr<CaptureFacility>(std::move(facility)), "screen", (*monitors)[0].id);
  ASSERT_TRUE(target);
  auto jpeg = Target::jpeg(*target);
  ASSERT_TRUE(jpeg);
  tjhandle h = tjInitDecompress();
  int w = 0, ht = 0, sub = 0, space = 0;
  ASSERT_EQ(tjDecompressHeader3(h, jpeg->data(), jpeg->size(), &w, &ht, &sub, &space), 0);
  tjDestroy(h);
  EXPECT_EQ(w, 1500);
  EXPECT_EQ(ht, 1200);
}

TEST(X11Capture, GrabsAWindowEvenWhereAnotherCoversIt) {
  Painter painter;
  const xcb_window_t below = painter.window(100, 100, 200, 150, 0x2060a0);
  painter.window(150, 120, 300, 300, 0x00ff00);  // covers most of it
  auto facility = open_capture_facility();
  ASSERT_TRUE(facility);
  auto size = facility->size(below);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 200u);
  EXPECT_EQ(size->height, 150u);
  auto picture = facility->grab_window(below);
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->width, 200);
  ASSERT_EQ(picture->height, 150);
  expect_colour(*picture, 10, 10, 0x20, 0x60, 0xa0);     // uncovered
  expect_colour(*picture, 150, 100, 0x20, 0x60, 0xa0);   // under the other window

  painter.unmap(below);  // a minimised window has nothing to show
  EXPECT_FALSE(facility->grab_window(below));
  EXPECT_FALSE(facility->grab_window(0x7fffffff));
  EXPECT_FALSE(facility->size(0x7fffffff));
}

}  // namespace
}  // namespace vorpin
