/*
 * Sends Notify calls to the desktop's notification server over its own D-Bus connection and routes
 * clicks back to the pages that asked for them. connection() connects on first use, and again
 * after a close, and subscribes to two server signals. Showing a page's alert records the server's
 * id with the page's data; action_invoked looks that id up and calls the sink, which init points
 * at the windows, and closed drops the record. mu_ guards the connection, the name and the
 * listeners, Shared::mu the record and the sink; where both are held, mu_ is taken first.
 */
#include "framework/plugins/notification.h"

#include <string_view>

#include "framework/window.h"

namespace vorpin {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kCallTimeoutMs = 5000;  // a server answers at once; a hung one must not freeze the UI

// D-Bus strings must be valid UTF-8, so invalid bytes are replaced here rather than handed to
// GVariant, which does not accept them.
std::string valid_utf8(const std::string& text) {
  g_autofree gchar* valid = g_utf8_make_valid(text.c_str(), -1);
  return valid;
}

std::string unavailable(std::string_view why) { return "Notifications are unavailable: " + std::string(why); }

// Names the bus error, e.g. "org.freedesktop.DBus.Error.ServiceUnknown: ...".
std::string describe_call_error(GError* error) {
  // Errors raised on this side, such as a timeout, carry no D-Bus error name. Of these, a closed
  // connection counts as notifications being unavailable.
  if (!g_dbus_error_is_remote_error(error)) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED)) return unavailable(error->message);
    return std::string("The notification was not shown: ") + error->message;
  }
  // The name is read before the strip: for an error GLib has no mapping for, it exists only as a
  // prefix of the message, which the strip removes.
  g_autofree gchar* remote = g_dbus_error_get_remote_error(error);
  g_dbus_error_strip_remote_error(error);
  std::string name = remote ? remote : "";
  std::string text = name + ": " + error->message;
  if (name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner")
    return unavailable(text);
  return "The notification was not shown: " + text;
}

// Servers that never report a notification closed must not make the record grow.
constexpr std::size_t kMaxRemembered = 256;

}  // namespace

// What the bus callbacks reach; they may outlive the plugin by a dispatch.
struct NotificationPlugin::Shared {
  std::mutex mu;
  std::map<uint32_t, NotificationClick> shown;  // server id -> what the page gave
  ClickSink sink;

  static void action_invoked(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                             GVariant* params, gpointer data) {
    // The body comes from another process, and g_variant_get needs a value of exactly the type its
    // format names.
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) return;
    auto& self = **static_cast<std::shared_ptr<Shared>*>(data);
    guint32 id = 0;
    const gchar* action = nullptr;
    // "&s" borrows the string from params, so action is not freed and is valid only as long as
    // params.
    g_variant_get(params, "(u&s)", &id, &action);
    // The only action offered is the body's own click.
    if (g_strcmp0(action, "default") != 0) return;
    NotificationClick click;
    ClickSink sink;
    {
      std::lock_guard lock(self.mu);
      auto it = self.shown.find(id);
      // Other programs' notifications are announced on the same bus.
      if (it == self.shown.end()) return;
      // Copied out so that the sink runs without the lock; a sink that called on_click would
      // otherwise deadlock on this mutex.
      click = it->second;
      sink = self.sink;
    }
    if (sink) sink(click);
  }

  static void closed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                     gpointer data) {
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) return;
    auto& self = **static_cast<std::shared_ptr<Shared>*>(data);
    guint32 id = 0, reason = 0;
    g_variant_get(params, "(uu)", &id, &reason);
    std::lock_guard lock(self.mu);
    // Erasing an id that was never recorded does nothing, so closings of other programs'
    // notifications pass through harmlessly.
    self.shown.erase(id);
  }
};

NotificationPlugin::NotificationPlugin(std::string app_name, std::string bus_address)
    : app_name_(std::move(app_name)), bus_address_(std::move(bus_address)), shared_(std::make_shared<Shared>()) {}

NotificationPlugin::~NotificationPlugin() {
  std::lock_guard lock(mu_);
  if (!connection_) return;
  if (action_signal_) g_dbus_connection_signal_unsubscribe(connection_.get(), action_signal_);
  if (closed_signal_) g_dbus_connection_signal_unsubscribe(connection_.get(), closed_signal_);
}

Result<void> NotificationPlugin::init(App& app) {
  {
    std::lock_guard lock(mu_);
    if (app_name_.empty()) app_name_ = app.context().product_name;
  }
  App* a = &app;
  on_click([this, a](const NotificationClick& click) {
    nlohmann::json payload = {{"notification", {{"id", click.id}, {"extra", click.extra}}}};
    // Listeners are checked when the posted task runs, not when the click arrives: a page reloaded
    // in between has another generation and gets no event.
    a->post_ui([this, a, payload = std::move(payload)] {
      for (Window* w : a->windows())
        if (listening(w->label(), w->page_generation())) a->emit_to(w->label(), kClickEvent, payload);
    });
  });
  return {};
}

