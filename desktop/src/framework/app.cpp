/*
 * Builds the application and carries all traffic between its pages and native code. AppBuilder
 * gathers plugins, states and hooks, and build() turns them into an App with GTK started and a web
 * context whose two private schemes lead to handle_asset and handle_ipc. An IPC request is matched
 * to its window, checked for permission, then becomes a channel poll or an Invocation whose answer
 * is posted back to the UI thread. Channels belong to a window and one generation of its page, so
 * page changes and window destruction close them. run() enters the main loop and never returns.
 */
#include "framework/app.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "framework/core/json_limits.h"
#include "framework/core/label.h"
#include "framework/gobject.h"
#include "framework/outside_loads.h"
#include "framework/scheme_reply.h"

namespace vorpin {

// The builder owns the plugin until build() hands it to the App. The order of these calls is the
// order in which plugins are prepared and initialised.
AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> p) {
  plugins_.push_back(std::move(p));
  return *this;
}

void AppBuilder::add_state(std::type_index type, std::shared_ptr<void> state) {
  // emplace leaves an existing entry alone and reports it, so the first state is never replaced
  // silently.
  if (!states_.emplace(type, std::move(state)).second) {
    // Two owners of one state type would make every lookup ambiguous.
    std::fprintf(stderr, "state for type %s is already managed\n", type.name());
    std::abort();
  }
}

AppBuilder& AppBuilder::invoke_handler(InvokeHandler h) {
  invoke_ = std::move(h);
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook h) {
  setup_ = std::move(h);
  return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHook h) {
  window_event_ = std::move(h);
  return *this;
}

namespace {

// The default of every top-level window, set before any exists.
Result<void> set_window_icon(const AppContext& context) {
  // Having no icon is allowed and leaves GTK's default in place.
  if (context.window_icon_rgba.empty()) return {};
  const Size size = context.window_icon_size;
  // The multiplication is done in size_t, and the length must match exactly, because the pixbuf
  // reads height rows of width x 4 bytes from this buffer. For 32 x 32 that is 4096 bytes.
  if (size.width <= 0 || size.height <= 0 ||
      context.window_icon_rgba.size() != static_cast<std::size_t>(size.width) * size.height * 4)
    return fail("the window icon is not width x height RGBA pixels");
  // g_bytes_new copies the pixels, so the icon stays valid when build() later moves the context
  // away.
  g_autoptr(GBytes) pixels = g_bytes_new(context.window_icon_rgba.data(), context.window_icon_rgba.size());
  auto icon = GRef<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, size.width, size.height, size.width * 4));
  if (!icon) return fail("the window icon cannot be made");
  gtk_window_set_default_icon(icon.get());
  return {};
}

WebKitCacheModel cache_model(EngineSettings::CacheModel m) {
  switch (m) {
    case EngineSettings::CacheModel::document_viewer:
      return WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER;
    case EngineSettings::CacheModel::document_browser:
      return WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER;
    // The web browser model shares the final return, so a value outside the enumeration also ends
    // there.
    case EngineSettings::CacheModel::web_browser:
      break;
  }
  return WEBKIT_CACHE_MODEL_WEB_BROWSER;
}

}  // namespace

// Works once per builder: the plugins, states and hooks are moved into the App, and a second call
// would find them gone. Each failure returns an error and drops what was made so far.
Result<std::unique_ptr<App>> AppBuilder::build(AppContext context) {
  if (!context.files) return fail("no embedded web files");
  // Runs before GTK opens the display, so a plugin that fails here ends the start without one.
  for (auto& p : plugins_) {
    if (auto r = p->before_display(context); !r) return fail(r.error());
  }
  // Read by the engine when it makes its first view; set while this is the only thread.
  if (!context.engine.dmabuf_renderer) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE);
  // Unlike gtk_init, this returns false when there is no display, which lets the caller report it.
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  if (auto r = set_window_icon(context); !r) return fail(r.error());
  std::unique_ptr<App> app(new App());
  // The local context is empty from here on; what follows reads app->context_, whose files and
  // policy the assets are built from.
  app->context_ = std::move(context);
  app->states_ = std::move(states_);
  app->invoke_ = std::move(invoke_);
  app->setup_ = std::move(setup_);
  app->window_event_ = std::move(window_event_);
  app->runtime_ = std::make_unique<Runtime>();
  app->assets_ = std::make_unique<Assets>(*app->context_.files, ContentPolicy(app->context_.content_policy));
  if (auto r = app->init_web_context(); !r) return fail(r.error());
  // Plugins see the application as built so far, one after the other.
  app->plugins_ = std::move(plugins_);
  for (auto& p : app->plugins_) {
    if (auto r = p->init(*app); !r) return fail(r.error());
  }
  return app;
}

