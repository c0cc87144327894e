// The product shell with its real web client, for the benchmarks: it runs a paint
// probe in the main window's page once it has loaded (the web client carries none),
// and may run with other engine settings than the shell's own choice.
//   VORPIN_BENCH_PROBE   a file with the probe's script (bench/lib/client_stack.mjs writes it)
//   VORPIN_BENCH_ENGINE  engine settings in their text form, over the shell's own choice
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "framework/gobject.h"
#include "shell/engine.h"
#include "shell/wiring.h"

using namespace vorpin;

namespace {

std::string probe;

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // Every page the window loads gets it, as every served page does elsewhere: a
  // reload before the first paint would otherwise leave none (the benchmark takes
  // the first report of a launch only).
  if (event != WEBKIT_LOAD_FINISHED) return;
  webkit_web_view_evaluate_javascript(view, probe.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int main() {
  RunHooks hooks;
  hooks.files = &embedded_files();
  if (const char* engine = std::getenv("VORPIN_BENCH_ENGINE")) {
    auto parsed = parse_engine_settings(engine, desktop_engine_settings());
    if (!parsed) {
      std::fprintf(stderr, "VORPIN_BENCH_ENGINE: %s\n", parsed.error().c_str());
      return 2;
    }
    hooks.engine = *parsed;
  }
  if (const char* file = std::getenv("VORPIN_BENCH_PROBE")) {
    std::ifstream in(file);
    probe.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (probe.empty()) {
      std::fprintf(stderr, "VORPIN_BENCH_PROBE: cannot read %s\n", file);
      return 2;
    }
    hooks.on_setup = [](App& app) {
      if (Window* main = app.window("main"))
        g_signal_connect(main->web_view(), "load-changed", G_CALLBACK(on_load), nullptr);
    };
  }
  run_with(hooks);
}
