#pragma once
// What the tray's bus tests share: a main context of their own that the test drives,
// a second connection standing in for a tray host, and a spec whose hooks record.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fake_watcher.h"
#include "framework/plugins/tray.h"

namespace vorpin::testing {

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct CallResult {
  VariantPtr value;   // the reply's body; null on an error
  std::string error;  // the D-Bus error name; empty on success
};

inline constexpr const char* kTooltip = "Vorpin \u2014 running in the background";

// Icon pixels at (x, y) that the tests look for, as RGBA; every other pixel is 0.
struct Pixel {
  int x, y;
  uint8_t r, g, b, a;
};
inline const std::vector<Pixel> kIconPixels = {
    {0, 0, 0x11, 0x22, 0x33, 0x44}, {0, 1, 0x01, 0x02, 0x03, 0x04}, {31, 31, 0xa0, 0xb0, 0xc0, 0xd0}};

class TrayBusTest : public ::testing::Test {
 protected:
  using Clock = std::chrono::steady_clock;

  TrayBusTest() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    host_ = connect();
  }

  // A connection of its own to the session bus.
  static GRef<GDBusConnection> connect() {
    g_autoptr(GError) error = nullptr;
    g_autofree char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GRef<GDBusConnection> c;
    if (address)
      c = GRef<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error));
    if (!c) ADD_FAILURE() << "no session bus: " << (error ? error->message : "no address");
    return c;
  }

  ~TrayBusTest() override {
    tray_.reset();
    watcher_.reset();
    if (signals_) g_dbus_connection_signal_unsubscribe(host_.get(), signals_);
    if (host_) g_dbus_connection_close_sync(host_.get(), nullptr, nullptr);
    host_ = {};
    pump_for(std::chrono::milliseconds(20));
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  static std::vector<uint8_t> icon() {
    std::vector<uint8_t> rgba(32 * 32 * 4, 0);
    for (const Pixel& p : kIconPixels) {
      std::size_t at = (static_cast<std::size_t>(p.y) * 32 + p.x) * 4;
      rgba[at] = p.r, rgba[at + 1] = p.g, rgba[at + 2] = p.b, rgba[at + 3] = p.a;
    }
    return rgba;
  }

  TraySpec spec() {
    TraySpec s;
    s.id = "vorpin";
    s.title = "Vorpin";
    s.icon_rgba = icon();
    s.tooltip = kTooltip;
    s.items = {{"open", "Open Vorpin"}, {"sync", "Sync_now"}, {"quit", "Quit"}};
    s.on_select = [this](const std::string& id) { selected_.push_back(id); };
    s.on_host_changed = [this](bool available) { host_changes_.push_back(available); };
    s.on_warning = [this](const std::string& message) { warnings_.push_back(message); };
    return s;
  }

  // The tray on the process's session bus connection.
  Tray& make_tray() {
    auto made = Tray::create(nullptr, spec());
    if (!made) throw std::runtime_error(made.error());
    tray_ = std::move(*made);
    return *tray_;
  }

  FakeWatcher& start_watcher(FakeWatcher::Options options = {}) {
    watcher_ = std::make_unique<FakeWatcher>(options);
    std::string error = watcher_->start();
    if (!error.empty()) throw std::runtime_error(error);
    return *watcher_;
  }

  template <class Pred>
  bool pump_until(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto deadline = Clock::now() + timeout;
    while (!pred()) {
      if (Clock::now() > deadline) return false;
      if (!g_main_context_iteration(context_, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  void pump_for(std::chrono::milliseconds duration) {
    pump_until([] { return false; }, duration);
  }

  // A call from the host connection, answered while this thread iterates its context.
  CallResult call(const std::string& dest, const char* path, const char* iface, const char* method,
                  GVariant* params = nullptr) {
    struct Pending {
      bool done = false;
      GVariant* value = nullptr;
      GError* error = nullptr;
    } pending;
    g_dbus_connection_call(
        host_.get(), dest.c_str(), path, iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          p->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &p->error);
          p->done = true;
        },
        &pending);
    // The call's own time-out ends the wait.
    while (!pending.done) g_main_context_iteration(context_, TRUE);
    CallResult r;
    r.value.reset(pending.value);
    if (pending.error) {
      g_autofree char* name = g_dbus_error_get_remote_error(pending.error);
      r.error = name ? name : pending.error->message;
      g_error_free(pending.error);
    }
    return r;
  }

  // Every property of an interface, read as a host reads them.
  VariantPtr get_all(const std::string& dest, const char* path, const char* iface) {
    auto r = call(dest, path, "org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", iface));
    EXPECT_EQ(r.error, "");
    if (!r.value) return nullptr;
    return VariantPtr(g_variant_get_child_value(r.value.get(), 0));
  }

  bool name_has_owner(const std::string& name) {
    auto r = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                  g_variant_new("(s)", name.c_str()));
    gboolean has = FALSE;
    if (r.value) g_variant_get(r.value.get(), "(b)", &has);
    return has;
  }

  std::string name_owner(const std::string& name) {
    auto r = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                  g_variant_new("(s)", name.c_str()));
    const char* owner = "";
    if (r.value) g_variant_get(r.value.get(), "(&s)", &owner);
    return owner;
  }

  struct Signal {
    std::string sender, path, member;
    VariantPtr params;
  };
  // Records the signals of one interface from then on.
  void record_signals(const char* iface) {
    signals_ = g_dbus_connection_signal_subscribe(
        host_.get(), nullptr, iface, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char* sender, const char* path, const char*, const char* member,
           GVariant* params, gpointer data) {
          static_cast<TrayBusTest*>(data)->seen_.push_back(
              {sender, path, member, VariantPtr(g_variant_ref(params))});
        },
        this, nullptr);
    // The bus takes the match rule in order with this call: after it, nothing is missed.
    call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId");
  }

  GMainContext* context_;
  GRef<GDBusConnection> host_;
  std::unique_ptr<FakeWatcher> watcher_;
  std::unique_ptr<Tray> tray_;
  std::vector<std::string> selected_;
  std::vector<bool> host_changes_;
  std::vector<std::string> warnings_;
  guint signals_ = 0;
  std::vector<Signal> seen_;
};

}  // namespace vorpin::testing
