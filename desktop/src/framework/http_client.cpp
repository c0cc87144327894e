#include "framework/http_client.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <utility>

#include "framework/core/url.h"
#include "framework/glib_ptr.h"
#include "framework/gobject.h"

namespace vorpin {

namespace {

using std::chrono::milliseconds;

constexpr gsize kReadChunk = 64 * 1024;

std::string duration_text(milliseconds d) {
  if (d.count() % 1000 != 0) return std::to_string(d.count()) + " ms";
  auto s = d.count() / 1000;
  return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

guint clamp_ms(milliseconds d) {
  return static_cast<guint>(std::clamp<int64_t>(d.count(), 1, G_MAXUINT));
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

bool is_header_value(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// One call's state, shared with the callbacks that run inside its own context.
struct Call {
  GMainContext* context = nullptr;
  GRef<GCancellable> cancellable = GRef<GCancellable>::adopt(g_cancellable_new());
  SourcePtr connect_timer;
  SourcePtr total_timer;
  bool connect_expired = false;
  bool total_expired = false;
  bool pending = false;
  ErrorPtr error;
  GRef<GInputStream> stream;
  BytesPtr chunk;

  void wait() {
    while (pending) g_main_context_iteration(context, TRUE);
  }
};

// A limit that passes cancels the call and says which limit it was.
template <bool Call::*Flag>
SourcePtr start_timer(Call& call, milliseconds after) {
  SourcePtr source(g_timeout_source_new(clamp_ms(after)));
  g_source_set_callback(
      source.get(),
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Call*>(data);
        c->*Flag = true;
        g_cancellable_cancel(c->cancellable.get());
        return G_SOURCE_REMOVE;
      },
      &call, nullptr);
  g_source_attach(source.get(), call.context);
  return source;
}

void on_network_event(SoupMessage*, GSocketClientEvent event, GIOStream*, gpointer data) {
  // Connected, and TLS negotiated where there is TLS: the connect limit is met.
  if (event == G_SOCKET_CLIENT_COMPLETE) static_cast<Call*>(data)->connect_timer.reset();
}

std::map<std::string, std::string> response_headers(SoupMessage* message) {
  std::map<std::string, std::string> out;
  soup_message_headers_foreach(
      soup_message_get_response_headers(message),
      [](const char* name, const char* value, gpointer data) {
        auto& headers = *static_cast<std::map<std::string, std::string>*>(data);
        std::string key(name);
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        auto [it, fresh] = headers.emplace(key, value);
        if (!fresh) it->second += std::string(", ") + value;
      },
      &out);
  return out;
}

struct Target {
  std::string url;
  std::string host;
};

Result<Target> check_url(const std::string& url) {
  auto parsed = parse_url(url);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || !parsed->host || parsed->host->empty())
    return fail("Not a web address that can be requested.");
  return Target{parsed->href(), *parsed->host};
}

}  // namespace

HttpClient::HttpClient(std::string user_agent) : user_agent_(std::move(user_agent)) {}

namespace {

std::string failure_text(const Call& call, const GError* error, const std::string& host, const HttpOptions& options,
                         const CancelToken* cancel) {
  if (call.total_expired) return "The request to " + host + " took longer than " + duration_text(options.total_timeout) + ".";
  if (call.connect_expired)
    return "Could not connect to " + host + " within " + duration_text(options.connect_timeout) + ".";
  if (cancel && cancel->cancelled()) return "The request to " + host + " was cancelled.";
  if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
    return host + " stopped answering for " + duration_text(options.stall_timeout) + ".";
  return "Could not reach " + host + ": " + (error ? error->message : "unknown error") + ".";
}

Result<HttpResponse> perform(Call& call, SoupSession* session, SoupMessage* message, const std::string& host,
                             const HttpOptions& options, const CancelToken* cancel) {
  soup_session_send_async(
      session, message, G_PRIORITY_DEFAULT, call.cancellable.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* c = static_cast<Call*>(data);
        GError* error = nullptr;
        c->stream = GRef<GInputStream>::adopt(soup_session_send_finish(SOUP_SESSION(source), result, &error));
        c->error.reset(error);
        c->pending = false;
      },
      &call);
  call.pending = true;
  call.wait();
  call.connect_timer.reset();
  if (!call.stream) return fail(failure_text(call, call.error.get(), host, options, cancel));

  HttpResponse response;
  response.status = soup_message_get_status(message);
  response.headers = response_headers(message);
  std::optional<uint64_t> total;
  auto* headers = soup_message_get_response_headers(message);
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
    total = static_cast<uint64_t>(soup_message_headers_get_content_length(headers));
  auto too_large = [&] {
    return fail("The answer from " + host + " is larger than " + std::to_string(options.max_body_bytes) + " bytes.");
  };
  if (total && *total > options.max_body_bytes) return too_large();
  if (total) response.body.reserve(static_cast<size_t>(*total));

