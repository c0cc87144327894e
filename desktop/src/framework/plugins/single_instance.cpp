#include "framework/plugins/single_instance.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "framework/core/bus_names.h"
#include "framework/core/deep_link_args.h"
#include "framework/plugins/deep_link.h"

namespace vorpin {

namespace {

constexpr const char* kIntrospection =
    "<node>"
    "  <interface name='org.SingleInstance.DBus'>"
    "    <method name='ExecuteCallback'>"
    "      <arg type='as' name='argv' direction='in'/>"
    "      <arg type='s' name='cwd' direction='in'/>"
    "    </method>"
    "  </interface>"
    "</node>";

// org.freedesktop.DBus.RequestName: fail at once rather than wait in line, and
// never hand the name over to a later launch.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;
// The running instance answers before it does anything with the arguments.
constexpr int kForwardTimeoutMs = 10'000;

std::string working_folder() {
  // g_get_current_dir() says "/" when the folder is gone, which would be a lie.
  std::unique_ptr<char, decltype(&std::free)> probe(getcwd(nullptr, 0), &std::free);
  if (!probe) return "";
  g_autofree gchar* dir = g_get_current_dir();
  return lossy_utf8(dir);
}

}  // namespace

SingleInstancePlugin::SingleInstancePlugin(Callback on_second_instance)
    : on_second_instance_(std::move(on_second_instance)) {}

SingleInstancePlugin::~SingleInstancePlugin() {
  // Name first: a launch in between then starts on its own instead of calling a missing object.
  if (owns_name_) {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", bus_name_.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr,
        nullptr);
  }
  unexport();
}

void SingleInstancePlugin::unexport() {
  if (registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
  registration_ = 0;
}

Result<void> SingleInstancePlugin::init(App& app) {
  app_ = &app;
  // Handed on once the loop runs, after every plugin (the deep-link one too) is ready.
  if (!early_.empty()) {
    app.post_ui([this, launches = std::move(early_)] {
      for (const Launch& l : launches) handle(l);
    });
    early_.clear();
  }
  return {};
}

Result<void> SingleInstancePlugin::before_display(const AppContext& context) {
  const std::string& identifier = context.identifier;
  bus_name_ = single_instance_bus_name(identifier);
  const std::string path = single_instance_object_path(identifier);
  if (!g_dbus_is_name(bus_name_.c_str()) || g_dbus_is_unique_name(bus_name_.c_str()) ||
      !g_variant_is_object_path(path.c_str()))
    return fail("The application identifier cannot name a bus name: " + identifier);

  g_autoptr(GError) error = nullptr;
  bus_ = GRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus_) return {};  // no session bus: nothing to meet the other launches on

  // Exported before the name is ours, so whoever finds the name finds the object.
  g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (!node) return fail(error->message);
  GDBusInterfaceVTable vtable{};
  vtable.method_call = &SingleInstancePlugin::on_method_call;
  registration_ = g_dbus_connection_register_object(bus_.get(), path.c_str(), node->interfaces[0], &vtable, this,
                                                    nullptr, &error);
  if (!registration_) return fail(error->message);

  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", bus_name_.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, &error);
  if (!reply) {
    // A bus that will not name us protects nothing; run as if there were none.
    std::fprintf(stderr, "The session bus refused the name %s: %s\n", bus_name_.c_str(), error->message);
    unexport();
    return {};
  }
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  if (result == kPrimaryOwner || result == kAlreadyOwner) {
    owns_name_ = true;
    return {};
  }
  unexport();
  return forward_and_exit(bus_name_, path);
}

Result<void> SingleInstancePlugin::forward_and_exit(const std::string& bus_name, const std::string& path) {
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("as"));
  for (const auto& a : own_arguments()) g_variant_builder_add(&args, "s", a.c_str());
  const std::string cwd = working_folder();
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus_.get(), bus_name.c_str(), path.c_str(), kSingleInstanceInterface, "ExecuteCallback",
      g_variant_new("(ass)", &args, cwd.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, kForwardTimeoutMs, nullptr,
      &error);
  if (!reply) return fail(std::string("failed to forward arguments to the running instance: ") + error->message);
  std::fflush(stdout);
  std::fflush(stderr);
  // Nothing of this launch may run on: no window, no tray, no loop.
  std::_Exit(0);
}

void SingleInstancePlugin::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                          const gchar* method, GVariant* parameters,
                                          GDBusMethodInvocation* invocation, gpointer self) {
  if (g_strcmp0(method, "ExecuteCallback") != 0) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "No such method: %s", method);
    return;
  }
  g_auto(GStrv) raw = nullptr;
  const gchar* cwd = nullptr;
  g_variant_get(parameters, "(^as&s)", &raw, &cwd);
  Launch launch{std::vector<std::string>(raw, raw + g_strv_length(raw)), cwd};
  // The other launch waits for this reply before it exits; what follows may take long.
  g_dbus_method_invocation_return_value(invocation, nullptr);

  auto* plugin = static_cast<SingleInstancePlugin*>(self);
  // The build itself may turn the loop (the web engine answers through it) before
  // the application exists.
  if (!plugin->app_) {
    plugin->early_.push_back(std::move(launch));
    return;
  }
  plugin->handle(launch);
}

void SingleInstancePlugin::handle(const Launch& launch) {
  if (auto* links = app_->plugin<DeepLinkPlugin>()) links->handle_second_launch(launch.argv);
  if (on_second_instance_) on_second_instance_(*app_, launch.argv, launch.cwd);
}

}  // namespace vorpin
