// The screen and window capture facility on X11: RandR monitors, the window
// manager's client list (EWMH), and pictures read with XGetImage, through shared
// memory when the server offers it. Windows are redirected off screen (Composite)
// while they are captured, so parts hidden under other windows are still drawn.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "framework/core/text.h"
#include "shell/capture_sources.h"

namespace vorpin {

namespace {

// xcb hands out replies allocated with malloc, so they are released with std::free. A failed
// request gives a null reply, which becomes an empty pointer for callers to test.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> own(T* reply) {
  return Reply<T>(reply, &std::free);
}

constexpr uint32_t kIconicState = 3;
// GetProperty counts in 32-bit words: 65,536 words are 262,144 bytes, and a longer property is cut
// there.
constexpr uint32_t kMaxPropertyWords = 1u << 16;

// Latin-1 bytes equal their code points, so two UTF-8 bytes are enough. 0xE9 gives 0xC0 | 3 = 0xC3
// and 0x80 | 0x29 = 0xA9; the shift binds before the OR.
std::string latin1_to_utf8(const char* data, size_t size) {
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xc0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return out;
}

struct Rect {
  int16_t x = 0, y = 0;
  uint16_t width = 0, height = 0;
};

// info is what monitors() hands out; rect, in root window coordinates, is the area grab_monitor
// reads.
struct Monitor {
  MonitorInfo info;
  Rect rect;
};

// How the pixels of one visual sit in a 32-bit pixel value.
struct PixelLayout {
  uint32_t red_mask = 0, green_mask = 0, blue_mask = 0;
};

// Position of the lowest set bit: 0xff0000 gives 16. A zero mask gives 0, and testing it first
// keeps the loop from running forever.
int shift_of(uint32_t mask) {
  int s = 0;
  while (mask && !(mask & 1)) mask >>= 1, ++s;
  return s;
}

// Owns one X connection and what is learned or built on it: atoms, usable extensions and one
// shared-memory segment reused between grabs. Windows and monitors can vanish between two
// requests, so a request without a reply becomes nullopt and not an error. Calls wait for the
// server's replies. Nothing here is locked, so calls must not overlap.
class X11Facility final : public CaptureFacility {
 public:
  static std::unique_ptr<X11Facility> connect() {
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    // xcb_connect reports failure through the object it returns, and that object still has to be
    // released.
    if (!c || xcb_connection_has_error(c)) {
      if (c) xcb_disconnect(c);
      return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Screens are found by position: display ":0.1" advances the iterator once. A number past the
    // last screen leaves rem at zero and is refused below.
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
      xcb_disconnect(c);
      return nullptr;
    }
    return std::unique_ptr<X11Facility>(new X11Facility(c, it.data));
  }

  ~X11Facility() override {
    // Detaching the segment goes through the connection, so it comes before the disconnect.
    release_shm();
    if (ewmh_ready_) xcb_ewmh_connection_wipe(&ewmh_);
    xcb_disconnect(c_);
  }

  std::optional<std::vector<MonitorInfo>> monitors() override {
    auto all = monitor_list();
    if (!all) return std::nullopt;
    std::vector<MonitorInfo> out;
    for (auto& m : *all) out.push_back(std::move(m.info));
    return out;
  }

  std::optional<std::vector<uint32_t>> windows() override {
    if (!ewmh_ready_) return std::nullopt;
    auto reply = property(root_, ewmh_._NET_CLIENT_LIST, XCB_ATOM_WINDOW);
    // No client list: no window manager that says which windows are the applications'.
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32) return std::nullopt;
    auto* ids = static_cast<uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes and an id takes four: 12 bytes are 3 windows.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<uint32_t>(ids, ids + count);
  }

