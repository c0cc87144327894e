/*
 * Sends HTTP requests through libsoup as callback-driven exchanges, each under a connect limit and
 * a total limit. Both entry points check the request, then call prepare() and launch(); on_head()
 * takes the status and headers, and read_next() and on_read() alternate until the body ends.
 * Success and failure alike go through finish(), which deletes the exchange and hands over the
 * outcome. HttpClient iterates a private context on the calling thread until that outcome is
 * there, while HttpSession posts its work to a loop thread that keeps one session.
 */
#include "framework/http_client.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "framework/core/url.h"
#include "framework/glib_ptr.h"
#include "framework/gobject.h"
#include "framework/oneshot.h"

namespace vorpin {

namespace {

using std::chrono::milliseconds;

constexpr gsize kReadChunk = 64 * 1024;

std::string duration_text(milliseconds d) {
  if (d.count() % 1000 != 0) return std::to_string(d.count()) + " ms";
  auto s = d.count() / 1000;
  return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

// GLib takes a guint, so longer limits are capped; zero and negative ones become 1 ms rather than
// meaning no limit.
guint clamp_ms(milliseconds d) {
  return static_cast<guint>(std::clamp<int64_t>(d.count(), 1, G_MAXUINT));
}

// The unsigned char parameter matters: std::isalnum is undefined for the negative values a plain
// char may hold.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// CR or LF would end the header line early, and a NUL would cut the value short where prepare()
// passes it as a C string. The explicit length 3 keeps the NUL in the search set.
bool is_header_value(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

struct Target {
  std::string url;
  std::string host;
  std::string rest;  // path and query: what an error text must never repeat
};

// Also refuses other schemes and an absent or empty host. Path /a with query b=1 gives the rest
// /a?b=1.
Result<Target> check_url(const std::string& url) {
  auto parsed = parse_url(url);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || !parsed->host || parsed->host->empty())
    return fail("Not a web address that can be requested.");
  return Target{parsed->href(), *parsed->host, parsed->path + (parsed->query ? "?" + *parsed->query : "")};
}

Result<void> check_request(const std::string& method, const std::map<std::string, std::string>& headers) {
  if (!is_token(method)) return fail("Not an HTTP method: " + method);
  for (auto& [name, value] : headers) {
    if (!is_token(name) || !is_header_value(value)) return fail("Not a valid HTTP header: " + name);
  }
  return {};
}

// An empty part would match at the same position for ever, hence the early return.
void erase_all(std::string& text, const std::string& part) {
  if (part.empty()) return;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

std::map<std::string, std::string> response_headers(SoupMessage* message) {
  std::map<std::string, std::string> out;
  soup_message_headers_foreach(
      soup_message_get_response_headers(message),
      [](const char* name, const char* value, gpointer data) {
        auto& headers = *static_cast<std::map<std::string, std::string>*>(data);
        std::string key(name);
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        // emplace() leaves an existing entry alone, so X-A: 1 followed by x-a: 2 ends as x-a with
        // the value 1, 2.
        auto [it, fresh] = headers.emplace(key, value);
        if (!fresh) it->second += std::string(", ") + value;
      },
      &out);
  return out;
}

// Passes the bytes to GLib without copying them: the heap-held vector lives until the last
// reference to the GBytes goes.
GBytes* owned_bytes(std::vector<uint8_t> body) {
  auto* owned = new std::vector<uint8_t>(std::move(body));
  return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                    [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); }, owned);
}

// One exchange, driven by callbacks in the context of the session that sends it.
// It deletes itself once it has answered.
struct Exchange {
  GMainContext* context = nullptr;
  GRef<SoupSession> session;
  GRef<SoupMessage> message;
  // One cancellable serves the send and every read, so cancelling it stops the exchange at
  // whichever step it has reached.
  GRef<GCancellable> cancellable = GRef<GCancellable>::adopt(g_cancellable_new());
  SourcePtr connect_timer;
  SourcePtr total_timer;
  // Set by the timers before they cancel, so that failure_text() can tell a passed limit from
  // another cancel.
  bool connect_expired = false;
  bool total_expired = false;
  // Borrowed, and null for HttpSession; the token has to outlive the exchange.
  const CancelToken* cancel = nullptr;
  HttpOptions options;
  Target target;
  HttpOutcome outcome;
  GRef<GInputStream> stream;
  std::optional<uint64_t> length;
  uint64_t received = 0;
  std::function<void(Exchange&)> on_finish;  // before the exchange goes
  std::function<void(HttpOutcome)> done;

