// The product shell with its real web client, telling the start-up benchmark when
// the main window's page has mounted and painted. The web client carries no probe,
// so the report is sent from a script run in the page once it has loaded.
#include <cstdint>

#include "framework/gobject.h"
#include "shell/wiring.h"

using namespace vorpin;

namespace {

// Mounted: the app has put something into #root; then two frames, as for the benchmark page.
constexpr const char* kReport = R"js(
const mounted = () => document.querySelector("#root > *");
if (!mounted()) {
  await new Promise((resolve) => {
    const o = new MutationObserver(() => mounted() && (o.disconnect(), resolve()));
    o.observe(document, { subtree: true, childList: true });
  });
}
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
await fetch("http://127.0.0.1:47813/painted?t=" + performance.now(), { mode: "no-cors" }).catch(() => {});
)js";

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load), nullptr);
  webkit_web_view_call_async_javascript_function(view, kReport, -1, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr);
}

}  // namespace

int main() {
  RunHooks hooks;
  hooks.files = &embedded_files();
  hooks.on_setup = [](App& app) {
    if (Window* main = app.window("main"))
      g_signal_connect(main->web_view(), "load-changed", G_CALLBACK(on_load), nullptr);
  };
  run_with(hooks);
}
