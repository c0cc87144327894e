/*
 * Plays the StatusNotifierWatcher side of the session bus for tests. start() connects, exports the
 * object and then requests the name; from there on, bus traffic reaches the static method_call and
 * get_property, which get their instance back from the user-data pointer. Registrations and
 * property reads are recorded in plain members without a lock, so a test should read them on the
 * thread that iterates the main context. What the watcher answers is steered by options_.
 */
#include "fake_watcher.h"

#include <memory>
#include <string_view>

namespace vorpin::testing {

namespace {

constexpr const char* kName = "org.kde.StatusNotifierWatcher";
constexpr const char* kPath = "/StatusNotifierWatcher";

// With host_property false the property is left undeclared, so GDBus rejects reads of it by itself
// and get_property is not reached for it.
std::string introspection(bool host_property) {
  return std::string(R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>)") +
         (host_property ? R"(<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>)" : "") +
         R"(
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)";
}

struct NodeInfoUnref {
  void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};

}  // namespace

FakeWatcher::FakeWatcher(Options options) : options_(options) {}

// The object is unregistered before the connection closes because the registration holds a raw
// pointer to this instance. If start() never got a connection there is nothing to undo.
FakeWatcher::~FakeWatcher() {
  if (!connection_) return;
  if (registration_) g_dbus_connection_unregister_object(connection_.get(), registration_);
  g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
}

std::string FakeWatcher::start() {
  g_autoptr(GError) error = nullptr;
  g_autofree char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) return error->message;
  // A private connection rather than the shared one from g_bus_get_sync, so the watcher has its
  // own unique name and closing it leaves other users of the bus in this process connected.
  connection_ = GRef<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  if (!connection_) return error->message;
  std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> info(
      g_dbus_node_info_new_for_xml(introspection(options_.host_property).c_str(), &error));
  if (!info) return error->message;
  static const GDBusInterfaceVTable vtable = {method_call, get_property, nullptr, {}};
  // The registration takes its own reference to the interface info, so info may be freed when
  // start() returns.
  registration_ =
      g_dbus_connection_register_object(connection_.get(), kPath, info->interfaces[0], &vtable, this, nullptr, &error);
  if (!registration_) return error->message;
  // The name is requested after the export, so a client that reacts to the name appearing already
  // finds the object there. Flag 4 means do not queue: if the name has an owner the reply is 3,
  // not 1, and start() returns an error.
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", kName, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) return error->message;
  uint32_t code = 0;
  g_variant_get(reply, "(u)", &code);
  return code == 1 ? "" : "the watcher name is taken";
}

void FakeWatcher::set_host_registered(bool registered) {
  // Stored before the signal goes out, so a client that rereads the property on the signal gets
  // the new value.
  options_.host_registered = registered;
  emit_host_signal(registered);
}

// Broadcasts without touching options_, so emit_host_signal(false) can be sent while the property
// still reads true. It needs the connection made by start().
void FakeWatcher::emit_host_signal(bool registered) {
  g_dbus_connection_emit_signal(connection_.get(), nullptr, kPath, kName,
                                registered ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered",
                                nullptr, nullptr);
}

void FakeWatcher::method_call(GDBusConnection* connection, const char* sender, const char*, const char*,
                              const char* method, GVariant* params, GDBusMethodInvocation* invocation,
                              gpointer data) {
  auto* self = static_cast<FakeWatcher*>(data);
  // RegisterStatusNotifierHost ends up here too: it gets an empty success reply and is not
  // recorded.
  if (std::string_view(method) != "RegisterStatusNotifierItem") {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  const char* service = nullptr;
  g_variant_get(params, "(&s)", &service);
  // Recorded before the refusal check, so a test can also see attempts that were answered with an
  // error. The push copies service, which only borrows from params.
  self->registrations_.push_back({sender, service});
  if (self->options_.refuse_items) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "not today");
    return;
  }
  g_dbus_connection_emit_signal(connection, nullptr, kPath, kName, "StatusNotifierItemRegistered",
                                g_variant_new("(s)", service), nullptr);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* FakeWatcher::get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                    GError** error, gpointer data) {
  auto* self = static_cast<FakeWatcher*>(data);
  std::string_view n(name);
  if (n == "IsStatusNotifierHostRegistered") {
    // A GetAll counts as well, since GDBus calls this getter for each readable property.
    self->host_queries_++;
    return g_variant_new_boolean(self->options_.host_registered);
  }
  if (n == "ProtocolVersion") return g_variant_new_int32(0);
  if (n == "RegisteredStatusNotifierItems") {
    g_auto(GVariantBuilder) b;
    // Fixing the array type up front lets an empty registrations_ still produce a valid empty
    // array.
    g_variant_builder_init(&b, G_VARIANT_TYPE_STRING_ARRAY);
    for (auto& r : self->registrations_) g_variant_builder_add(&b, "s", r.service.c_str());
    return g_variant_builder_end(&b);
  }
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
  return nullptr;
}

}  // namespace vorpin::testing
