#include "framework/loopback_server.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "framework/core/form.h"
#include "framework/core/text.h"
#include "framework/glib_ptr.h"

namespace vorpin {

namespace {

constexpr std::string_view kFormType = "application/x-www-form-urlencoded";

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

void refuse(SoupServerMessage* msg, unsigned status) {
  const char* reason = soup_status_get_phrase(status);
  std::string text = reason ? reason : "Refused";
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, "text/plain; charset=utf-8", SOUP_MEMORY_COPY, text.data(), text.size());
}

// Once stopped, connections that are open get this long to bring a request that is
// already on its way; a browser keeps its connection open after the answer.
constexpr gint64 kLingerUs = 500'000;
constexpr guint kDrainCheckMs = 20;

struct Server;

// One request's body as it arrives, and the server's own answer if it has one. The
// body of a refused request is still read, so that the answer is not lost to a reset.
struct Incoming {
  explicit Incoming(Server& s);
  void done();  // answered or aborted: no longer under way
  Server& server;  // told only from libsoup's signals, while the server is alive
  std::size_t limit = 0;
  unsigned refusal = 0;
  std::string body;
  bool counted = true;
};

// Everything below lives on the server's own thread.
struct Server {
  explicit Server(LoopbackListener l) : listener(std::move(l)) {}
  ~Server() {
    draining.reset();
    soup = GRef<SoupServer>();  // closes the connections still open
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  FormRoute route;
  LoopbackListener listener;
  CancelToken token;
  GRef<SoupServer> soup;
  SourcePtr draining;  // after the stop: ends the task once nothing is under way
  std::vector<GRef<GSocket>> connections;  // every one accepted, until seen closed
  int under_way = 0;  // requests read past their headers and not yet answered
  bool stopping = false;
  gint64 stopped_at = 0;
};

Incoming::Incoming(Server& s) : server(s) { ++server.under_way; }

void Incoming::done() {
  if (!counted) return;
  counted = false;
  --server.under_way;
}

// Checks that need only the request line and headers; 0 when the request may go on.
unsigned refusal_before_body(const FormRoute& route, SoupServerMessage* msg) {
  const char* path = g_uri_get_path(soup_server_message_get_uri(msg));
  if (!path || route.path != path) return SOUP_STATUS_NOT_FOUND;
  if (std::string_view(soup_server_message_get_method(msg)) != "POST") return SOUP_STATUS_METHOD_NOT_ALLOWED;
  auto* headers = soup_server_message_get_request_headers(msg);
  const char* type = soup_message_headers_get_content_type(headers, nullptr);
  if (!type || !same_name(type, kFormType)) return SOUP_STATUS_UNSUPPORTED_MEDIA_TYPE;
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
      static_cast<uint64_t>(soup_message_headers_get_content_length(headers)) > route.max_body)
    return SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE;
  return 0;
}

void on_chunk(SoupServerMessage*, GBytes* chunk, gpointer data) {
  auto* in = static_cast<Incoming*>(data);
  if (in->refusal) return;
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
  if (in->body.size() + size > in->limit) {
    in->refusal = SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE;
    std::string().swap(in->body);
    return;
  }
  in->body.append(bytes, size);
}

void early(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
  auto* server = static_cast<Server*>(data);
  const auto& route = server->route;
  auto* in = new Incoming(*server);
  in->limit = route.max_body;
  in->refusal = refusal_before_body(route, msg);
  g_object_set_data_full(G_OBJECT(msg), "vorpin-incoming", in, [](gpointer p) { delete static_cast<Incoming*>(p); });
  // Collected here rather than by libsoup, so a chunked body cannot grow past the limit in memory.
  soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
  g_signal_connect(msg, "got-chunk", G_CALLBACK(on_chunk), in);
}

std::optional<FormRequest> read_form(const FormRoute& route, SoupServerMessage* msg, const std::string& body) {
  FormRequest request;
  soup_message_headers_foreach(
      soup_server_message_get_request_headers(msg),
      [](const char* name, const char* value, gpointer out) {
        static_cast<FormRequest*>(out)->headers.emplace_back(name, value);
      },
      &request);
  std::map<std::string, int> seen;
  for (auto& [name, value] : form_decode(body)) {
    if (std::find(route.fields.begin(), route.fields.end(), name) == route.fields.end()) continue;
    if (++seen[name] > 1) return std::nullopt;
    request.fields[name] = lossy_utf8(value);
  }
  if (request.fields.size() != route.fields.size()) return std::nullopt;
  return request;
}

void handle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
  auto* server = static_cast<Server*>(data);
  const auto& route = server->route;
  // A stopped server answers what is under way and lets no connection go on after it.
  if (server->stopping) soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
  auto* in = static_cast<Incoming*>(g_object_get_data(G_OBJECT(msg), "vorpin-incoming"));
  if (!in) return refuse(msg, SOUP_STATUS_INTERNAL_SERVER_ERROR);
  if (in->refusal) return refuse(msg, in->refusal);
  auto request = read_form(route, msg, in->body);
  if (!request) return refuse(msg, SOUP_STATUS_UNPROCESSABLE_ENTITY);