  for (;;) {
    g_input_stream_read_bytes_async(
        call.stream.get(), kReadChunk, G_PRIORITY_DEFAULT, call.cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* c = static_cast<Call*>(data);
          GError* error = nullptr;
          c->chunk.reset(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error));
          c->error.reset(error);
          c->pending = false;
        },
        &call);
    call.pending = true;
    call.wait();
    if (!call.chunk) return fail(failure_text(call, call.error.get(), host, options, cancel));
    gsize size = 0;
    auto* data = static_cast<const uint8_t*>(g_bytes_get_data(call.chunk.get(), &size));
    if (size == 0) break;
    if (response.body.size() + size > options.max_body_bytes) return too_large();
    response.body.insert(response.body.end(), data, data + size);
    call.chunk.reset();
    if (options.on_progress) options.on_progress(response.body.size(), total);
  }
  return response;
}

}  // namespace

Result<HttpResponse> HttpClient::request(const std::string& method, const std::string& url,
                                         const std::map<std::string, std::string>& headers,
                                         std::span<const uint8_t> body, const HttpOptions& options,
                                         const CancelToken* cancel) const {
  auto target = check_url(url);
  if (!target) return fail(target.error());
  if (!is_token(method)) return fail("Not an HTTP method: " + method);
  for (auto& [name, value] : headers) {
    if (!is_token(name) || !is_header_value(value)) return fail("Not a valid HTTP header: " + name);
  }
  if (cancel && cancel->cancelled()) return fail("The request to " + target->host + " was cancelled.");

  // The session and everything it starts belong to this context, on this thread.
  ThreadContext context;

  Call call;
  call.context = context.get();
  Subscription on_cancel;
  if (cancel) {
    // The cancel is carried into the call's own context rather than made on the
    // cancelling thread: GIO's cancellable sources race with a cancel from another
    // thread while they are being disposed, and lose the source.
    std::shared_ptr<GMainContext> owner(g_main_context_ref(context.get()), g_main_context_unref);
    auto cancellable = call.cancellable;
    on_cancel = cancel->on_cancel([owner, cancellable] {
      g_main_context_invoke_full(
          owner.get(), G_PRIORITY_DEFAULT,
          [](gpointer data) -> gboolean {
            g_cancellable_cancel(G_CANCELLABLE(data));
            return G_SOURCE_REMOVE;
          },
          g_object_ref(cancellable.get()), g_object_unref);
    });
  }

  Result<HttpResponse> result = fail("The request was not made.");
  // Shared with the session's weak reference, which may fire after this call returns.
  auto session_gone = std::make_shared<std::atomic<bool>>(false);
  {
    auto stall = static_cast<guint>(std::max<int64_t>(1, (options.stall_timeout.count() + 999) / 1000));
    auto session = GRef<SoupSession>::adopt(soup_session_new_with_options(
        "user-agent", user_agent_.c_str(), "timeout", stall, nullptr));
    auto message = GRef<SoupMessage>::adopt(soup_message_new(method.c_str(), target->url.c_str()));
    if (!message) return fail("Not a web address that can be requested.");
    soup_message_set_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    auto* request_headers = soup_message_get_request_headers(message.get());
    for (auto& [name, value] : headers) soup_message_headers_append(request_headers, name.c_str(), value.c_str());
    if (!body.empty() || method == "PUT" || method == "POST") {
      BytesPtr bytes(g_bytes_new(body.data(), body.size()));
      soup_message_set_request_body_from_bytes(message.get(), nullptr, bytes.get());
    }
    g_signal_connect(message.get(), "network-event", G_CALLBACK(on_network_event), &call);

    call.connect_timer = start_timer<&Call::connect_expired>(call, options.connect_timeout);
    call.total_timer = start_timer<&Call::total_expired>(call, options.total_timeout);
    result = perform(call, session.get(), message.get(), target->host, options, cancel);

    g_signal_handlers_disconnect_by_data(message.get(), &call);
    call.stream = {};
    soup_session_abort(session.get());
    g_object_weak_ref(
        G_OBJECT(session.get()),
        [](gpointer data, GObject*) {
          auto* gone = static_cast<std::shared_ptr<std::atomic<bool>>*>(data);
          **gone = true;
          delete gone;
        },
        new std::shared_ptr<std::atomic<bool>>(session_gone));
  }
  // A cancelled call may still have work in flight (a name lookup, a closing
  // connection) that ends inside this context: run it until the session is gone, so
  // nothing is left attached to a context nobody iterates.
  const gint64 deadline = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
  while (!*session_gone && g_get_monotonic_time() < deadline) {
    if (!g_main_context_iteration(context.get(), FALSE)) g_usleep(1000);
  }
  context.drain();
  return result;
}

}  // namespace vorpin
