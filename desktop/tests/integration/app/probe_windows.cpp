// Top-level windows for the capture tests, made to order: size, title, class, colour,
// minimised or not. Prints "window <id>" for each, in the order given, once the window
// manager lists them all (and the shown ones are on screen), then "ready"; the windows
// live until standard input closes.
// usage: vorpin_test_probe_windows '[{"title": "Notes", "width": 100, "height": 80,
//          "class": "Probe", "minimized": false, "colour": 16711680}, ...]'
#include <unistd.h>
#include <xcb/xcb.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : 0;
  std::free(r);
  return a;
}

void set_text(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type, const std::string& text) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, name, type, 8, static_cast<uint32_t>(text.size()), text.data());
}

bool listed_and_shown(xcb_connection_t* c, xcb_window_t root, xcb_atom_t client_list,
                      const std::vector<xcb_window_t>& ids, const std::vector<bool>& minimized) {
  auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, root, client_list, XCB_ATOM_WINDOW, 0, 4096), nullptr);
  if (!r) return false;
  const auto* list = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
  const int n = xcb_get_property_value_length(r) / 4;
  bool all = true;
  for (size_t i = 0; i < ids.size() && all; ++i) {
    bool found = false;
    for (int k = 0; k < n; ++k) found = found || list[k] == ids[i];
    all = found;
    if (all && !minimized[i]) {
      auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, ids[i]), nullptr);
      all = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
      std::free(a);
    }
  }
  std::free(r);
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s JSON\n", argv[0]);
    return 2;
  }
  const auto spec = nlohmann::json::parse(argv[1]);
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_atom_t utf8 = atom(c, "UTF8_STRING"), net_name = atom(c, "_NET_WM_NAME"),
                   hints = atom(c, "WM_HINTS"), client_list = atom(c, "_NET_CLIENT_LIST");

  std::vector<xcb_window_t> ids;
  std::vector<bool> minimized;
  int16_t x = 20;
  for (const auto& w : spec) {
    const xcb_window_t id = xcb_generate_id(c);
    const uint32_t values[] = {w.value("colour", 0x808080u)};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, x, 40, w.at("width").get<uint16_t>(),
                      w.at("height").get<uint16_t>(), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL, values);
    x = static_cast<int16_t>(x + 40);
    const std::string title = w.value("title", "");
    set_text(c, id, net_name, utf8, title);
    set_text(c, id, XCB_ATOM_WM_NAME, utf8, title);
    if (w.contains("class") && !w["class"].is_null()) {
      const std::string cls = w["class"].get<std::string>();
      set_text(c, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, cls + '\0' + cls + '\0');
    }
    const bool iconic = w.value("minimized", false);
    if (iconic) {
      // Input and state hints; the state asks the window manager to start it minimised.
      const uint32_t wm_hints[9] = {1 | 2, 1, 3, 0, 0, 0, 0, 0, 0};
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, hints, hints, 32, 9, wm_hints);
    }
    xcb_map_window(c, id);
    ids.push_back(id);
    minimized.push_back(iconic);
  }
  xcb_flush(c);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!listed_and_shown(c, screen->root, client_list, ids, minimized)) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "the window manager did not list the windows\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (xcb_window_t id : ids) std::printf("window %u\n", id);
  std::printf("ready\n");
  std::fflush(stdout);

  char buf[64];
  while (read(0, buf, sizeof buf) > 0) {
  }
  xcb_disconnect(c);
  return 0;
}
