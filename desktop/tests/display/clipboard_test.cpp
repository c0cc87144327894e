/*
 * Checks reading an image from the clipboard, first through the pure functions for size limits and
 * row conversion, then end to end on a real display. For the latter, a ClipboardOwner has xclip
 * serve a file, ready() waits until GTK sees the offer, and clipboard_image() sends the request
 * and turns the main loop until the callback answers. The PNG that comes back is decoded and
 * compared with the source picture, both as tight RGBA rows. The tests share one clipboard per
 * display, so an owner has to disappear from GTK's view before the next test reads.
 */
#include "shell/clipboard.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/gobject.h"

namespace vorpin {
namespace {

namespace fs = std::filesystem;
using Pixels = std::vector<uint8_t>;

// ---- The pure checks: sizes and the conversion to RGBA rows ----

TEST(ClipboardSize, LimitsAndOverflow) {
  struct Case {
    uint64_t width, height;
    bool ok;
  };
  // The limit is 32,000,000 pixels, so 4000 x 8001 is over it with 32,004,000. The huge pairs
  // catch arithmetic that wraps: 2^32 x 2^32 comes to 0 in 64 bits, and UINT32_MAX squared fits in
  // 64 bits but comes to 1 in 32.
  const Case cases[] = {
      {1, 1, true},
      {4000, 8000, true},          // exactly the limit
      {32'000'000, 1, true},
      {1, 32'000'000, true},
      {4000, 8001, false},         // one row over
      {32'000'001, 1, false},
      {0, 10, false},
      {10, 0, false},
      {0, 0, false},
      {UINT64_MAX, 2, false},      // the product wraps
      {1ull << 32, 1ull << 32, false},
      {UINT32_MAX, UINT32_MAX, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    auto r = check_clipboard_size(c.width, c.height);
    EXPECT_EQ(r.ok(), c.ok);
    if (!c.ok) {
      // Empty sizes get the same message as sizes that are too large.
      EXPECT_EQ(r.error(), "Clipboard image exceeds 32 megapixels");
    }
  }
}

TEST(ClipboardRgba, RejectsLayoutsTheBufferCannotHold) {
  // As long as the largest size claimed below, so the cases with a short size test the check
  // itself and not memory past the end.
  const Pixels buffer(4096, 7);
  struct Case {
    const char* what;
    PixelLayout layout;
    size_t size;
    const char* error;  // nullptr: accepted
  };
  // A layout is width, height, stride and channels. It needs stride * (height - 1) + width *
  // channels bytes: 16 * 2 + 16 = 48 for the first row, 16 + 15 = 31 for the padded RGB. In the
  // overflow case the sum is 2^64 + 2, which wraps to 2 and would seem to fit. The last two cases
  // break both rules, and the size error has to win.
  const Case cases[] = {
      {"tight RGBA, exact", {4, 3, 16, 4}, 48, nullptr},
      {"tight RGBA, one byte short", {4, 3, 16, 4}, 47, "Invalid clipboard image"},
      {"padded RGB, last row unpadded", {5, 2, 16, 3}, 16 + 15, nullptr},
      {"padded RGB, short", {5, 2, 16, 3}, 16 + 14, "Invalid clipboard image"},
      {"bytes past the picture are ignored", {2, 2, 8, 4}, 4096, nullptr},
      {"stride shorter than a row", {4, 3, 15, 4}, 4096, "Invalid clipboard image"},
      {"two channels", {4, 3, 8, 2}, 4096, "Invalid clipboard image"},
      {"no channels", {4, 3, 16, 0}, 4096, "Invalid clipboard image"},
      {"stride overflows", {1, 3, UINT64_MAX / 2, 4}, 4096, "Invalid clipboard image"},
      {"size before bytes", {4000, 8001, 16000, 4}, 16, "Clipboard image exceeds 32 megapixels"},
      {"empty before bytes", {0, 5, 0, 4}, 0, "Clipboard image exceeds 32 megapixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = clipboard_rgba(c.layout, buffer.data(), c.size);
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      // The output has four bytes a pixel whatever came in: the 31 bytes of 5 x 2 RGB become 40.
      EXPECT_EQ(r->size(), c.layout.width * c.layout.height * 4);
    }
  }
  // A null buffer with no bytes gets the ordinary error, since one RGBA pixel needs four.
  EXPECT_EQ(clipboard_rgba({1, 1, 4, 4}, nullptr, 0).error(), "Invalid clipboard image");
}

TEST(ClipboardRgba, DropsRowPaddingAndAddsOpaqueAlphaToRgb) {
  // 2 x 2 RGB with a 8-byte stride: 2 bytes of padding that must not leak into the output.
  const Pixels rgb = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12};
  // The second row starts at byte 8, and the buffer ends with its pixels: 8 + 6 = 14 bytes.
  auto r = clipboard_rgba({2, 2, 8, 3}, rgb.data(), rgb.size());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (Pixels{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));

  // RGBA with padding keeps every alpha as it was, zero included.
  const Pixels rgba = {1, 2, 3, 0, 9, 9, 9, 9, 4, 5, 6, 128, 9, 9, 9, 9};
  // One pixel a row with a stride of 8: bytes 0 to 3 and 8 to 11 are picture, the nines between
  // and after are padding.
  auto a = clipboard_rgba({1, 2, 8, 4}, rgba.data(), rgba.size());
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(*a, (Pixels{1, 2, 3, 0, 4, 5, 6, 128}));
}

// ---- The real clipboard, served by xclip on this test's own X server ----

// Owns one xclip process serving a file as the clipboard, until it goes.
class ClipboardOwner {
 public:
  // A failed start is kept in error_ for ready() to report, as a constructor has no result to
  // return.
  ClipboardOwner(const fs::path& file, const char* target) {
    GError* raw = nullptr;
    // With -quiet, xclip stays in the foreground. By default it forks into the background, and the
    // process held here would no longer be the one that serves the clipboard.
    process_ = GRef<GSubprocess>::adopt(g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), &raw, "xclip", "-quiet",
                                                         "-selection", "clipboard", "-t", target, "-i",
                                                         file.c_str(), nullptr));
    if (raw) {
      error_ = raw->message;
      g_error_free(raw);
    }
  }
  ~ClipboardOwner() {
    if (!process_) return;
    g_subprocess_force_exit(process_.get());
    // Waits until the process is really gone; the X server drops its hold on the selection when
    // its connection closes.
    g_subprocess_wait(process_.get(), nullptr, nullptr);
    // GTK keeps the old owner's targets until it sees the owner change; wait for that,
    // so a later test cannot read a stale list before its own xclip is up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline && offers(nullptr)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // A copy would end the same process when it is destroyed, while the other still relies on it.
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;

  // Waits until the clipboard offers the target, so no read races xclip's start.
  ::testing::AssertionResult ready(const char* target) const {
    if (!process_) return ::testing::AssertionFailure() << "xclip did not start: " << error_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      // The check also handles pending events, so this loop is what lets GTK learn of the new
      // owner.
      if (offers(target)) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ::testing::AssertionFailure() << "the clipboard never offered " << target;
  }

 private:
  // Whether the clipboard offers that target (any target when null), after handling
  // the events that tell GTK of owner changes.
  static bool offers(const char* target) {
    // Runs what is already queued and stops as soon as nothing is ready, without blocking.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
    GdkAtom* targets = nullptr;
    gint count = 0;
    // Asks the current owner and runs the main loop until it replies. False means that no target
    // list came back, which the destructor takes as an empty clipboard.
    if (!gtk_clipboard_wait_for_targets(clipboard, &targets, &count)) return false;
    bool found = target == nullptr;
    // Atoms are interned, so comparing them compares the names.
    for (gint i = 0; i < count && !found; ++i) found = targets[i] == gdk_atom_intern(target, FALSE);
    g_free(targets);
    return found;
  }

  // Null when xclip could not be started; error_ then says why.
  GRef<GSubprocess> process_;
  std::string error_;
};

// One read, with the loop run until it answers.
Result<Pixels> clipboard_image() {
  // Empty until the callback has run, which tells a missing answer from one that carries an error.
  std::optional<Result<Pixels>> answer;
  request_clipboard_image([&](Result<Pixels> png) { answer = std::move(png); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!answer && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  if (!answer) return fail("no answer within 30 s");
  return std::move(*answer);
}

class ClipboardImage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Unlike gtk_init, this returns false without a display instead of ending the process. The
    // failed assertion then skips the test body.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    gchar* raw = g_dir_make_tmp("vorpin-clipboard-XXXXXX", nullptr);
    ASSERT_NE(raw, nullptr);
    dir_ = raw;
    // dir_ has its own copy of the path by now, and the string from GLib belongs to the caller.
    g_free(raw);
  }
  // Runs after the test body's locals are gone, so xclip has ended before the file it served is
  // removed.
  void TearDown() override {
    std::error_code ignored;
    // dir_ is still empty if SetUp stopped early, and TearDown runs even then.
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  fs::path write_png(const GRef<GdkPixbuf>& picture, const char* name) const {
    const fs::path path = dir_ / name;
    GError* raw = nullptr;
    // The lowest real compression level keeps the 32-megapixel pictures quick to write, and PNG
    // loses nothing at any level.
    const gboolean ok = gdk_pixbuf_save(picture.get(), path.c_str(), "png", &raw, "compression", "1", nullptr);
    if (raw) {
      ADD_FAILURE() << raw->message;
      g_error_free(raw);
    }
    // Not an assertion, since ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(ok);
    return path;
  }

  fs::path dir_;
};

GRef<GdkPixbuf> new_picture(int width, int height, bool alpha) {
  return GRef<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height));
}