void NotificationPlugin::on_click(ClickSink sink) {
  std::lock_guard lock(shared_->mu);
  shared_->sink = std::move(sink);
}

void NotificationPlugin::add_listener(const std::string& window_label, uint64_t page_generation) {
  std::lock_guard lock(mu_);
  // One entry per window label, so a later load's registration replaces the earlier one. With 3
  // stored, listening() is true for generation 3 and false once the window is at 4.
  listeners_[window_label] = page_generation;
}

bool NotificationPlugin::listening(const std::string& window_label, uint64_t page_generation) const {
  std::lock_guard lock(mu_);
  auto it = listeners_.find(window_label);
  return it != listeners_.end() && it->second == page_generation;
}

Result<GRef<GDBusConnection>> NotificationPlugin::connection() {
  std::lock_guard lock(mu_);
  // A live connection is reused with its subscriptions; a closed one is unsubscribed and replaced
  // below.
  if (connection_ && !g_dbus_connection_is_closed(connection_.get())) return connection_;
  if (connection_) {
    if (action_signal_) g_dbus_connection_signal_unsubscribe(connection_.get(), action_signal_);
    if (closed_signal_) g_dbus_connection_signal_unsubscribe(connection_.get(), closed_signal_);
    action_signal_ = closed_signal_ = 0;
    // A server started anew counts its ids from the start again.
    std::lock_guard shown(shared_->mu);
    shared_->shown.clear();
  }
  connection_ = {};
  g_autoptr(GError) error = nullptr;
  g_autofree gchar* session = nullptr;
  if (bus_address_.empty()) {
    session = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) return fail(unavailable(error->message));
  }
  const char* address = session ? session : bus_address_.c_str();
  // A connection of our own, not the process-wide one that exits the process when the bus goes.
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  auto made = GRef<GDBusConnection>::adopt(
      g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &error));
  if (!made) return fail(unavailable(error->message));
  connection_ = made;
  // Each subscription gets its own heap-allocated shared_ptr, deleted by the destroy notify, so
  // Shared stays alive until the last callback's data is released.
  auto listen = [&](const char* member, GDBusSignalCallback callback) {
    return g_dbus_connection_signal_subscribe(
        made.get(), kService, kService, member, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, callback,
        new std::shared_ptr<Shared>(shared_), [](gpointer p) { delete static_cast<std::shared_ptr<Shared>*>(p); });
  };
  action_signal_ = listen("ActionInvoked", &Shared::action_invoked);
  closed_signal_ = listen("NotificationClosed", &Shared::closed);
  return made;
}

Result<uint32_t> NotificationPlugin::show(const std::string& title, const std::string& body) {
  return notify(title, body, false, {});
}

Result<uint32_t> NotificationPlugin::show(const PageNotification& n) {
  // The id exists only after the server's reply, so the record is made afterwards; Shared::mu is
  // not held during the blocking call.
  auto id = notify(n.title, n.body, true, n.sound);
  if (!id) return id;
  std::lock_guard lock(shared_->mu);
  // The map is ordered by server id, so with 256 records the one with the lowest id makes room.
  if (shared_->shown.size() >= kMaxRemembered) shared_->shown.erase(shared_->shown.begin());
  // If the page gave id 7 and the server answered 42, the record sits under 42 and the click
  // reports 7; without a page id it reports 42. Extra data that is not a JSON object becomes an
  // empty one.
  shared_->shown[*id] = NotificationClick{n.id.value_or(*id), n.extra.is_object() ? n.extra : nlohmann::json::object()};
  return id;
}

// Blocks until the server replies or the timeout passes. In the arguments, 0 as the replaced id
// asks for a new notification and -1 leaves the expiry to the server.
Result<uint32_t> NotificationPlugin::notify(const std::string& title, const std::string& body, bool clickable,
                                            const std::string& sound) {
  auto bus = connection();
  if (!bus) return fail(bus.error());
  std::string app_name;
  {
    std::lock_guard lock(mu_);
    app_name = valid_utf8(app_name_);
  }
  // Actions are a flat list of pairs, key then label; an empty list offers no click.
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  if (clickable) {
    // "default" is the click on the notification itself; servers show no button for it.
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Open");
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!sound.empty())
    g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(valid_utf8(sound).c_str()));
  // Floating; the call sinks it.
  GVariant* args = g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, "", valid_utf8(title).c_str(),
                                 valid_utf8(body).c_str(), &actions, &hints, -1);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(bus->get(), kService, kPath, kService, "Notify", args, G_VARIANT_TYPE("(u)"),
                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (!reply) return fail(describe_call_error(error));
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  return static_cast<uint32_t>(id);
}

}  // namespace vorpin
