#pragma once
// A loopback endpoint through which the integration tests run scripts in the
// windows of a shell whose pages carry no harness: POST /eval {label, script}
// runs `script` as the body of an async function in that window's page and
// answers {"ok": result} or {"error": text}.
#include <libsoup/soup.h>

#include <cstdint>
#include <memory>

#include "framework/app.h"
#include "framework/core/result.h"
#include "framework/gobject.h"

namespace vorpin::testing {

class ControlServer {
 public:
  // Listens on 127.0.0.1 only; port 0 picks a free one.
  static Result<std::unique_ptr<ControlServer>> start(App& app, uint16_t port);
  uint16_t port() const { return port_; }

 private:
  explicit ControlServer(App& app) : app_(app) {}
  static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);

  App& app_;
  GRef<SoupServer> server_;
  uint16_t port_ = 0;
};

}  // namespace vorpin::testing
