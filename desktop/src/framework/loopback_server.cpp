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

// One request's body as it arrives, and the server's own answer if it has one. The
// body of a refused request is still read, so that the answer is not lost to a reset.
struct Incoming {
  std::size_t limit = 0;
  unsigned refusal = 0;
  std::string body;
};

struct Server {
  FormRoute route;
  GRef<SoupServer> soup;  // after route: it goes first
};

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
  const auto& route = static_cast<Server*>(data)->route;
  auto* in = new Incoming;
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
  const auto& route = static_cast<Server*>(data)->route;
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
  auto server = std::make_unique<Server>();
  server->route = std::move(route);
  return runtime.spawn_loop([server = std::move(server), listener = std::move(listener), stop = std::move(stop),
                             on_stop = Subscription{}](GMainContext*, const CancelToken& token) mutable {
    // The server's sockets attach to this thread's context, which spawn_loop made its default.
    server->soup = GRef<SoupServer>::adopt(soup_server_new(nullptr, nullptr));
    soup_server_add_early_handler(server->soup.get(), nullptr, early, server.get(), nullptr);
    soup_server_add_handler(server->soup.get(), nullptr, handle, server.get(), nullptr);
    GError* raw = nullptr;
    bool listening = soup_server_listen_socket(server->soup.get(), listener.socket(), static_cast<SoupServerListenOptions>(0), &raw);
    ErrorPtr error(raw);
    if (!listening) return false;
    CancelToken self = token;
    on_stop = stop.on_ready([self]() mutable { self.cancel(); });
    return true;
  });
}

}  // namespace vorpin
