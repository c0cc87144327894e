#include "shell/clipboard.h"

#include <gtk/gtk.h>

#include <cstring>
#include <memory>

#include "framework/gobject.h"

namespace vorpin {

namespace {

constexpr const char* kUnavailable = "Clipboard unavailable";
constexpr const char* kNoImage = "No clipboard image";
constexpr const char* kTooLarge = "Clipboard image exceeds 32 megapixels";
constexpr const char* kInvalid = "Invalid clipboard image";
constexpr const char* kEncodeFailed = "Could not encode clipboard image";

struct GFreeDeleter {
  void operator()(gchar* p) const { g_free(p); }
};

Result<std::vector<uint8_t>> encode_png(std::vector<uint8_t> rgba, uint64_t width, uint64_t height) {
  // The size check keeps both sides and the row length well inside int.
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  auto pixbuf = GRef<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, w, h, w * 4, nullptr, nullptr));
  if (!pixbuf) return fail(kEncodeFailed);
  gchar* raw = nullptr;
  gsize length = 0;
  GError* raw_error = nullptr;
  // A fast zlib level: the call blocks the UI thread for the whole encode.
  const gboolean saved =
      gdk_pixbuf_save_to_buffer(pixbuf.get(), &raw, &length, "png", &raw_error, "compression", "1", nullptr);
  std::unique_ptr<gchar, GFreeDeleter> buffer(raw);
  if (raw_error) g_error_free(raw_error);
  if (!saved || !buffer || length == 0) return fail(kEncodeFailed);
  const auto* begin = reinterpret_cast<const uint8_t*>(buffer.get());
  return std::vector<uint8_t>(begin, begin + length);
}

}  // namespace

Result<void> check_clipboard_size(uint64_t width, uint64_t height) {
  uint64_t pixels = 0;
  if (width == 0 || height == 0 || __builtin_mul_overflow(width, height, &pixels) || pixels > kMaxClipboardPixels)
    return fail(kTooLarge);
  return {};
}

Result<std::vector<uint8_t>> clipboard_rgba(const PixelLayout& layout, const uint8_t* data, size_t size) {
  if (auto r = check_clipboard_size(layout.width, layout.height); !r) return fail(r.error());
  if (layout.channels != 3 && layout.channels != 4) return fail(kInvalid);
  const uint64_t channels = static_cast<uint64_t>(layout.channels);
  const uint64_t row_in = layout.width * channels;
  // Every row but the last takes a full stride; the last needs only its pixels.
  uint64_t before_last = 0;
  uint64_t needed = 0;
  if (layout.rowstride < row_in || __builtin_mul_overflow(layout.height - 1, layout.rowstride, &before_last) ||
      __builtin_add_overflow(before_last, row_in, &needed) || data == nullptr || size < needed)
    return fail(kInvalid);

  const uint64_t row_out = layout.width * 4;
  std::vector<uint8_t> out(row_out * layout.height);
  for (uint64_t y = 0; y < layout.height; ++y) {
    const uint8_t* src = data + y * layout.rowstride;
    uint8_t* dst = out.data() + y * row_out;
    if (channels == 4) {
      std::memcpy(dst, src, row_out);
      continue;
    }
    for (uint64_t x = 0; x < layout.width; ++x, src += 3, dst += 4) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      dst[3] = 0xff;
    }
  }
  return out;
}

namespace {

// The picture as GTK decoded it (none: no image), checked and encoded.
Result<std::vector<uint8_t>> png_of(GdkPixbuf* image) {
  if (!image) return fail(kNoImage);
  // Only 8-bit RGB pixels can be read; anything else fails as invalid, after the size check.
  const bool readable =
      gdk_pixbuf_get_colorspace(image) == GDK_COLORSPACE_RGB && gdk_pixbuf_get_bits_per_sample(image) == 8;
  const auto non_negative = [](int v) { return v > 0 ? static_cast<uint64_t>(v) : uint64_t{0}; };
  PixelLayout layout;
  layout.width = non_negative(gdk_pixbuf_get_width(image));
  layout.height = non_negative(gdk_pixbuf_get_height(image));
  layout.rowstride = non_negative(gdk_pixbuf_get_rowstride(image));
  layout.channels = readable ? gdk_pixbuf_get_n_channels(image) : 0;
  auto rgba = clipboard_rgba(layout, gdk_pixbuf_read_pixels(image), gdk_pixbuf_get_byte_length(image));
  if (!rgba) return fail(rgba.error());
  return encode_png(std::move(*rgba), layout.width, layout.height);
}

// Held while the owner answers, so a display closed meanwhile cannot pull the clipboard away.
struct Read {
  GRef<GdkDisplay> display;
  ClipboardAnswer done;
};

}  // namespace

void request_clipboard_image(ClipboardAnswer done) {
  GdkDisplay* display = gdk_display_get_default();
  GtkClipboard* clipboard = display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
  if (!clipboard) return done(fail(kUnavailable));
  auto* read = new Read{GRef<GdkDisplay>::ref(display), std::move(done)};
  gtk_clipboard_request_image(
      clipboard,
      [](GtkClipboard*, GdkPixbuf* image, gpointer data) {
        std::unique_ptr<Read> read(static_cast<Read*>(data));
        auto png = png_of(image);
        // The clipboard is let go before the answer.
        ClipboardAnswer done = std::move(read->done);
        read.reset();
        done(std::move(png));
      },
      read);
}

}  // namespace vorpin