// Every pixel differs from its neighbours, and alpha runs through 0 and 255.
GRef<GdkPixbuf> varied_picture(int width, int height, bool alpha) {
  auto picture = new_picture(width, height, alpha);
  // The stride can be larger than width * channels, so rows are found through it and not by
  // counting pixels.
  const int stride = gdk_pixbuf_get_rowstride(picture.get());
  const int channels = gdk_pixbuf_get_n_channels(picture.get());
  guchar* pixels = gdk_pixbuf_get_pixels(picture.get());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      guchar* p = pixels + y * stride + x * channels;
      p[0] = static_cast<guchar>(x * 7 + y);
      p[1] = static_cast<guchar>(y * 13 + x * 3);
      p[2] = static_cast<guchar>((x ^ y) * 5);
      // The cast keeps the low eight bits. Pixel 0 gets alpha 0, pixel 15 gets 15 * 17 = 255, and
      // pixel 16 wraps from 272 to 16.
      if (alpha) p[3] = static_cast<guchar>((x + y * width) * 17);
    }
  }
  return picture;
}

GRef<GdkPixbuf> solid_picture(int width, int height) {
  auto picture = new_picture(width, height, true);
  // The value reads as red 33, green 66, blue cc and alpha 80, so the fill is half transparent.
  gdk_pixbuf_fill(picture.get(), 0x3366CC80);
  return picture;
}