App::~App() = default;

// For a plugin that joins after build(). It is stored only if its init succeeds, otherwise it is
// destroyed on return, and its before_display is never called.
Result<void> App::add_plugin(std::unique_ptr<Plugin> p) {
  if (auto r = p->init(*this); !r) return r;
  plugins_.push_back(std::move(p));
  return {};
}

// The pointer is untyped, so the caller must cast it to the type it asked for. The App keeps
// ownership. A missing state is a programming mistake and aborts instead of returning null.
void* App::state_ptr(std::type_index type) const {
  auto it = states_.find(type);
  if (it == states_.end()) {
    std::fprintf(stderr, "state for type %s is not managed\n", type.name());
    std::abort();
  }
  return it->second.get();
}

Result<void> App::init_web_context() {
  std::string data = context_.data_dir;
  std::string cache;
  // Without a data directory of its own, the app uses the user's data and cache directories, each
  // with the identifier appended. With one, the cache goes inside it, so everything lies under a
  // single root.
  if (data.empty()) {
    data = std::string(g_get_user_data_dir()) + "/" + context_.identifier;
    cache = std::string(g_get_user_cache_dir()) + "/" + context_.identifier;
  } else {
    cache = data + "/cache";
  }
  const EngineSettings& engine = context_.engine;
  // The network process takes its limit when the first data manager starts it.
  if (engine.network_memory_limit_mb) {
    g_autoptr(WebKitMemoryPressureSettings) network = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(network, engine.network_memory_limit_mb);
    webkit_website_data_manager_set_memory_pressure_settings(network);
  }
  auto manager = GRef<WebKitWebsiteDataManager>::adopt(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                   "base-cache-directory", cache.c_str(), nullptr)));
  g_autoptr(WebKitMemoryPressureSettings) web = nullptr;
  // A limit of zero leaves the settings null, which keeps the engine's own default for web
  // processes.
  if (engine.web_memory_limit_mb) {
    web = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(web, engine.web_memory_limit_mb);
  }
  // The data manager and the memory settings can only be given at construction, which is why the
  // context is made with g_object_new once both are ready.
  web_context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(),
                                                 "memory-pressure-settings", web, nullptr));
  if (!web_context_) return fail("could not create the web context");
  webkit_web_context_set_cache_model(web_context_, cache_model(engine.cache_model));
  if (auto filter = compile_outside_load_filter(cache + "/content-rules"))
    outside_filter_ = *filter;
  else
    std::fprintf(stderr, "Could not prepare the rule that keeps outside pages out of the windows: %s\n", filter.error().c_str());
  auto* security = webkit_web_context_get_security_manager(web_context_);
  // Pages live on the private scheme and call the IPC scheme, which makes each call a cross-origin
  // request. Registering the schemes for CORS lets such requests be made, and marking them secure
  // keeps them from counting as mixed content.
  for (const char* scheme : {kPrivateScheme, kIpcScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  // The handlers receive this App as a bare pointer, so it must stay at its address for as long as
  // the web context can deliver requests.
  webkit_web_context_register_uri_scheme(
      web_context_, kPrivateScheme,
      [](WebKitURISchemeRequest* r, gpointer self) { static_cast<App*>(self)->handle_asset(r); }, this,
      nullptr);
  webkit_web_context_register_uri_scheme(
      web_context_, kIpcScheme,
      [](WebKitURISchemeRequest* r, gpointer self) { static_cast<App*>(self)->handle_ipc(r); }, this,
      nullptr);
  g_signal_connect(web_context_, "download-started",
                   to_gcallback(+[](WebKitWebContext*, WebKitDownload* download, gpointer self) {
                     static_cast<App*>(self)->download_started(download);
                   }),
                   this);
  return {};
}

namespace {

// One download's record, kept on the download object until it goes.
struct DownloadRecord {
  App* app;
  std::string label;  // of the window it started in, read when it is placed
  std::string path;   // empty until it is placed
  bool failed = false;
};

}  // namespace

void App::download_started(WebKitDownload* download) {
  // Without a destination policy no handler is connected, and WebKit's default behaviour applies.
  if (!download_policy_.destination) return;
  // The download object owns the record and deletes it when it is finalised. The three handlers
  // below share it and run only while the download exists, so none of them may free it.
  auto* record = new DownloadRecord{this, {}, {}, false};
  g_object_set_data_full(G_OBJECT(download), "vorpin-download", record,
                         [](gpointer p) { delete static_cast<DownloadRecord*>(p); });
  g_signal_connect(download, "decide-destination",
                   to_gcallback(+[](WebKitDownload* d, gchar* suggested, gpointer data) -> gboolean {
                     auto* r = static_cast<DownloadRecord*>(data);
                     // The view may belong to no window of ours. The policy then gets a null
                     // window and the label stays empty.
                     Window* window = r->app->window_for_view(webkit_download_get_web_view(d));
                     if (window) r->label = window->label();
                     auto path = r->app->download_policy_.destination(window, suggested ? suggested : "");
                     if (!path) {
                       // The path is still empty here, so the finished handler stays silent about
                       // a download that never got a place.
                       webkit_download_cancel(d);
                       return TRUE;
                     }
                     // Recorded before the URI is made: should that conversion fail, the finished
                     // handler still reports this path as failed, and the policy hears about the
                     // file it created.
                     r->path = *path;
                     // The policy made the file itself, so that no other download takes the name.
                     webkit_download_set_allow_overwrite(d, TRUE);
                     g_autofree char* uri = g_filename_to_uri(path->c_str(), nullptr, nullptr);
                     if (!uri) {
                       webkit_download_cancel(d);
                       return TRUE;
                     }
                     webkit_download_set_destination(d, uri);
                     return TRUE;
                   }),
                   record);
  // WebKit emits failed before finished, so the flag is already set when the finished handler
  // reads it.
  g_signal_connect(download, "failed", to_gcallback(+[](WebKitDownload*, GError*, gpointer data) {
                     static_cast<DownloadRecord*>(data)->failed = true;
                   }),
                   record);
  g_signal_connect(download, "finished", to_gcallback(+[](WebKitDownload*, gpointer data) {
                     auto* r = static_cast<DownloadRecord*>(data);
                     if (r->path.empty() || !r->app->download_policy_.finished) return;
                     r->app->download_policy_.finished(r->label, r->path, !r->failed);
                   }),
                   record);
}

void App::handle_asset(WebKitURISchemeRequest* request) {
  auto req = GRef<WebKitURISchemeRequest>::ref(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The encoded flag leaves percent escapes in the path as they came. Only the host localhost is
  // served, and of the address just the path reaches the assets: a query has no effect.
  g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed || g_strcmp0(g_uri_get_host(parsed), "localhost") != 0) {
    scheme_reply::error(req, 404, "Not found");
    return;
  }
  auto served = assets_->serve(g_uri_get_path(parsed));
  if (!served) {
    std::fprintf(stderr, "%s\n", served.error().c_str());
    scheme_reply::error(req, 404, served.error());
    return;
  }
  std::vector<std::pair<std::string, std::string>> headers;
  // Only responses that come with a policy get the header.
  if (served->csp) headers.emplace_back("Content-Security-Policy", *served->csp);
  scheme_reply::send(req, 200, served->content_type, std::move(served->body), headers);
}

// A linear search over the windows; null means that the view belongs to none of them, which
// handle_ipc treats as a refusal.
Window* App::window_for_view(WebKitWebView* view) const {
  for (auto& [label, w] : windows_)
    if (w->web_view() == view) return w.get();
  return nullptr;
}

namespace {

// Header names are case-insensitive, so they are stored in lower case and looked up that way:
// Content-Type becomes content-type. If a name occurs twice, the later value wins.
std::map<std::string, std::string> request_headers(WebKitURISchemeRequest* request) {
  std::map<std::string, std::string> out;
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  if (!h) return out;
  SoupMessageHeadersIter it;
  soup_message_headers_iter_init(&it, h);
  const char *name, *value;
  while (soup_message_headers_iter_next(&it, &name, &value)) {
    g_autofree char* lower = g_ascii_strdown(name, -1);
    out[lower] = value;
  }
  return out;
}

// Bodies are read whole; the largest command body is an 8 MiB upload chunk.
constexpr size_t kMaxBody = 64u << 20;

// Reads the stream to its end in blocks of 64 KiB. A request without a body gives empty bytes, not
// an error.
Result<Bytes> read_body(WebKitURISchemeRequest* request) {
  Bytes out;
  // The request hands over its own reference to the body stream.
  g_autoptr(GInputStream) body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) return out;
  uint8_t buf[65536];
  for (;;) {
    g_autoptr(GError) error = nullptr;
    gssize n = g_input_stream_read(body, buf, sizeof buf, nullptr, &error);
    if (n < 0) return fail(std::string("could not read the request: ") + error->message);
    if (n == 0) break;
    // Checked before the block is appended, so the buffer never grows past the limit; a body of
    // exactly 64 MiB still passes.
    if (out.size() + static_cast<size_t>(n) > kMaxBody) return fail("the request is too large");
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

}  // namespace

// The checks run in a fixed order: window, permission, method, then body. A caller without
// permission therefore gets a 403 whatever method it used, and its body is never read.
void App::handle_ipc(WebKitURISchemeRequest* request) {
  auto req = GRef<WebKitURISchemeRequest>::ref(request);
  // The name is the path without its leading slash, unescaped because a page may send the bar
  // encoded: /plugin:app%7Cversion becomes plugin:app|version. An invalid escape gives null and so
  // an empty name.
  g_autofree char* name_c = g_uri_unescape_string(webkit_uri_scheme_request_get_path(request), nullptr);
  std::string name = name_c ? name_c : "";
  if (!name.empty() && name[0] == '/') name.erase(0, 1);
  auto headers = request_headers(request);
  const std::string origin = headers.count("origin") ? headers["origin"] : "";
  Window* window = window_for_view(webkit_uri_scheme_request_get_web_view(request));

  // The caller is the request's own web view and origin, never something the page says.
  const bool local = origin == kPrivateOrigin;
  // Operations are the framework's own and are decided by the permission table; other names are
  // shell commands or channel polls and need the private origin.
  const bool operation = is_operation(name);
  // A refusal may be read by the page that was refused, whatever its origin: it says
  // only what that page asked for, and a page told nothing could not tell a refusal
  // from a shell that is not there.
  auto refuse = [&] {
    scheme_reply::Headers cors;
    if (!origin.empty()) cors.emplace_back("Access-Control-Allow-Origin", origin);
    scheme_reply::send(req, 403, "text/plain; charset=utf-8", "Command " + name + " not allowed by ACL", cors);
  };
  if (!window) return refuse();
  if (operation) {
    // Without a table nothing is granted: an application must say what its pages may do.
    const CallOrigin from = local ? CallOrigin::private_origin() : CallOrigin::remote(window->uri());
    // The web view carries its window's label.
    if (!context_.permissions || !context_.permissions->check(name, window->label(), window->label(), from))
      return refuse();
  } else if (!local) {
    // Shell commands and channel polls: the table grants none of them to other origins.
    return refuse();
  }
  if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0) {
    scheme_reply::error(req, 405, "Command " + name + " must be sent with POST");
    return;
  }
  static const std::string channel_prefix = "__channel/";
  // For __channel/7 the rest, 7, is the channel's id. A poll is answered by the channel and never
  // becomes an invocation.
  if (!operation && name.rfind(channel_prefix, 0) == 0) {
    handle_channel_poll(request, window, name.substr(channel_prefix.size()));
    return;
  }

  // An answer may come from a worker thread, while WebKit's request has to be finished on the UI
  // thread, hence the post. The captured reference keeps the request alive however late the answer
  // is.
  auto sink = [this, req](Answer a) {
    runtime_->post_ui([req, a = std::move(a)]() mutable { scheme_reply::answer(req, std::move(a)); });
  };
  auto inv = std::make_shared<Invocation>(name, window->label(), origin, headers, std::move(sink));

  // The invocation exists before the body is read, so that a failed read can be rejected through
  // the same path as any other error.
  auto body = read_body(request);
  if (!body) {
    inv->reject(body.error());
    return;
  }
  const std::string type = headers.count("content-type") ? headers["content-type"] : "";
  // Compares only the start, so a type with parameters after it still counts. Such a body goes to
  // the handler as bytes, with no JSON parsing and no channels.
  if (type.rfind("application/octet-stream", 0) == 0) {
    inv->set_bytes(std::move(*body));
  } else {
    const std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
    // Refused before any handler sees it: a deep value would overflow the stack of
    // whatever copies or prints it.
    if (!json_depth_within(text)) {
      inv->reject("invalid args for command `" + name + "`: the arguments nest deeper than " +
                  std::to_string(kMaxJsonDepth) + " levels");
      return;
    }
    // An empty body stands for a call without arguments and becomes an empty object. Text that
    // does not parse comes back as a discarded value, which the next check refuses.
    Json args = body->empty() ? Json::object() : parse_outside_json(text);
    // Operations take named arguments only; a command may read another JSON value
    // (the handler says whether it does).
    if (args.is_discarded() || (operation && !args.is_object())) {
      inv->reject("invalid args for command `" + name + "`: the arguments must be a JSON object");
      return;
    }
    std::map<std::string, std::shared_ptr<Channel>> channels;
    static const std::string marker = "__CHANNEL__:";
    if (args.is_object()) {
      for (auto& [key, value] : args.items()) {
        // Only top-level string arguments are examined. A value of __CHANNEL__:7 opens channel 7
        // for this window, and the argument itself keeps its text. An id that channel_for refuses
        // is left out of the map, so a handler may find no channel for it.
        if (value.is_string() && value.get_ref<const std::string&>().rfind(marker, 0) == 0) {
          std::string id = value.get<std::string>().substr(marker.size());
          if (auto ch = channel_for(window, id, true)) channels[id] = ch;
        }
      }
    }
    inv->set_args(std::move(args));
    inv->set_channels(std::move(channels));
  }
  // With no invoke handler installed, a shell command counts as not handled and gets the same "not
  // found" answer as an unknown name.
  const bool handled = operation ? run_operation(*this, operations_, *window, inv) : invoke_ && invoke_(inv);
  if (!handled) inv->reject("Command " + name + " not found");
}

// Finds a channel of the window's current page, making it if asked. Null means an empty id, one
// longer than 128 characters, or an absent channel with create off.
std::shared_ptr<Channel> App::channel_for(Window* window, const std::string& id, bool create) {
  if (id.empty() || id.size() > 128) return nullptr;
  auto& page = channels_[window];
  // The page has changed since these channels were made. They are closed before the lookup,
  // because a new page may use the same ids again and must not receive what was meant for the old
  // one.
  if (page.generation != window->page_generation()) {
    for (auto& [_, ch] : page.channels) ch->close();
    page.channels.clear();
    page.generation = window->page_generation();
  }
  auto it = page.channels.find(id);
  if (it != page.channels.end()) return it->second;
  if (!create) return nullptr;
  auto ch = std::make_shared<Channel>(id, [this](std::function<void()> fn) { runtime_->post_ui(std::move(fn)); });
  page.channels.emplace(id, ch);
  return ch;
}

void App::handle_channel_poll(WebKitURISchemeRequest* request, Window* window, const std::string& id) {
  auto req = GRef<WebKitURISchemeRequest>::ref(request);
  // Creates the channel too, since a poll may arrive before the command that names it; whichever
  // comes first makes it and the other finds it.
  auto ch = channel_for(window, id, true);
  if (!ch) {
    scheme_reply::send(req, 204, "application/octet-stream", {}, {});
    return;
  }
  // The callback holds the request, which stays open until the channel calls back. A null message
  // gives an empty 204, while a real message gives a 200 even when it has no bytes, so the page
  // can tell the two apart.
  ch->poll([req](const std::vector<uint8_t>* message) {
    if (!message) {
      scheme_reply::send(req, 204, "application/octet-stream", {}, {});
      return;
    }
    scheme_reply::send(req, 200, "application/octet-stream", std::string(message->begin(), message->end()), {});
  });
}

// Closes the old page's channels as soon as a new one starts, without waiting for the generation
// check in channel_for. A window that never had channels gets no record here.
void App::page_started(Window* window) {
  auto it = channels_.find(window);
  if (it == channels_.end()) return;
  for (auto& [_, ch] : it->second.channels) ch->close();
  it->second.channels.clear();
  it->second.generation = window->page_generation();
}

// Listeners and channels go first, so nothing more is sent to the page. The destroyed event is
// then reported while the window is still listed, so hooks can look it up by its label; only after
// that is the record removed.
void App::window_destroyed(Window* window) {
  operations_->listeners.forget(*window);
  auto it = channels_.find(window);
  if (it != channels_.end()) {
    for (auto& [_, ch] : it->second.channels) ch->close();
    channels_.erase(it);
  }
  if (!exiting_) window_event(*window, WindowEvent{WindowEvent::Kind::destroyed});
  auto found = windows_.find(window->label());
  // The pointer is compared as well as the label, so that a different window registered under the
  // same label is left alone.
  if (found != windows_.end() && found->second.get() == window) {
    // The GTK objects are already going; the record goes after this signal returns.
    auto owned = std::move(found->second);
    windows_.erase(found);
    // Ownership passes to the idle callback as a bare pointer, and the callback deletes it. The
    // label is free for a new window right away, before the old object is gone.
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer p) -> gboolean {
          delete static_cast<Window*>(p);
          return G_SOURCE_REMOVE;
        },
        owned.release(), nullptr);
  }
}

