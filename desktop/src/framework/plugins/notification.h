#pragma once
// Desktop notifications through the freedesktop notification server on the session bus.
#include <gio/gio.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "framework/app.h"
#include "framework/gobject.h"

namespace vorpin {

// A page's alert: its own id and extra data come back with a click on it.
struct PageNotification {
  std::string title;
  std::string body;
  std::optional<uint32_t> id;  // the page's id; without one the server's id stands in
  nlohmann::json extra = nlohmann::json::object();
  std::string sound;  // a sound-theme name; empty for none
};

// A click on a page's alert, as the page knows it.
struct NotificationClick {
  uint32_t id = 0;
  nlohmann::json extra = nlohmann::json::object();
};

class NotificationPlugin : public Plugin {
 public:
  using ClickSink = std::function<void(const NotificationClick&)>;

  // app_name: empty for the application's product name, taken at init.
  // bus_address: empty for the session bus.
  explicit NotificationPlugin(std::string app_name = {}, std::string bus_address = {});
  ~NotificationPlugin() override;
  std::string name() const override { return "notification"; }
  // Connects nothing (a missing bus must not stop the start); clicks go to the pages
  // that registered for them.
  Result<void> init(App& app) override;

  // The server's id for the new notification, or why there is none. Blocks for
  // at most a few seconds, so the UI thread may call it.
  Result<uint32_t> show(const std::string& title, const std::string& body);
  // A notification that reports its click. Clicks arrive on the main context that was
  // the thread's default where the plugin first connected (none pushed: the UI context).
  Result<uint32_t> show(const PageNotification& notification);

  // Replaces where clicks go; init sets the pages' delivery.
  void on_click(ClickSink sink);
  // A page asks for clicks for the life of its current load (UI thread).
  void add_listener(const std::string& window_label, uint64_t page_generation);
  bool listening(const std::string& window_label, uint64_t page_generation) const;

  static constexpr const char* kClickEvent = "notification://action-performed";

 private:
  struct Shared;
  Result<GRef<GDBusConnection>> connection();
  Result<uint32_t> notify(const std::string& title, const std::string& body, bool clickable, const std::string& sound);

  std::string app_name_;
  const std::string bus_address_;
  mutable std::mutex mu_;
  // Kept open: some servers tie a notification to the connection that sent it.
  GRef<GDBusConnection> connection_;
  guint action_signal_ = 0;
  guint closed_signal_ = 0;
  std::shared_ptr<Shared> shared_;
  std::map<std::string, uint64_t> listeners_;  // window label -> page load that registered
};

}  // namespace vorpin