// The pixels as tight RGBA rows, whatever the picture's own layout.
Pixels rgba_of(const GRef<GdkPixbuf>& picture) {
  const int width = gdk_pixbuf_get_width(picture.get());
  const int height = gdk_pixbuf_get_height(picture.get());
  // The byte length leaves out padding after the last row, which is the same minimum that
  // clipboard_rgba asks for.
  auto r = clipboard_rgba({static_cast<uint64_t>(width), static_cast<uint64_t>(height),
                           static_cast<uint64_t>(gdk_pixbuf_get_rowstride(picture.get())),
                           gdk_pixbuf_get_n_channels(picture.get())},
                          gdk_pixbuf_read_pixels(picture.get()), gdk_pixbuf_get_byte_length(picture.get()));
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? *r : Pixels{};
}

GRef<GdkPixbuf> decode_png(const Pixels& png) {
  // Fixing the type to PNG makes the loader refuse other formats instead of detecting them.
  auto loader = GRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
  const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr);
  // Closed even after a failed write, because a loader must be closed before its last reference
  // goes.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (!written || !closed) return {};
  // The loader owns the picture it returns, so a reference of our own is needed to keep it once
  // the loader goes.
  return GRef<GdkPixbuf>::ref(gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

// An 8-bit RGBA PNG: the signature, then IHDR's bit depth and colour type.
void expect_rgba_png(const Pixels& png) {
  // The signature takes 8 bytes and the chunk length 4, so the name IHDR starts at 12. Width and
  // height fill 16 to 23, which puts the bit depth at 24 and the colour type at 25, where 6 means
  // RGB with alpha.
  ASSERT_GT(png.size(), 26u);
  EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
  EXPECT_EQ(std::memcmp(png.data() + 12, "IHDR", 4), 0);
  EXPECT_EQ(png[24], 8) << "bit depth";
  EXPECT_EQ(png[25], 6) << "colour type";
}

void expect_same_pixels(const Pixels& png, int width, int height, const Pixels& expected) {
  expect_rgba_png(png);
  auto back = decode_png(png);
  ASSERT_TRUE(back);
  EXPECT_EQ(gdk_pixbuf_get_width(back.get()), width);
  EXPECT_EQ(gdk_pixbuf_get_height(back.get()), height);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(back.get()));
  const Pixels got = rgba_of(back);
  ASSERT_EQ(got.size(), expected.size());
  // Compared as a plain bool, as EXPECT_EQ would try to print the vectors, up to 128 million bytes
  // at 4000 x 8000.
  EXPECT_TRUE(got == expected) << "pixels differ";
}