  // Asks for the EWMH hidden state first and then falls back on WM_STATE. A window with neither
  // property counts as not minimised; nullopt means that EWMH is not ready or a request failed.
  std::optional<bool> minimized(uint32_t window) override {
    if (!ewmh_ready_) return std::nullopt;
    auto state = property(window, ewmh_._NET_WM_STATE, XCB_ATOM_ATOM);
    if (!state) return std::nullopt;
    if (state->type == XCB_ATOM_ATOM && state->format == 32) {
      auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(state.get()));
      const int count = xcb_get_property_value_length(state.get()) / 4;
      for (int i = 0; i < count; ++i)
        if (atoms[i] == ewmh_._NET_WM_STATE_HIDDEN) return true;
    }
    // Window managers that say nothing of "hidden" still keep the ICCCM state.
    if (!wm_state_) return false;
    auto icccm = property(window, wm_state_, wm_state_);
    if (!icccm) return std::nullopt;
    // The state is the first 32-bit word of the property, so at least four bytes must be there
    // before it is read.
    if (icccm->format == 32 && xcb_get_property_value_length(icccm.get()) >= 4)
      return *static_cast<uint32_t*>(xcb_get_property_value(icccm.get())) == kIconicState;
    return false;
  }

  std::optional<WindowSize> size(uint32_t window) override {
    auto g = own(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
    if (!g) return std::nullopt;
    return WindowSize{g->width, g->height};
  }

  // Prefers the UTF-8 title and falls back on the older WM_NAME. An empty string means a window
  // without a title, nullopt a failed request.
  std::optional<std::string> title(uint32_t window) override {
    if (ewmh_ready_) {
      auto name = property(window, ewmh_._NET_WM_NAME, ewmh_.UTF8_STRING);
      if (!name) return std::nullopt;
      if (name->type == ewmh_.UTF8_STRING && name->format == 8) return text_of(name.get(), true);
    }
    // The type is left open because this property may be tagged as UTF-8 or as something else;
    // text without the UTF-8 tag is read as Latin-1.
    auto legacy = property(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
    if (!legacy) return std::nullopt;
    if (legacy->format != 8) return std::string();  // no title at all
    return text_of(legacy.get(), ewmh_ready_ && legacy->type == ewmh_.UTF8_STRING);
  }

  std::optional<std::string> app_name(uint32_t window) override {
    // WM_CLASS holds the instance and then the class name, each ended by a zero byte.
    auto cls = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    if (!cls || cls->type != XCB_ATOM_STRING || cls->format != 8) return std::nullopt;
    const char* data = static_cast<const char*>(xcb_get_property_value(cls.get()));
    const size_t size = static_cast<size_t>(xcb_get_property_value_length(cls.get()));
    // For "term\0Term\0" the size is 10 and first is 4, so the class name starts at 5 with at most
    // 5 bytes left. The bounded searches matter because the property need not end in a zero byte.
    const size_t first = strnlen(data, size);
    // No zero byte was found, so there is no second name to read.
    if (first >= size) return std::nullopt;
    const char* class_name = data + first + 1;
    const size_t class_size = strnlen(class_name, size - first - 1);
    if (class_size == 0) return std::nullopt;
    return latin1_to_utf8(class_name, class_size);
  }

  std::optional<Picture> grab_monitor(uint32_t id) override {
    // Listed afresh for each grab, so the area follows a monitor that was moved or changed its
    // resolution.
    auto all = monitor_list();
    if (!all) return std::nullopt;
    for (const Monitor& m : *all) {
      if (m.info.id != id) continue;
      return grab(root_, m.rect, layout_of(screen_->root_visual));
    }
    return std::nullopt;  // the screen is gone
  }

  std::optional<Picture> grab_window(uint32_t id) override {
    auto attrs = own(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, id), nullptr));
    if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE) return std::nullopt;  // gone or minimised
    auto layout = layout_of(attrs->visual);
    auto g = own(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, id), nullptr));
    if (!layout || !g || g->width == 0 || g->height == 0) return std::nullopt;
    // Has to come before the read: without storage of its own, a window has no pixels for the
    // parts that others cover.
    redirect_top_level(id);
    // Coordinates are relative to the window's own inner corner, so the origin is 0,0 wherever it
    // stands on the screen.
    return grab(id, Rect{0, 0, g->width, g->height}, layout);
  }

 private:
  X11Facility(xcb_connection_t* c, xcb_screen_t* screen) : c_(c), screen_(screen), root_(screen->root) {
    // The three queries are sent together before the first answer is awaited, which saves round
    // trips.
    xcb_prefetch_extension_data(c_, &xcb_randr_id);
    xcb_prefetch_extension_data(c_, &xcb_composite_id);
    xcb_prefetch_extension_data(c_, &xcb_shm_id);
    auto* cookies = xcb_ewmh_init_atoms(c_, &ewmh_);
    ewmh_ready_ = xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr);
    // The 1 asks for the atom only if it exists already. Where it does not, wm_state_ stays none
    // and minimized() skips its fallback.
    auto wm_state = own(xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 1, 8, "WM_STATE"), nullptr));
    wm_state_ = wm_state ? wm_state->atom : xcb_atom_t{XCB_ATOM_NONE};

    const auto* randr = xcb_get_extension_data(c_, &xcb_randr_id);
    if (randr && randr->present) {
      auto v = own(xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), nullptr));
      // The monitor list request came with RandR 1.5: versions 1.5 and 2.0 pass, 1.4 does not.
      randr_monitors_ = v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 5));
    }
    const auto* composite = xcb_get_extension_data(c_, &xcb_composite_id);
    if (composite && composite->present) {
      auto v = own(xcb_composite_query_version_reply(c_, xcb_composite_query_version(c_, 0, 2), nullptr));
      composite_ = v && (v->major_version > 0 || v->minor_version >= 2);
    }
    const auto* shm = xcb_get_extension_data(c_, &xcb_shm_id);
    shm_ = shm && shm->present;
  }

  // Reads without deleting. A property that is absent still gets a reply, with format 0 and no
  // data, so callers check type and format. A null reply means the request itself failed, as it
  // does for a window that is gone.
  Reply<xcb_get_property_reply_t> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    return own(xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, name, type, 0, kMaxPropertyWords), nullptr));
  }

  static std::string text_of(xcb_get_property_reply_t* reply, bool utf8) {
    const char* data = static_cast<const char*>(xcb_get_property_value(reply));
    const size_t size = static_cast<size_t>(xcb_get_property_value_length(reply));
    return utf8 ? lossy_utf8(std::string_view(data, size)) : latin1_to_utf8(data, size);
  }

  std::optional<std::vector<Monitor>> monitor_list() {
    // Needed for the branch without RandR, which asks the server nothing and would report a
    // monitor even on a broken connection.
    if (xcb_connection_has_error(c_)) return std::nullopt;
    std::vector<Monitor> out;
    if (!randr_monitors_) {
      // Without RandR 1.5 the X screen is the one monitor.
      out.push_back(Monitor{{root_, std::nullopt}, Rect{0, 0, screen_->width_in_pixels, screen_->height_in_pixels}});
      return out;
    }
    // The 1 asks for active monitors only.
    auto reply = own(xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, root_, 1), nullptr));
    if (!reply) return std::nullopt;
    // Names are requested in one pass and collected in a second, so the wait does not grow by a
    // round trip per monitor. names[i] belongs to out[i], so both must be filled together.
    std::vector<xcb_get_atom_name_cookie_t> names;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
      const xcb_randr_monitor_info_t* m = it.data;
      // The first output's id stays the same while the monitor is plugged in; a
      // monitor made without outputs is known by its name.
      const uint32_t id = m->nOutput > 0 ? xcb_randr_monitor_info_outputs(m)[0] : m->name;
      out.push_back(Monitor{{id, std::nullopt}, Rect{m->x, m->y, m->width, m->height}});
      names.push_back(xcb_get_atom_name(c_, m->name));
    }
    for (size_t i = 0; i < names.size(); ++i) {
      auto name = own(xcb_get_atom_name_reply(c_, names[i], nullptr));
      // A monitor whose name cannot be read stays in the list without one.
      if (name) out[i].info.name = lossy_utf8(std::string_view(xcb_get_atom_name_name(name.get()),
                                                               xcb_get_atom_name_name_length(name.get())));
    }
    return out;
  }

  // Colour masks describe a pixel only in the true and direct colour classes. Other classes hold
  // indexes into a colour table, so they give no layout and grab returns nothing for them.
  std::optional<PixelLayout> layout_of(xcb_visualid_t visual) const {
    for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d)) {
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
        if (v.data->visual_id != visual) continue;
        if (v.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR && v.data->_class != XCB_VISUAL_CLASS_DIRECT_COLOR)
          return std::nullopt;
        return PixelLayout{v.data->red_mask, v.data->green_mask, v.data->blue_mask};
      }
    }
    return std::nullopt;
  }

  // Depth and storage differ: a depth of 24 is commonly stored in 32 bits. An unlisted depth gives
  // 0, which fails the callers' test for 32.
  uint8_t bits_per_pixel(uint8_t depth) const {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
      if (f.data->depth == depth) return f.data->bits_per_pixel;
    return 0;
  }

  // Off-screen storage for the window's frame, for as long as this connection lives.
  void redirect_top_level(xcb_window_t window) {
    if (!composite_) return;
    // A window manager usually puts the application's window inside a frame, so the walk climbs
    // until the parent is the root. If a query fails on the way, the last window reached is used.
    xcb_window_t top = window;
    for (;;) {
      auto tree = own(xcb_query_tree_reply(c_, xcb_query_tree(c_, top), nullptr));
      if (!tree || tree->parent == root_ || tree->parent == XCB_WINDOW_NONE) break;
      top = tree->parent;
    }
    // Recorded before the request is made, so repeated grabs of a window ask for its redirection
    // once, whatever the answer.
    if (!redirected_.insert(top).second) return;
    // Refused when a compositing manager holds it already: then it has storage anyway.
    if (auto* e = xcb_request_check(c_, xcb_composite_redirect_window_checked(c_, top, XCB_COMPOSITE_REDIRECT_AUTOMATIC)))
      std::free(e);
  }

  // Tries shared memory first and otherwise has the pixels sent over the connection. Both ways
  // give rows of 32-bit pixels without padding, so they share to_picture.
  std::optional<Picture> grab(xcb_drawable_t drawable, Rect r, std::optional<PixelLayout> layout) {
    if (!layout || r.width == 0 || r.height == 0) return std::nullopt;
    // Widened before multiplying: 1920 x 1080 needs 8,294,400 bytes, but the largest 16-bit sizes
    // would overflow an int.
    const size_t bytes = static_cast<size_t>(r.width) * r.height * 4;
    if (shm_ && ensure_shm(bytes)) {
      auto reply = own(xcb_shm_get_image_reply(
          c_, xcb_shm_get_image(c_, drawable, r.x, r.y, r.width, r.height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shm_seg_, 0),
          nullptr));
      // The segment may be larger than this picture, or hold an older one, so the reply's own size
      // is what shows that enough was written.
      if (reply && reply->size >= bytes && bits_per_pixel(reply->depth) == 32)
        return to_picture(static_cast<const uint8_t*>(shm_addr_), r, *layout);
      // A request without a reply is not tried again the plain way. Only a reply of the wrong size
      // or pixel format goes on to it.
      if (!reply) return std::nullopt;
    }
    auto reply = own(xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, r.x, r.y, r.width, r.height, ~0u), nullptr));
    if (!reply || bits_per_pixel(reply->depth) != 32 || static_cast<size_t>(xcb_get_image_data_length(reply.get())) < bytes)
      return std::nullopt;
    return to_picture(xcb_get_image_data(reply.get()), r, *layout);
  }

  Picture to_picture(const uint8_t* data, Rect r, PixelLayout layout) const {
    const size_t n = static_cast<size_t>(r.width) * r.height;
    const bool lsb = xcb_get_setup(c_)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    if (lsb && layout.red_mask == 0xff0000 && layout.green_mask == 0xff00 && layout.blue_mask == 0xff) {
      // Blue, green, red and a fourth byte that frames never read: taken as they are.
      return Picture{r.width, r.height, std::vector<uint8_t>(data, data + n * 4), PixelOrder::bgra};
    }
    Picture p{r.width, r.height, std::vector<uint8_t>(n * 4), PixelOrder::rgba};
    const int rs = shift_of(layout.red_mask), gs = shift_of(layout.green_mask), bs = shift_of(layout.blue_mask);
    uint8_t* out = p.pixels.data();
    for (size_t i = 0; i < n; ++i, data += 4, out += 4) {
      // Bytes are joined in the server's order, which need not be this machine's. Reading them
      // singly also asks no alignment of the data.
      const uint32_t v = lsb ? uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24
                             : uint32_t(data[3]) | uint32_t(data[2]) << 8 | uint32_t(data[1]) << 16 | uint32_t(data[0]) << 24;
      out[0] = static_cast<uint8_t>((v & layout.red_mask) >> rs);
      // With mask 0xff00 and shift 8, the value 0x123456 gives 0x3400 and then 0x34.
      out[1] = static_cast<uint8_t>((v & layout.green_mask) >> gs);
      out[2] = static_cast<uint8_t>((v & layout.blue_mask) >> bs);
      // The source's fourth byte is not used; the picture is made fully opaque.
      out[3] = 255;
    }
    return p;
  }

  // Keeps a segment that is large enough and replaces a smaller one. A failure clears shm_ for the
  // life of this object, so later grabs go straight to the plain request.
  bool ensure_shm(size_t bytes) {
    if (shm_size_ >= bytes) return true;
    // This also sets the size to zero, so a failure below leaves no stale segment to use or
    // release again.
    release_shm();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return shm_ = false;
    // Attached read-only on this side, since only the server writes the pixels.
    void* addr = shmat(id, nullptr, SHM_RDONLY);
    if (addr == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return shm_ = false;
    }
    const uint32_t seg = xcb_generate_id(c_);
    // The last 0 leaves the server's mapping writable. Waiting for the check matters too: the
    // server has attached or refused by the time the segment is marked for removal.
    xcb_generic_error_t* e = xcb_request_check(c_, xcb_shm_attach_checked(c_, seg, id, 0));
    // Marked for removal now; it goes once both sides have let go of it.
    shmctl(id, IPC_RMID, nullptr);
    if (e) {
      // A server on another machine (or in another IPC namespace) cannot share memory.
      std::free(e);
      shmdt(addr);
      return shm_ = false;
    }
    shm_addr_ = addr;
    shm_seg_ = seg;
    shm_size_ = bytes;
    return true;
  }

  void release_shm() {
    if (!shm_size_) return;
    xcb_shm_detach(c_, shm_seg_);
    // Requests are buffered, so the detach is pushed out now; until the server acts on it, the old
    // memory stays in use.
    xcb_flush(c_);
    shmdt(shm_addr_);
    shm_addr_ = nullptr;
    shm_size_ = 0;
  }

  xcb_connection_t* c_;
  // Points into the connection's set-up data, so it is valid only as long as c_ is.
  xcb_screen_t* screen_;
  xcb_window_t root_;
  xcb_ewmh_connection_t ewmh_{};
  bool ewmh_ready_ = false;
  xcb_atom_t wm_state_ = XCB_ATOM_NONE;
  bool randr_monitors_ = false;
  bool composite_ = false;
  bool shm_ = false;
  void* shm_addr_ = nullptr;
  uint32_t shm_seg_ = 0;
  // Zero means that no segment is attached; the address and id above count only when it is not.
  size_t shm_size_ = 0;
  std::set<xcb_window_t> redirected_;
};

}  // namespace

// Null when no X server can be reached or the display names a screen it does not have.
std::unique_ptr<CaptureFacility> open_capture_facility() { return X11Facility::connect(); }

}  // namespace vorpin
