/*
 * Lists the screens and windows a page can capture, and turns a chosen kind and id back into a
 * handle that takes pictures. The command opens a capture facility on the blocking pool, lets
 * list_sources filter the windows and answers with JSON. Target::find looks the id up again in a
 * new listing, without those filters, so nothing from the earlier list has to stay valid. The
 * Target it returns shares ownership of the facility, which keeps that alive for later pictures.
 */
#include "shell/capture_sources.h"

#include <exception>

namespace vorpin {

namespace {

constexpr uint32_t kMinWidth = 100;
constexpr uint32_t kMinHeight = 80;

// Decodes one UTF-8 sequence at s[i]; -1 for a malformed one.
int32_t next_code_point(const std::string& s, size_t& i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  // The lead byte gives the length and the mask below keeps its payload bits: 0xC2 0xA0 has length
  // 2, 0xC2 & 0x1f is 2, and 2 << 6 | 0x20 is 0xA0, a no-break space.
  int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
  // A malformed sequence still moves i on by one byte, otherwise the loop in blank_title would
  // never end. Its -1 is not white space, so such a title counts as not blank.
  if (len == 0 || i + len > s.size()) return ++i, -1;
  int32_t cp = len == 1 ? c : c & (0x7f >> len);
  for (int k = 1; k < len; ++k) {
    if ((b(i + k) & 0xc0) != 0x80) return ++i, -1;
    cp = cp << 6 | (b(i + k) & 0x3f);
  }
  i += len;
  return cp;
}

bool white_space(int32_t cp) {
  return (cp >= 0x09 && cp <= 0x0d) || cp == 0x20 || cp == 0x85 || cp == 0xa0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 || cp == 0x202f || cp == 0x205f ||
         cp == 0x3000;
}

// Asked one property at a time, stopping at the first that rules the window out or
// cannot be read.
std::optional<Source> window_source(CaptureFacility& f, uint32_t window) {
  auto minimized = f.minimized(window);
  if (!minimized || *minimized) return std::nullopt;
  auto size = f.size(window);
  // The limits are inclusive: a 100 by 80 window is offered, a 99 by 80 one is not.
  if (!size || size->width < kMinWidth || size->height < kMinHeight) return std::nullopt;
  auto title = f.title(window);
  if (!title || blank_title(*title)) return std::nullopt;
  // An unreadable application name does not rule the window out, unlike the properties above.
  const std::string app = f.app_name(window).value_or("");
  return Source{"window", window, app + " \u2014 " + *title, false};
}

// Answers the command with a fixed sentence if the task is dropped or throws before it answered.
struct ListingGuard {
  InvocationPtr inv;
  ListingGuard(InvocationPtr i) : inv(std::move(i)) {}
  // Declaring the move constructor rules out copies, so a single guard holds the duty to answer.
  ListingGuard(ListingGuard&&) = default;
  ~ListingGuard() {
    if (inv) inv->reject("Could not list capture sources");
  }
};

}  // namespace

Json source_json(const Source& s) {
  Json j = Json::object();
  j["kind"] = s.kind;
  j["id"] = s.id;
  j["name"] = s.name;
  j["audio_available"] = s.audio_available;
  return j;
}

bool blank_title(const std::string& title) {
  for (size_t i = 0; i < title.size();) {
    if (!white_space(next_code_point(title, i))) return false;
  }
  return true;
}

Result<std::vector<Source>> list_sources(CaptureFacility* facility) {
  auto monitors = facility ? facility->monitors() : std::nullopt;
  if (!monitors) return fail("Could not list screens. Check screen-recording permission for Vorpin.");
  std::vector<Source> out;
  // A screen without a readable name is shown by its id, as in "Screen: 3".
  for (const MonitorInfo& m : *monitors)
    out.push_back(Source{"screen", m.id, "Screen: " + m.name.value_or(std::to_string(m.id)), false});
  // Without a window list the screens alone are offered.
  if (auto windows = facility->windows()) {
    for (uint32_t w : *windows) {
      // A window that fails a query is left out alone; the rest of the list stands.
      if (auto s = window_source(*facility, w)) out.push_back(std::move(*s));
    }
  }
  return out;
}

std::optional<Target> Target::find(const std::string& kind, uint32_t id) {
  std::shared_ptr<CaptureFacility> facility = open_capture_facility();
  if (!facility) return std::nullopt;
  return find(std::move(facility), kind, id);
}

// Ids are compared within one kind, so a screen and a window may share a number.
std::optional<Target> Target::find(std::shared_ptr<CaptureFacility> facility, const std::string& kind, uint32_t id) {
  if (!facility) return std::nullopt;
  if (kind == "screen") {
    auto monitors = facility->monitors();
    if (!monitors) return std::nullopt;
    for (const MonitorInfo& m : *monitors)
      if (m.id == id) return Target(std::move(facility), Kind::monitor, id);
  } else if (kind == "window") {
    // Unfiltered: a window the picker would not offer can still be found.
    auto windows = facility->windows();
    if (!windows) return std::nullopt;
    for (uint32_t w : *windows)
      if (w == id) return Target(std::move(facility), Kind::window, id);
  }
  return std::nullopt;
}

std::optional<Picture> Target::picture(Target& target) {
  return target.kind_ == Kind::monitor ? target.facility_->grab_monitor(target.id_)
                                       : target.facility_->grab_window(target.id_);
}

std::optional<std::vector<uint8_t>> Target::jpeg(Target& target) {
  auto taken = picture(target);
  if (!taken) return std::nullopt;
  return frame_jpeg(*taken);
}

void capture_sources(App& app, const InvocationPtr& inv) {
  app.runtime().spawn_blocking([guard = ListingGuard(inv)](const CancelToken&) mutable {
    // Taking the pointer out disarms the guard; from here the body answers by itself.
    InvocationPtr inv = std::move(guard.inv);
    try {
      auto facility = open_capture_facility();
      auto sources = list_sources(facility.get());
      if (!sources) return inv->reject(sources.error());
      Json list = Json::array();
      for (const Source& s : *sources) list.push_back(source_json(s));
      inv->resolve(std::move(list));
    } catch (const std::exception&) {
      inv->reject("Could not list capture sources");
    }
  });
}

}  // namespace vorpin