TEST_F(ClipboardImage, VariedPictureWithAlphaComesBackPixelExact) {
  auto picture = varied_picture(37, 23, true);
  // The file is complete before xclip starts, because the argument is evaluated first.
  ClipboardOwner owner(write_png(picture, "varied.png"), "image/png");
  ASSERT_TRUE(owner.ready("image/png"));
  auto png = clipboard_image();
  ASSERT_TRUE(png.ok()) << png.error();
  expect_same_pixels(*png, 37, 23, rgba_of(picture));
}

TEST_F(ClipboardImage, OpaquePictureComesBackAsRgbaWithFullAlpha) {
  // At three bytes a pixel a row is 57 bytes, which GdkPixbuf pads to 60, so the source has
  // padding as well as no alpha.
  auto picture = varied_picture(19, 31, false);
  ClipboardOwner owner(write_png(picture, "opaque.png"), "image/png");
  ASSERT_TRUE(owner.ready("image/png"));
  auto png = clipboard_image();
  ASSERT_TRUE(png.ok()) << png.error();
  const Pixels expected = rgba_of(picture);
  // Checks the expectation itself: the source has no alpha, so the conversion must have filled in
  // 255 throughout.
  for (size_t i = 3; i < expected.size(); i += 4) ASSERT_EQ(expected[i], 255);
  expect_same_pixels(*png, 19, 31, expected);
}

TEST_F(ClipboardImage, PictureAtThePixelLimitIsEncoded) {
  auto picture = solid_picture(4000, 8000);
  ClipboardOwner owner(write_png(picture, "limit.png"), "image/png");
  ASSERT_TRUE(owner.ready("image/png"));
  auto png = clipboard_image();
  ASSERT_TRUE(png.ok()) << png.error();
  expect_same_pixels(*png, 4000, 8000, rgba_of(picture));
}

TEST_F(ClipboardImage, PictureOneRowOverTheLimitIsRefused) {
  auto picture = solid_picture(4000, 8001);
  ClipboardOwner owner(write_png(picture, "over.png"), "image/png");
  ASSERT_TRUE(owner.ready("image/png"));
  auto png = clipboard_image();
  ASSERT_FALSE(png.ok());
  EXPECT_EQ(png.error(), "Clipboard image exceeds 32 megapixels");
}

TEST_F(ClipboardImage, TextOnlyClipboardHasNoImage) {
  const fs::path text = dir_ / "text.txt";
  ASSERT_TRUE(g_file_set_contents(text.c_str(), "just some words", -1, nullptr));
  // The clipboard has an owner and offers text, which must end in the same error as a clipboard
  // with no owner.
  ClipboardOwner owner(text, "UTF8_STRING");
  ASSERT_TRUE(owner.ready("UTF8_STRING"));
  auto png = clipboard_image();
  ASSERT_FALSE(png.ok());
  EXPECT_EQ(png.error(), "No clipboard image");
}

TEST_F(ClipboardImage, EmptyClipboardHasNoImage) {
  // No owner is started here. The test relies on the destructor of an earlier ClipboardOwner
  // having waited until GTK saw the clipboard empty.
  auto png = clipboard_image();
  ASSERT_FALSE(png.ok());
  EXPECT_EQ(png.error(), "No clipboard image");
}

TEST_F(ClipboardImage, ReadsRunNoLoopOfTheirOwnAndEachGetsItsAnswerInTurn) {
  auto picture = varied_picture(29, 17, true);
  ClipboardOwner owner(write_png(picture, "turns.png"), "image/png");
  ASSERT_TRUE(owner.ready("image/png"));

  // Work already queued on the loop, as another page's call would be.
  bool queued_ran = false;
  // At high priority this would run on the first turn of the loop, so a request that ran a nested
  // loop would set the flag before returning.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &queued_ran, nullptr);
  std::vector<std::pair<int, Result<Pixels>>> answers;
  // The second request goes out before the first is answered. The number is captured by value to
  // show which request an answer belongs to.
  for (int call : {1, 2}) request_clipboard_image([&answers, call](Result<Pixels> png) { answers.emplace_back(call, std::move(png)); });
  // Nothing ran inside the calls: they only asked.
  EXPECT_FALSE(queued_ran);
  EXPECT_TRUE(answers.empty());

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (answers.size() < 2 && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  EXPECT_TRUE(queued_ran);
  ASSERT_EQ(answers.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    // Answers have to come in the order of asking: 1, then 2.
    EXPECT_EQ(answers[i].first, i + 1);
    ASSERT_TRUE(answers[i].second.ok()) << answers[i].second.error();
    expect_same_pixels(*answers[i].second, 29, 17, rgba_of(picture));
  }
}

}  // namespace
}  // namespace vorpin