  FormAnswer answer = route.handler(*request);
  soup_server_message_set_status(msg, answer.status, nullptr);
  auto* out = soup_server_message_get_response_headers(msg);
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(out, name.c_str(), value.c_str());
  if (answer.content_type.empty()) {
    soup_message_headers_set_content_length(out, 0);
  } else {
    soup_server_message_set_response(msg, answer.content_type.c_str(), SOUP_MEMORY_COPY, answer.body.data(),
                                     answer.body.size());
  }
}

void request_done(SoupServer*, SoupServerMessage* msg, gpointer) {
  if (auto* in = static_cast<Incoming*>(g_object_get_data(G_OBJECT(msg), "vorpin-incoming"))) in->done();
}

// libsoup starts a message as soon as a connection is accepted.
void request_started(SoupServer*, SoupServerMessage* msg, gpointer data) {
  auto& open = static_cast<Server*>(data)->connections;
  GSocket* socket = soup_server_message_get_socket(msg);
  if (!socket) return;
  for (const auto& s : open)
    if (s.get() == socket) return;
  open.push_back(GRef<GSocket>::ref(socket));
}

// A request is arriving on the connection: bytes wait to be read. A connection its
// client closed, or libsoup did, is gone.
enum class Peer { gone, idle, sending };
Peer peer_of(GSocket* socket) {
  if (g_socket_is_closed(socket)) return Peer::gone;
  const GIOCondition ready = g_socket_condition_check(socket, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
  if (ready & (G_IO_HUP | G_IO_ERR)) return Peer::gone;
  if (!(ready & G_IO_IN)) return Peer::idle;
  return g_socket_get_available_bytes(socket) > 0 ? Peer::sending : Peer::gone;
}

// Nothing is read or answered any more, and no open connection has a request arriving
// (or the linger is over).
bool drained(Server& server) {
  auto& open = server.connections;
  bool arriving = false;
  open.erase(std::remove_if(open.begin(), open.end(),
                            [&](const GRef<GSocket>& s) {
                              const Peer peer = peer_of(s.get());
                              arriving = arriving || peer == Peer::sending;
                              return peer == Peer::gone;
                            }),
             open.end());
  if (server.under_way > 0 || arriving) return false;
  return open.empty() || g_get_monotonic_time() - server.stopped_at >= kLingerUs;
}

// No new connections (the port refuses them); what is under way is answered, then the task ends.
void begin_stop(Server& server) {
  if (server.stopping) return;
  server.stopping = true;
  server.stopped_at = g_get_monotonic_time();
  // libsoup's listener sees its socket closed and stops accepting; the connections it
  // gave go on.
  if (server.listener.socket()) g_socket_close(server.listener.socket(), nullptr);
  if (drained(server)) {
    server.token.cancel();
    return;
  }
  server.draining.reset(g_timeout_source_new(kDrainCheckMs));
  g_source_set_callback(
      server.draining.get(),
      [](gpointer data) -> gboolean {
        auto* s = static_cast<Server*>(data);
        if (drained(*s)) s->token.cancel();
        return G_SOURCE_CONTINUE;
      },
      &server, nullptr);
  g_source_attach(server.draining.get(), g_main_context_get_thread_default());
}

}  // namespace

