/*
 * Test and server share one Routes object behind a mutex: the test sets answers and reads records,
 * while serve() on the loop's thread records a request and copies its answer out. The server is
 * created and starts listening inside the loop task, which sends the port back through a one-shot.
 * The constructor waits for that port for at most ten seconds, and port() stays 0 if none came.
 */
#pragma once
// A loopback HTTP server on a runtime worker of its own, for the tests of the HTTP
// client and of what is built on it: fixed answers per path, and what each path saw.
#include <libsoup/soup.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/gobject.h"
#include "framework/oneshot.h"
#include "framework/runtime.h"

namespace vorpin::test {

// Tests fill this by position, as in {200, "hello", {}, false, false}, so changing the order of
// the fields changes what they mean.
struct Route {
  unsigned status = 200;
  std::string body;
  std::map<std::string, std::string> headers;
  bool chunked = false;  // no Content-Length
  bool hang = false;     // never answers
};

// The last two come from the User-Agent and X-Probe headers and are empty when the request lacks
// them.
struct Seen {
  std::string path, method, body, user_agent, probe;
};

struct Routes {
  std::mutex mu;
  std::map<std::string, Route> routes;
  std::vector<Seen> seen;
};

inline void serve(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
  auto& routes = *static_cast<Routes*>(data);
  // The answer for paths without a route; such requests are recorded too.
  Route route{404, "not here", {}, false, false};
  {
    std::lock_guard lock(routes.mu);
    auto* request_headers = soup_server_message_get_request_headers(msg);
    auto* ua = soup_message_headers_get_one(request_headers, "User-Agent");
    auto* probe = soup_message_headers_get_one(request_headers, "X-Probe");
    GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(msg));
    gsize size = 0;
    auto* bytes = static_cast<const char*>(g_bytes_get_data(body, &size));
    // An empty body may come as a null pointer, which std::string must not be built from.
    routes.seen.push_back({path, soup_server_message_get_method(msg), std::string(bytes ? bytes : "", size),
                           ua ? ua : "", probe ? probe : ""});
    g_bytes_unref(body);
    // Copied, so the answer can be written after the lock is released while a test calls set().
    if (auto it = routes.routes.find(path); it != routes.routes.end()) route = it->second;
  }
  if (route.hang) {
    // A paused message gets no answer until it is resumed, which nothing here does. The request
    // has already been recorded.
    soup_server_message_pause(msg);
    return;
  }
  soup_server_message_set_status(msg, route.status, nullptr);
  auto* headers = soup_server_message_get_response_headers(msg);
  for (auto& [name, value] : route.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
  if (route.chunked) {
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    auto* body = soup_server_message_get_response_body(msg);
    soup_message_body_append(body, SOUP_MEMORY_COPY, route.body.data(), route.body.size());
    // Marks the end of the body, which no length announces.
    soup_message_body_complete(body);
  } else {
    soup_server_message_set_response(msg, "application/octet-stream", SOUP_MEMORY_COPY, route.body.data(),
                                     route.body.size());
  }
}

class LoopbackServer {
 public:
  explicit LoopbackServer(Runtime& runtime) {
    auto [tx, rx] = oneshot<uint16_t>();
    task_ = runtime.spawn_loop([routes = routes_, tx = std::move(tx), server = GRef<SoupServer>()](
                                   GMainContext*, const CancelToken&) mutable -> bool {
      // Created inside the task because libsoup serves from the main context of the thread that
      // starts listening.
      server = GRef<SoupServer>::adopt(soup_server_new(nullptr, nullptr));
      // A null path catches all paths. The handler gets a plain pointer, and the shared pointer
      // captured by the task keeps the routes alive for it.
      soup_server_add_handler(server.get(), nullptr, serve, routes.get(), nullptr);
      GError* error = nullptr;
      // Port 0 lets the system choose a free one, so servers running side by side do not collide.
      if (!soup_server_listen_local(server.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        g_error_free(error);
        return false;
      }
      GSList* uris = soup_server_get_uris(server.get());
      uint16_t port = uris ? static_cast<uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data))) : 0;
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
      std::move(tx).send(port);
      return true;
    });
    if (rx.wait(std::chrono::seconds(10)) == OneShotReceiver<uint16_t>::Status::value) port_ = rx.take().value_or(0);
  }
  ~LoopbackServer() {
    // Asked to stop first, then waited for, with a limit so that a stuck loop cannot hang the test
    // run.
    task_.abort();
    task_.join_for(std::chrono::seconds(10));
  }
  uint16_t port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void set(const std::string& path, Route route) {
    std::lock_guard lock(routes_->mu);
    routes_->routes[path] = std::move(route);
  }
  // Returns copies in order of arrival, so the caller can read them while the server goes on
  // recording.
  std::vector<Seen> seen(const std::string& path) const {
    std::lock_guard lock(routes_->mu);
    std::vector<Seen> out;
    for (auto& s : routes_->seen)
      if (s.path == path) out.push_back(s);
    return out;
  }

 private:
  std::shared_ptr<Routes> routes_ = std::make_shared<Routes>();
  TaskHandle task_;
  uint16_t port_ = 0;
};

}  // namespace vorpin::test