  // A passed limit and a caller's cancel both reach GIO as a cancelled operation, so the flags and
  // the token are asked before the error. The total limit wins when both flags are set.
  std::string failure_text(const GError* error) const {
    const auto& host = target.host;
    if (total_expired) return "The request to " + host + " took longer than " + duration_text(options.total_timeout) + ".";
    if (connect_expired) return "Could not connect to " + host + " within " + duration_text(options.connect_timeout) + ".";
    if (cancel && cancel->cancelled()) return "The request to " + host + " was cancelled.";
    if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
      return host + " stopped answering for " + duration_text(options.stall_timeout) + ".";
    std::string detail = error ? error->message : "unknown error";
    // The full address has to go first: with its path and query already cut out it would no longer
    // be found, and the remainder would stay in the text.
    erase_all(detail, target.url);
    erase_all(detail, target.rest);
    return "Could not reach " + host + ": " + detail + ".";
  }
};

// The single end of every exchange; x is gone when it returns. Timers and signal handlers go first
// because they hold x as a bare pointer. on_finish still sees a live exchange, while done runs
// after the delete on values moved out beforehand. A failed outcome keeps whatever part of the
// response arrived.
void finish(Exchange* x, std::optional<HttpFailure> failure) {
  x->connect_timer.reset();
  x->total_timer.reset();
  g_signal_handlers_disconnect_by_data(x->message.get(), x);
  x->stream = {};
  x->outcome.failure = std::move(failure);
  if (x->on_finish) x->on_finish(*x);
  auto done = std::move(x->done);
  auto outcome = std::move(x->outcome);
  delete x;
  if (done) done(std::move(outcome));
}

void fail_at(Exchange* x, HttpStage stage, const GError* error) { finish(x, HttpFailure{stage, x->failure_text(error)}); }

// A limit that passes cancels the exchange and says which limit it was.
template <bool Exchange::*Flag>
SourcePtr start_timer(Exchange* x, milliseconds after) {
  SourcePtr source(g_timeout_source_new(clamp_ms(after)));
  g_source_set_callback(
      source.get(),
      [](gpointer data) -> gboolean {
        auto* e = static_cast<Exchange*>(data);
        // The timer does not finish the exchange itself. Cancelling makes the pending send or read
        // complete with an error, and that callback reads the flag, so the flag is set first.
        e->*Flag = true;
        g_cancellable_cancel(e->cancellable.get());
        return G_SOURCE_REMOVE;
      },
      x, nullptr);
  // The caller must keep the returned pointer, since dropping it destroys the source.
  g_source_attach(source.get(), x->context);
  return source;
}

void read_next(Exchange* x);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* x = static_cast<Exchange*>(data);
  GError* raw = nullptr;
  BytesPtr chunk(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &raw));
  ErrorPtr error(raw);
  if (!chunk) return fail_at(x, HttpStage::body, error.get());
  gsize size = 0;
  auto* bytes = static_cast<const uint8_t*>(g_bytes_get_data(chunk.get(), &size));
  // An empty chunk marks the end of the body, the one way an exchange succeeds.
  if (size == 0) return finish(x, std::nullopt);
  x->received += size;
  if (x->options.keep_body) {
    // Checked before the insert, so a kept body stays within the cap: with a cap of 100 and 60
    // bytes held, a chunk of 50 makes received 110 and fails while the body stays at 60.
    if (x->received > x->options.max_body_bytes) {
      return finish(x, HttpFailure{HttpStage::body, "The answer from " + x->target.host + " is larger than " +
                                                        std::to_string(x->options.max_body_bytes) + " bytes."});
    }
    x->outcome.response.body.insert(x->outcome.response.body.end(), bytes, bytes + size);
  }
  if (x->options.on_progress) x->options.on_progress(x->received, x->length);
  read_next(x);
}

