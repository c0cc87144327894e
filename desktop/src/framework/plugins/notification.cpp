#include "framework/plugins/notification.h"

#include <string_view>

namespace vorpin {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kCallTimeoutMs = 5000;  // a server answers at once; a hung one must not freeze the UI

std::string valid_utf8(const std::string& text) {
  g_autofree gchar* valid = g_utf8_make_valid(text.c_str(), -1);
  return valid;
}

std::string unavailable(std::string_view why) { return "Notifications are unavailable: " + std::string(why); }

// Names the bus error, e.g. "org.freedesktop.DBus.Error.ServiceUnknown: ...".
std::string describe_call_error(GError* error) {
  if (!g_dbus_error_is_remote_error(error)) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED)) return unavailable(error->message);
    return std::string("The notification was not shown: ") + error->message;
  }
  g_autofree gchar* remote = g_dbus_error_get_remote_error(error);
  g_dbus_error_strip_remote_error(error);
  std::string name = remote ? remote : "";
  std::string text = name + ": " + error->message;
  if (name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner")
    return unavailable(text);
  return "The notification was not shown: " + text;
}

}  // namespace

NotificationPlugin::NotificationPlugin(std::string app_name, std::string bus_address)
    : app_name_(std::move(app_name)), bus_address_(std::move(bus_address)) {}

Result<void> NotificationPlugin::init(App& app) {
  std::lock_guard lock(mu_);
  if (app_name_.empty()) app_name_ = app.context().product_name;
  return {};
}

Result<GRef<GDBusConnection>> NotificationPlugin::connection() {
  std::lock_guard lock(mu_);
  if (connection_ && !g_dbus_connection_is_closed(connection_.get())) return connection_;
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
  return made;
}

Result<uint32_t> NotificationPlugin::show(const std::string& title, const std::string& body) {
  auto bus = connection();
  if (!bus) return fail(bus.error());
  std::string app_name;
  {
    std::lock_guard lock(mu_);
    app_name = valid_utf8(app_name_);
  }
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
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
