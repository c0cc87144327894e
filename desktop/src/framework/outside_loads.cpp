#include "framework/outside_loads.h"

#include "framework/gobject.h"

namespace vorpin {

namespace {

// Top-frame documents of http and https only: frames load as they did, and the
// application's own scheme is not matched.
constexpr std::string_view kRule =
    R"([{"trigger":{"url-filter":"^https?:","resource-type":["document"],"load-context":["top-frame"]},)"
    R"("action":{"type":"block"}}])";

struct Compiling {
  bool done = false;
  WebKitUserContentFilter* filter = nullptr;
  std::string error;
};

}  // namespace

Result<WebKitUserContentFilter*> compile_outside_load_filter(const std::string& folder) {
  auto store = GRef<WebKitUserContentFilterStore>::adopt(webkit_user_content_filter_store_new(folder.c_str()));
  g_autoptr(GBytes) source = g_bytes_new_static(kRule.data(), kRule.size());
  Compiling state;
  webkit_user_content_filter_store_save(
      store.get(), "outside-top-loads", source, nullptr,
      [](GObject* object, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<Compiling*>(data);
        GError* error = nullptr;
        s->filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(object), result, &error);
        if (error) {
          s->error = error->message;
          g_error_free(error);
        }
        s->done = true;
      },
      &state);
  // WebKit answers through the default main context; nothing else runs there yet.
  while (!state.done) g_main_context_iteration(nullptr, TRUE);
  if (!state.filter) return fail(state.error.empty() ? "the rule was not compiled" : state.error);
  return state.filter;
}

}  // namespace vorpin