Result<LoopbackListener> LoopbackListener::open() {
  GError* raw = nullptr;
  auto socket = GRef<GSocket>::adopt(g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &raw));
  ErrorPtr error(raw);
  if (!socket) return fail("no socket");
  auto loopback = GRef<GInetAddress>::adopt(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  auto address = GRef<GSocketAddress>::adopt(g_inet_socket_address_new(loopback.get(), 0));
  raw = nullptr;
  bool bound = g_socket_bind(socket.get(), address.get(), FALSE, &raw) && g_socket_listen(socket.get(), &raw);
  error.reset(raw);
  if (!bound) return fail("no bind");
  LoopbackListener listener;
  listener.socket_ = std::move(socket);
  return listener;
}

std::optional<uint16_t> LoopbackListener::port() const {
  if (!socket_) return std::nullopt;
  GError* raw = nullptr;
  auto address = GRef<GSocketAddress>::adopt(g_socket_get_local_address(socket_.get(), &raw));
  ErrorPtr error(raw);
  if (!address || !G_IS_INET_SOCKET_ADDRESS(address.get())) return std::nullopt;
  auto port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address.get()));
  if (port == 0) return std::nullopt;
  return port;
}

const std::string* FormRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) return &value;
  return nullptr;
}

TaskHandle serve_form(Runtime& runtime, LoopbackListener listener, FormRoute route, OneShotReceiver<Signal> stop) {
  auto server = std::make_shared<Server>(std::move(listener));
  server->route = std::move(route);
  return runtime.spawn_loop([server = std::move(server), stop = std::move(stop), on_stop = Subscription{}](
                                GMainContext* context, const CancelToken& token) mutable {
    server->token = token;
    // The server's sockets attach to this thread's context, which spawn_loop made its default.
    server->soup = GRef<SoupServer>::adopt(soup_server_new(nullptr, nullptr));
    soup_server_add_early_handler(server->soup.get(), nullptr, early, server.get(), nullptr);
    soup_server_add_handler(server->soup.get(), nullptr, handle, server.get(), nullptr);
    g_signal_connect(server->soup.get(), "request-finished", G_CALLBACK(request_done), nullptr);
    g_signal_connect(server->soup.get(), "request-aborted", G_CALLBACK(request_done), nullptr);
    g_signal_connect(server->soup.get(), "request-started", G_CALLBACK(request_started), server.get());
    GError* raw = nullptr;
    bool listening = soup_server_listen_socket(server->soup.get(), server->listener.socket(),
                                               static_cast<SoupServerListenOptions>(0), &raw);
    ErrorPtr error(raw);
    if (!listening) return false;
    // The stop arrives on another thread; the server takes it on its own.
    std::weak_ptr<Server> weak = server;
    std::shared_ptr<GMainContext> own(g_main_context_ref(context), g_main_context_unref);
    on_stop = stop.on_ready([weak, own]() {
      g_main_context_invoke_full(
          own.get(), G_PRIORITY_DEFAULT,
          [](gpointer data) -> gboolean {
            if (auto s = static_cast<std::weak_ptr<Server>*>(data)->lock()) begin_stop(*s);
            return G_SOURCE_REMOVE;
          },
          new std::weak_ptr<Server>(weak), [](gpointer data) { delete static_cast<std::weak_ptr<Server>*>(data); });
    });
    return true;
  });
}

}  // namespace vorpin
