#pragma once
// A one-route HTTP server on the IPv4 loopback address for answers that a page in the
// user's own browser posts back as an ordinary HTML form. It runs as one task on the
// runtime, serving from a main context of its own, until its stop signal.
#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/result.h"
#include "framework/gobject.h"
#include "framework/oneshot.h"
#include "framework/runtime.h"

namespace vorpin {

// A TCP listener on 127.0.0.1 with a port chosen by the system; closed when dropped.
class LoopbackListener {
 public:
  static Result<LoopbackListener> open();
  // nullopt when the socket's own address cannot be read.
  std::optional<uint16_t> port() const;
  GSocket* socket() const { return socket_.get(); }

 private:
  GRef<GSocket> socket_;
};

struct FormRequest {
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order, names as sent
  std::map<std::string, std::string> fields;  // the route's fields, each sent exactly once

  // The first value of a header, by name in any letter case.
  const std::string* header(std::string_view name) const;
};

struct FormAnswer {
  unsigned status = 200;
  std::string content_type;  // none: no body
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Before the handler runs the server itself answers 404 for another path, 405 for
// another method, 415 for a body that is not form-encoded, 413 for one longer than
// max_body and 422 for a form that misses one of `fields` or repeats it. Other form
// fields are ignored; values are handed over as UTF-8, ill-formed bytes replaced.
struct FormRoute {
  std::string path;  // matched exactly
  std::size_t max_body = 0;
  std::vector<std::string> fields;
  // Runs on the server's own thread; it must not block.
  std::function<FormAnswer(const FormRequest&)> handler;
};

// Serves POST `route.path` on the listener until `stop` fires or its sender goes. Then
// the port refuses new connections; requests already under way, and those arriving on
// connections open at the stop within half a second, are answered (each connection
// closes after its answer), and the task ends.
TaskHandle serve_form(Runtime& runtime, LoopbackListener listener, FormRoute route, OneShotReceiver<Signal> stop);

}  // namespace vorpin
