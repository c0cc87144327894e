// A launch of a minimal application with only the single-instance and deep-link
// plugins, for the bus tests. It reports what it sees as JSON lines on standard
// output and runs until it is stopped. Settings come from the environment so that
// its argument list stays exactly what a launch would carry:
//   VORPIN_CHILD_IDENTIFIER  the application identifier
//   VORPIN_CHILD_REGISTER    when set, registers the link schemes after the build
#include <glib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/plugins/deep_link.h"
#include "framework/plugins/single_instance.h"

using namespace vorpin;

namespace {

void say(const Json& event) {
  const std::string line = event.dump() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

Json link_of(const App& app) {
  auto current = app.plugin<DeepLinkPlugin>()->current();
  return current ? Json(*current) : Json(nullptr);
}

}  // namespace

int main() {
  static const EmbeddedFiles kNoFiles{};
  const char* identifier = g_getenv("VORPIN_CHILD_IDENTIFIER");
  AppContext context;
  context.product_name = "Vorpin Bus Test";
  context.version = "0.0.0";
  context.identifier = identifier ? identifier : "app.vorpin-test.child";
  context.files = &kNoFiles;

  AppBuilder builder;
  builder.plugin(std::make_unique<SingleInstancePlugin>(
      [](App& app, const std::vector<std::string>& argv, const std::string& cwd) {
        say({{"event", "second"}, {"argv", argv}, {"cwd", cwd}, {"link", link_of(app)}});
      }));
  builder.plugin(std::make_unique<DeepLinkPlugin>(std::vector<std::string>{"vorpin"}));
  auto app = builder.build(std::move(context));
  if (!app) {
    std::fprintf(stderr, "error while building the application: %s\n", app.error().c_str());
    return 2;
  }
  if (g_getenv("VORPIN_CHILD_REGISTER")) {
    auto registered = (*app)->plugin<DeepLinkPlugin>()->register_schemes();
    say({{"event", "registered"}, {"error", registered ? Json(nullptr) : Json(registered.error())}});
  }
  say({{"event", "ready"},
       {"owns_name", (*app)->plugin<SingleInstancePlugin>()->owns_name()},
       {"link", link_of(**app)}});
  (*app)->run();
}