void read_next(Exchange* x) {
  g_input_stream_read_bytes_async(x->stream.get(), kReadChunk, G_PRIORITY_DEFAULT, x->cancellable.get(), on_read, x);
}

void on_head(GObject* source, GAsyncResult* result, gpointer data) {
  auto* x = static_cast<Exchange*>(data);
  GError* raw = nullptr;
  x->stream = GRef<GInputStream>::adopt(soup_session_send_finish(SOUP_SESSION(source), result, &raw));
  ErrorPtr error(raw);
  // Keeps a late connect limit from cancelling the body read.
  x->connect_timer.reset();
  if (!x->stream) return fail_at(x, HttpStage::head, error.get());

  auto& response = x->outcome.response;
  response.status = soup_message_get_status(x->message.get());
  response.headers = response_headers(x->message.get());
  auto* headers = soup_message_get_response_headers(x->message.get());
  // A chunked answer, or one that ends with the connection, leaves length empty, so on_progress
  // gets no total.
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
    x->length = static_cast<uint64_t>(soup_message_headers_get_content_length(headers));
  // A declared length over the cap fails before any body is read, with status and headers kept in
  // the outcome. The check also bounds the reserve below.
  if (x->options.keep_body && x->length) {
    if (*x->length > x->options.max_body_bytes) {
      return finish(x, HttpFailure{HttpStage::body, "The answer from " + x->target.host + " is larger than " +
                                                        std::to_string(x->options.max_body_bytes) + " bytes."});
    }
    response.body.reserve(static_cast<size_t>(*x->length));
  }
  read_next(x);
}

// The connection (and TLS, where there is TLS) is up: the connect limit is met. A
// reused connection raises no network event, but its request head is written.
void on_network_event(SoupMessage*, GSocketClientEvent event, GIOStream*, gpointer data) {
  // Earlier events, such as a finished name lookup, must leave the timer running.
  if (event == G_SOCKET_CLIENT_COMPLETE) static_cast<Exchange*>(data)->connect_timer.reset();
}
void on_wrote_headers(SoupMessage*, gpointer data) { static_cast<Exchange*>(data)->connect_timer.reset(); }

// Makes one exchange in the current thread's default context, which `session`
// belongs to; null when it could not be made (it has answered then).
Exchange* prepare(SoupSession* session, const Target& target, HttpRequest request, HttpOptions options,
                  const CancelToken* cancel, std::function<void(Exchange&)> on_finish,
                  std::function<void(HttpOutcome)> done) {
  auto* x = new Exchange;
  // Null means that the thread has no default of its own pushed and uses the global one.
  x->context = g_main_context_get_thread_default();
  if (!x->context) x->context = g_main_context_default();
  x->session = GRef<SoupSession>::ref(session);
  x->target = target;
  x->options = std::move(options);
  x->cancel = cancel;
  x->on_finish = std::move(on_finish);
  x->done = std::move(done);
  x->message = GRef<SoupMessage>::adopt(soup_message_new(request.method.c_str(), target.url.c_str()));
  if (!x->message) {
    // finish() disconnects signals from the message and so needs one; this one is never sent.
    x->message = GRef<SoupMessage>::adopt(soup_message_new("GET", "http://invalid/"));
    finish(x, HttpFailure{HttpStage::head, "Not a web address that can be requested."});
    return nullptr;
  }
  soup_message_set_flags(x->message.get(), SOUP_MESSAGE_NO_REDIRECT);
  auto* request_headers = soup_message_get_request_headers(x->message.get());
  for (auto& [name, value] : request.headers) soup_message_headers_append(request_headers, name.c_str(), value.c_str());
  // PUT and POST get a body even when it is empty, so that they carry a length of 0.
  if (!request.body.empty() || request.method == "PUT" || request.method == "POST") {
    BytesPtr bytes(owned_bytes(std::move(request.body)));
    soup_message_set_request_body_from_bytes(x->message.get(), nullptr, bytes.get());
  }
  return x;
}

