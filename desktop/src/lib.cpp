/*
 * Fills an application context with the product's name, version, bundled files and content policy,
 * gives the builder a setup step that opens the sign-in window, then enters the application's
 * loop. A failed build prints its error to stderr and ends the process with status 1.
 */
#include "lib.h"

#include <cstdio>
#include <cstdlib>

#include "framework/app.h"
#include "framework/core/content_policy.h"

namespace vorpin {

void run() {
  AppContext ctx;
  ctx.product_name = "Vorpin";
  ctx.version = "1.0.35";
  ctx.identifier = VORPIN_APP_IDENTIFIER;
  ctx.files = &embedded_files();
  ctx.content_policy = fixed_policy_text({VORPIN_GOOGLE_API_HOST, VORPIN_GOOGLE_STATIC_HOST});

  AppBuilder builder;
  builder.setup([](App& app) -> Result<void> {
    WindowSpec spec;
    spec.label = "main";
    spec.url = "/signin";
    spec.title = app.context().product_name;
    spec.size = {1280, 840};
    spec.min_size = Size{800, 600};
    auto w = app.create_window(std::move(spec));
    if (!w) return fail(w.error());
    return {};
  });
  auto app = builder.build(std::move(ctx));
  if (!app) {
    std::fprintf(stderr, "error while building Vorpin: %s\n", app.error().c_str());
    std::exit(1);
  }
  (*app)->run();
}

}  // namespace vorpin
