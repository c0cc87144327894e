// The shell itself, as shipped, serving the harness pages; a few test commands let the
// integration tests see what the pages and windows do.
#include <chrono>
#include <cstdlib>
#include <string>

#include "manifest/icon.h"
#include "shell/call_engine.h"
#include "shell/media/peer_connection.h"
#include "shell/wiring.h"

using namespace vorpin;

int main() {
  RunHooks hooks;
  hooks.files = &embedded_files();
  // getUserMedia needs devices; Xvfb has none.
  hooks.mock_capture_devices = true;
  // The driver's port comes from the environment so that the argument list stays
  // exactly what a user's launch would pass.
  const char* port = std::getenv("VORPIN_TEST_DRIVER_PORT");
  const std::string driver = port ? port : "";
  // A browser sign-in's wait, shortened for the test of its time-out.
  if (const char* wait = std::getenv("VORPIN_TEST_SIGN_IN_WAIT_MS")) {
    hooks.sign_in_wait = std::chrono::milliseconds(std::strtoll(wait, nullptr, 10));
  }
  // The call engine's test picture and tone, for the tests that connect two calls.
  if (const char* sources = std::getenv("VORPIN_TEST_MEDIA_SOURCES")) hooks.media_test_sources = std::string(sources) == "1";
  hooks.invoke = [driver](App& app, const InvocationPtr& inv) {
    const std::string& name = inv->name();
    if (name == "test_driver") {
      inv->resolve(Json{{"port", driver}, {"label", inv->label()}});
    } else if (name == "test_window") {
      auto label = inv->string_arg("label");
      if (!label) return inv->reject(label.error()), true;
      Window* w = app.window(*label);
      if (!w) return inv->resolve(nullptr), true;
      inv->resolve(Json{{"title", gtk_window_get_title(w->gtk_window())},
                        {"visible", w->visible()},
                        {"width", w->inner_size().width},
                        {"height", w->inner_size().height}});
    } else if (name == "test_media") {
      // What the call engine holds: pipelines not yet freed, and open connections.
      inv->resolve(Json{{"pipelines", media::live_pipelines()}, {"connections", app.state<CallEngine>().size()}});
    } else if (name == "test_window_icon") {
      inv->resolve(Json(default_window_icon()));
    } else if (name == "test_open_window") {
      auto label = inv->string_arg("label");
      if (!label) return inv->reject(label.error()), true;
      // A page of another origin when a url is given.
      auto url = inv->optional_string_arg("url");
      if (!url) return inv->reject(url.error()), true;
      WindowSpec spec;
      spec.label = *label;
      spec.url = url->value_or("/index.html");
      spec.title = *label;
      auto w = app.create_window(std::move(spec));
      if (!w) return inv->reject(w.error()), true;
      inv->resolve(nullptr);
    } else if (name == "test_windows") {
      Json list = Json::array();
      for (Window* w : app.windows()) {
        list.push_back(Json{{"label", w->label()},
                            {"title", gtk_window_get_title(w->gtk_window())},
                            {"width", w->inner_size().width},
                            {"height", w->inner_size().height},
                            {"uri", w->uri()}});
      }
      inv->resolve(std::move(list));
    } else if (name == "test_close_window") {
      // As the user closes it: the window's close request goes through the shell's handler.
      auto label = inv->string_arg("label");
      if (!label) return inv->reject(label.error()), true;
      Window* w = app.window(*label);
      if (w) (void)w->close();
      inv->resolve(w != nullptr);
    } else if (name == "test_tray") {
      // A tray item's action, as if it were picked from the menu.
      auto id = inv->string_arg("id");
      if (!id) return inv->reject(id.error()), true;
      inv->resolve(nullptr);
      handle_tray_menu(app, *id);
    } else {
      return false;
    }
    return true;
  };
  run_with(hooks);
}
