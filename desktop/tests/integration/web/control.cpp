#include "control.h"

#include <string>

#include "framework/glib_ptr.h"
#include "framework/invocation.h"

namespace vorpin::testing {

namespace {

void answer(SoupServerMessage* msg, unsigned status, const std::string& json) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, json.data(), json.size());
}

std::string error_json(const std::string& text) { return Json{{"error", text}}.dump(); }

// The paused message waits for the page's answer; its reference keeps it alive until then.
void evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  auto msg = GRef<SoupServerMessage>::adopt(static_cast<SoupServerMessage*>(data));
  GError* raw = nullptr;
  auto value = GRef<JSCValue>::adopt(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw));
  ErrorPtr error(raw);
  if (error) {
    answer(msg.get(), 200, error_json(error->message));
  } else if (!value || jsc_value_is_undefined(value.get())) {
    answer(msg.get(), 200, R"({"ok":null})");
  } else {
    g_autofree char* json = jsc_value_to_json(value.get(), 0);
    // Values JSON cannot hold (functions, symbols) come back as null.
    answer(msg.get(), 200, std::string(R"({"ok":)") + (json ? json : "null") + "}");
  }
  soup_server_message_unpause(msg.get());
}

}  // namespace

Result<std::unique_ptr<ControlServer>> ControlServer::start(App& app, uint16_t port) {
  std::unique_ptr<ControlServer> self(new ControlServer(app));
  self->server_ = GRef<SoupServer>::adopt(soup_server_new(nullptr, nullptr));
  soup_server_add_handler(self->server_.get(), "/eval", handle, self.get(), nullptr);
  GError* raw = nullptr;
  if (!soup_server_listen_local(self->server_.get(), port, SOUP_SERVER_LISTEN_IPV4_ONLY, &raw)) {
    ErrorPtr error(raw);
    return fail(std::string("control endpoint: ") + error->message);
  }
  GSList* uris = soup_server_get_uris(self->server_.get());
  if (uris) self->port_ = static_cast<uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return self;
}

void ControlServer::handle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self_ptr) {
  auto* self = static_cast<ControlServer*>(self_ptr);
  if (std::string(soup_server_message_get_method(msg)) != "POST")
    return answer(msg, 405, error_json("POST only"));
  BytesPtr body(soup_message_body_flatten(soup_server_message_get_request_body(msg)));
  gsize size = 0;
  const auto* data_ptr = static_cast<const char*>(g_bytes_get_data(body.get(), &size));
  const std::string bytes = data_ptr ? std::string(data_ptr, size) : std::string();
  Json request = Json::parse(bytes, nullptr, false);
  if (!request.is_object() || !request.contains("label") || !request["label"].is_string() ||
      !request.contains("script") || !request["script"].is_string())
    return answer(msg, 400, error_json("expected {label, script}"));
  Window* window = self->app_.window(request["label"].get<std::string>());
  if (!window) return answer(msg, 404, error_json("no window " + request["label"].get<std::string>()));
  const std::string script = request["script"].get<std::string>();
  soup_server_message_pause(msg);
  webkit_web_view_call_async_javascript_function(window->web_view(), script.c_str(),
                                                 static_cast<gssize>(script.size()), nullptr, nullptr,
                                                 nullptr, nullptr, evaluated, g_object_ref(msg));
}

}  // namespace vorpin::testing