// The window's own hook runs before the application's. Once the application is exiting, neither is
// called.
void App::window_event(Window& window, const WindowEvent& event) {
  if (exiting_) return;
  if (window.spec().on_event) window.spec().on_event(window, event);
  if (window_event_) window_event_(window, event);
}

Window* App::window(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

// A snapshot of the pointers, which lets callers destroy windows while they walk the list although
// each destruction changes the map. The App still owns the windows.
std::vector<Window*> App::windows() const {
  std::vector<Window*> out;
  for (auto& [_, w] : windows_) out.push_back(w.get());
  return out;
}

// Delivers an event to one page, or drops it silently if the page is not on the private origin or
// does not listen. The slash after the origin belongs to the comparison: without it, a host that
// merely begins with localhost would match.
void App::emit(Window* window, const std::string& event, const std::string& payload_json) {
  // Checked twice: here by address, and in the page by its live origin, since the page
  // may navigate between this call and the script running.
  if (window->uri().rfind(std::string(kPrivateOrigin) + "/", 0) != 0) return;
  if (!operations_->listeners.listening(*window, event)) return;
  // Name and payload travel as arguments of the function and are not pasted into its source, so
  // quotes or line breaks in them cannot change the script. The payload reaches dispatch as JSON
  // text.
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "name", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&b, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
  static const char* body =
      "if (location.protocol === 'vorpin-app:' && location.host === 'localhost' && window.__VORPIN__ &&"
      " typeof window.__VORPIN__.dispatch === 'function') window.__VORPIN__.dispatch(name, payload);";
  webkit_web_view_call_async_javascript_function(window->web_view(), body, -1, g_variant_builder_end(&b),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

void App::emit_to(const std::string& label, const std::string& event, const Json& payload) {
  if (Window* w = window(label)) emit(w, event, payload.dump());
}

void App::emit_all(const std::string& event, const Json& payload) {
  // Serialised once and shared by all windows.
  const std::string text = payload.dump();
  for (Window* w : windows()) emit(w, event, text);
}

void App::run() {
  // Setup is queued as an idle task, so it runs inside the main loop, where it can already create
  // windows and post work.
  g_idle_add(
      [](gpointer self) -> gboolean {
        auto* app = static_cast<App*>(self);
        if (app->setup_) {
          if (auto r = app->setup_(*app); !r) {
            std::fprintf(stderr, "error while running the application: setup failed: %s\n", r.error().c_str());
            // _Exit skips the usual flushing of streams, so the message is flushed by hand first.
            std::fflush(stderr);
            std::_Exit(1);
          }
        }
        return G_SOURCE_REMOVE;
      },
      this);
  gtk_main();
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads may still be inside blocking calls; nothing they hold needs flushing.
  std::_Exit(exit_code_);
}

// The flag is set before the windows are destroyed, so their closing reaches no hook. Quitting the
// loop lets run() continue and end the process with the stored code.
void App::exit(int code) {
  exit_code_ = code;
  exiting_ = true;
  for (Window* w : windows()) w->destroy();
  gtk_main_quit();
}

// Replaces the process with a fresh start of the same executable, using the arguments it was
// started with as the plugins leave them. On success it does not return; on failure it prints the
// reason and the application carries on.
void App::restart() {
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  // The arguments are separated by NUL bytes, and empty ones are kept: "a", NUL, "b", NUL gives a
  // from 0 to 1 and b from 2 to 3, then the start reaches 4 and the loop ends.
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  for (auto& p : plugins_) p->before_restart(args);
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so they are gathered after the plugins have had
  // their turn, and args must not change again before execv.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // execv discards whatever is still buffered in the old process image.
  std::fflush(stdout);
  std::fflush(stderr);
  execv("/proc/self/exe", argv.data());
  std::fprintf(stderr, "restart failed: %s\n", g_strerror(errno));
}

}  // namespace vorpin
