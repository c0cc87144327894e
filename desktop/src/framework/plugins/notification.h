#pragma once
// Desktop notifications through the freedesktop notification server on the session bus.
#include <gio/gio.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "framework/app.h"
#include "framework/gobject.h"

namespace vorpin {

class NotificationPlugin : public Plugin {
 public:
  // app_name: empty for the application's product name, taken at init.
  // bus_address: empty for the session bus.
  explicit NotificationPlugin(std::string app_name = {}, std::string bus_address = {});
  std::string name() const override { return "notification"; }
  Result<void> init(App& app) override;  // connects nothing: a missing bus must not stop the start

  // The server's id for the new notification, or why there is none. Blocks for
  // at most a few seconds, so the UI thread may call it.
  Result<uint32_t> show(const std::string& title, const std::string& body);

 private:
  Result<GRef<GDBusConnection>> connection();

  std::string app_name_;
  const std::string bus_address_;
  std::mutex mu_;
  // Kept open: some servers tie a notification to the connection that sent it.
  GRef<GDBusConnection> connection_;
};

}  // namespace vorpin