// Both clocks start together, so with the defaults the 15 s for connecting are part of the 60 s
// total. Handlers and timers are in place before the send can raise an event.
void launch(Exchange* x) {
  g_signal_connect(x->message.get(), "network-event", G_CALLBACK(on_network_event), x);
  g_signal_connect(x->message.get(), "wrote-headers", G_CALLBACK(on_wrote_headers), x);
  x->connect_timer = start_timer<&Exchange::connect_expired>(x, x->options.connect_timeout);
  x->total_timer = start_timer<&Exchange::total_expired>(x, x->options.total_timeout);
  soup_session_send_async(x->session.get(), x->message.get(), G_PRIORITY_DEFAULT, x->cancellable.get(), on_head, x);
}

}  // namespace

// ---- HttpClient ----

HttpClient::HttpClient(std::string user_agent) : user_agent_(std::move(user_agent)) {}

// Blocks by iterating its own context until the exchange has answered, then lets the session wind
// down. A bad request or an already cancelled token is answered before a session is made.
Result<HttpResponse> HttpClient::request(const std::string& method, const std::string& url,
                                         const std::map<std::string, std::string>& headers,
                                         std::span<const uint8_t> body, const HttpOptions& options,
                                         const CancelToken* cancel) const {
  auto target = check_url(url);
  if (!target) return fail(target.error());
  if (auto r = check_request(method, headers); !r) return fail(r.error());
  if (cancel && cancel->cancelled()) return fail("The request to " + target->host + " was cancelled.");

  // The session and everything it starts belong to this context, on this thread.
  ThreadContext context;

  // Written by the done callback on this same thread, so it needs no lock.
  std::optional<HttpOutcome> outcome;
  Subscription on_cancel;
  // Shared with the session's weak reference, which may fire after this call returns.
  auto session_gone = std::make_shared<std::atomic<bool>>(false);
  {
    // libsoup counts this time-out in whole seconds and takes 0 as none, so it is rounded up: 1500
    // ms gives 2, and 0 gives 1.
    auto stall = static_cast<guint>(std::max<int64_t>(1, (options.stall_timeout.count() + 999) / 1000));
    auto session = GRef<SoupSession>::adopt(soup_session_new_with_options(
        "user-agent", user_agent_.c_str(), "timeout", stall, nullptr));
    HttpRequest req{method, target->url, headers, std::vector<uint8_t>(body.begin(), body.end())};
    Exchange* x = prepare(session.get(), *target, std::move(req), options, cancel, nullptr,
                          [&outcome](HttpOutcome o) { outcome = std::move(o); });
    // When prepare() returns null it has already called done, so outcome is set and the loop below
    // does not run.
    if (x) {
      if (cancel) {
        // The cancel is carried into the exchange's own context rather than made on the
        // cancelling thread: GIO's cancellable sources race with a cancel from another
        // thread while they are being disposed, and lose the source.
        std::shared_ptr<GMainContext> owner(g_main_context_ref(context.get()), g_main_context_unref);
        // The subscription needs its own reference, because the exchange may be deleted before the
        // token fires.
        auto cancellable = x->cancellable;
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
      launch(x);
    }
    while (!outcome) g_main_context_iteration(context.get(), TRUE);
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
  // Iterates without blocking and sleeps 1 ms when nothing was ready, so the two-second deadline
  // is checked even if no event comes.
  while (!*session_gone && g_get_monotonic_time() < deadline) {
    if (!g_main_context_iteration(context.get(), FALSE)) g_usleep(1000);
  }
  context.drain();
  // The stage and any partial response are dropped here; callers get the message alone.
  if (!outcome->ok()) return fail(outcome->failure->message);
  return std::move(outcome->response);
}

// ---- HttpSession ----

struct HttpSession::Loop {
  ContextPtr context{g_main_context_new()};
  // Made by start() and released by the destructor after the join, when no thread runs it any
  // more.
  GMainLoop* main_loop = nullptr;
  GRef<SoupSession> session;
  std::set<Exchange*> live;  // touched on the loop's thread only
  bool stopping = false;
  std::thread thread;

  // Runs fn on the loop's thread.
  void post(std::function<void()> fn) {
    // On the loop's own thread, as when a Done sends again, GLib runs fn at once; from other
    // threads it is queued and wakes the loop. The destroy notify deletes the heap copy.
    g_main_context_invoke_full(
        context.get(), G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
  // Quitting with exchanges still live would leave them unanswered. Checked by the stop job and
  // after each answer, since either may come last.
  void quit_when_idle() {
    if (stopping && live.empty()) g_main_loop_quit(main_loop);
  }
};

Result<std::unique_ptr<HttpSession>> HttpSession::start(HttpSessionOptions options) {
  if (!g_tls_backend_supports_tls(g_tls_backend_get_default())) return fail("No TLS backend is available.");
  auto loop = std::make_shared<Loop>();
  loop->main_loop = g_main_loop_new(loop->context.get(), FALSE);
  auto [made_tx, made_rx] = oneshot<bool>();
  loop->thread = std::thread([loop, options = std::move(options), tx = std::move(made_tx)]() mutable {
    // The session binds to this context when it is made, and prepare() looks the context up again
    // for its timers.
    g_main_context_push_thread_default(loop->context.get());
    // Our own timers decide how long a call may take, so libsoup's per-read limit is off.
    loop->session = GRef<SoupSession>::adopt(soup_session_new_with_options("timeout", 0u, "idle-timeout", 60u, nullptr));
    if (!options.user_agent.empty()) soup_session_set_user_agent(loop->session.get(), options.user_agent.c_str());
    if (!options.decode_content) soup_session_remove_feature_by_type(loop->session.get(), SOUP_TYPE_CONTENT_DECODER);
    std::move(tx).send(true);
    g_main_loop_run(loop->main_loop);
    // No exchange is live once the loop has quit. The session is dropped while its context is
    // still the default, and the iterations after that run the callbacks left over.
    soup_session_abort(loop->session.get());
    loop->session = {};
    while (g_main_context_iteration(loop->context.get(), FALSE)) {
    }
    g_main_context_pop_thread_default(loop->context.get());
  });
  made_rx.wait(forever);
  return std::unique_ptr<HttpSession>(new HttpSession(std::move(loop)));
}

// Joins the session's thread, so it must run on another one, and it blocks until the calls in
// flight have answered.
HttpSession::~HttpSession() {
  auto loop = loop_;
  loop->post([loop] {
    loop->stopping = true;
    // Each cancelled exchange finishes from its own callback, and the last one ends the loop. With
    // none in flight the next line does.
    for (Exchange* x : loop->live) g_cancellable_cancel(x->cancellable.get());
    loop->quit_when_idle();
  });
  if (loop->thread.joinable()) loop->thread.join();
  g_main_loop_unref(loop->main_loop);
}

// A request that fails these checks is answered on the calling thread, before send() returns.
void HttpSession::send(HttpRequest request, HttpOptions options, Done done) {
  auto target = check_url(request.url);
  if (!target) return done(HttpOutcome{{}, HttpFailure{HttpStage::head, target.error()}});
  if (auto r = check_request(request.method, request.headers); !r)
    return done(HttpOutcome{{}, HttpFailure{HttpStage::head, r.error()}});
  auto loop = loop_;
  // The request is moved into the loop once; the body is never copied on the way.
  auto job = std::make_shared<HttpRequest>(std::move(request));
  loop->post([loop, job, target = std::move(*target), options = std::move(options), done = std::move(done)]() mutable {
    // Reached when a Done sends again during shutdown; a new exchange would hold up the join.
    if (loop->stopping) return done(HttpOutcome{{}, HttpFailure{HttpStage::head, "The request was not made."}});
    Exchange* x = prepare(loop->session.get(), target, std::move(*job), std::move(options), nullptr,
                          [loop](Exchange& gone) { loop->live.erase(&gone); },
                          [loop, done = std::move(done)](HttpOutcome o) {
                            // finish() has already taken the exchange out of live, so the last
                            // answer is delivered first and then lets the loop end.
                            done(std::move(o));
                            loop->quit_when_idle();
                          });
    if (!x) return;
    // Registered before the start, so that the destructor's cancel can reach it.
    loop->live.insert(x);
    launch(x);
  });
}

}  // namespace vorpin
