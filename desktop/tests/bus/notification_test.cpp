/*
 * Runs NotificationPlugin against a notification server hosted by the tests on the session bus.
 * Requests flow from show() to FakeServer, which records each Notify under a mutex and replies
 * from its own thread; calls() then hands the test a copy. Clicks flow the other way: emit()
 * broadcasts a signal and wait_for() runs the default main context until the plugin's sink has
 * seen it. Tests that use the server check start_error() first, and those that need the name to be
 * unowned skip when the bus could start a server itself.
 */
#include "framework/plugins/notification.h"

#include "framework/glib_ptr.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vorpin {
namespace {

// GDBus checks incoming calls against this description, so method_call sees only Notify with
// arguments of the declared types and can unpack them unchecked. The signals sent by emit() need
// no entry here.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
  </interface>
</node>)";

// The defaults differ from what the tests expect of a plain notification (0 for replaces, actions
// and hints, -1 for timeout), so a field left unfilled makes a check fail.
struct NotifyCall {
  std::string sender, app_name, icon, summary, body;
  uint32_t replaces = 99;
  std::size_t actions = 99, hints = 99;
  int32_t timeout = 0;
  std::vector<std::string> action_list;
  std::string sound;  // the "sound-name" hint
};

// A notification server on the test's session bus, served from a thread and
// main context of its own so the plugin's blocking call can be answered.
class FakeServer {
 public:
  explicit FakeServer(std::optional<std::string> refuse_with = std::nullopt) : refuse_with_(std::move(refuse_with)) {
    std::promise<std::string> ready;
    auto started = ready.get_future();
    // Started in the body rather than in the initializer list, because the thread uses context_,
    // mu_ and other members declared after thread_, which must be constructed first.
    thread_ = std::thread([this, ready = std::move(ready)]() mutable { serve(ready); });
    // Blocks until own_name() has finished, so once the constructor returns the server either owns
    // the name or start_error_ says why not.
    start_error_ = started.get();
  }
  ~FakeServer() {
    stop_ = true;
    // stop_ has to be set before the wakeup: the loop in serve() sleeps in a blocking iteration
    // and checks stop_ when it returns. The context is released only after the join, since the
    // thread uses it to the end.
    g_main_context_wakeup(context_);
    thread_.join();
    g_main_context_unref(context_);
  }
  const std::string& start_error() const { return start_error_; }
  std::vector<NotifyCall> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  // What the server tells every client on the bus, e.g. when a notification is clicked.
  void emit(const char* member, GVariant* params) {
    g_autoptr(GError) error = nullptr;
    // Sent on the server's own connection, so clients see the owner of the notification name as
    // sender. A failed ASSERT here leaves only emit(), not the calling test.
    ASSERT_TRUE(g_dbus_connection_emit_signal(connection_.get(), nullptr, "/org/freedesktop/Notifications",
                                              "org.freedesktop.Notifications", member, params, &error))
        << error->message;
  }

 private:
  void serve(std::promise<std::string>& ready) {
    // Must come before own_name(): GDBus delivers an object's calls to the context that is
    // thread-default when the object is registered. Otherwise they would go to the default
    // context, which nobody runs while show() blocks the test.
    g_main_context_push_thread_default(context_);
    std::string error = own_name();
    // Releases the constructor on success and on failure alike. With an error the loop below is
    // skipped and the thread goes straight to cleanup.
    ready.set_value(error);
    while (error.empty() && !stop_) g_main_context_iteration(context_, TRUE);
    if (connection_) {
      if (registration_) g_dbus_connection_unregister_object(connection_.get(), registration_);
      g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
      connection_ = {};
    }
    // Dispatches what closing the connection left pending, without blocking, while this context is
    // still the thread's default.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
  }

  // Returns an empty string on success. After a late failure connection_ stays set, and serve()
  // closes it.
  std::string own_name() {
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) return error->message;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    // Separate from the shared connection that notifications_activatable() uses, so closing it in
    // serve() does not cut that one off.
    connection_ = GRef<GDBusConnection>::adopt(
        g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &error));
    if (!connection_) return error->message;
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (!node) return error->message;
    static const GDBusInterfaceVTable vtable = {&FakeServer::method_call, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_.get(), "/org/freedesktop/Notifications",
                                                      node->interfaces[0], &vtable, this, nullptr, &error);
    if (!registration_) return error->message;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) return error->message;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    // 1 means primary owner. As the request does not queue, a desktop's own notification server on
    // this bus makes it fail at once instead of leaving the tests waiting.
    return result == 1 ? "" : "the notification name is taken";
  }

  static void method_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                          GVariant* params, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    // Runs on the server thread, hence the lock around calls_ further down.
    auto* self = static_cast<FakeServer*>(self_ptr);
    NotifyCall call;
    call.sender = sender;
    const gchar *app_name = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    g_autoptr(GVariantIter) actions = nullptr;
    g_autoptr(GVariantIter) hints = nullptr;
    // The & formats borrow strings from params, so they are copied into call below; the two
    // iterators are owned and freed by g_autoptr.
    g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app_name, &call.replaces, &icon, &summary, &body, &actions, &hints,
                  &call.timeout);
    call.app_name = app_name;
    call.icon = icon;
    call.summary = summary;
    call.body = body;
    // Counts array elements, not actions: one action offered as "default", "Open" gives 2.
    call.actions = g_variant_iter_n_children(actions);
    call.hints = g_variant_iter_n_children(hints);
    const gchar* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) call.action_list.push_back(action);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // Each step returns a new reference to value, which the unref at the end of the body drops;
    // key is only borrowed. A sound-name that is not a string leaves call.sound empty.
    while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
      if (g_str_equal(key, "sound-name") && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
        call.sound = g_variant_get_string(value, nullptr);
      g_variant_unref(value);
    }
    std::size_t count;
    {
      // The call is stored before any reply is sent, so once show() has returned, calls() includes
      // it, refused or not. The count is taken under the same lock so that it belongs to this
      // call.
      std::lock_guard lock(self->mu_);
      self->calls_.push_back(call);
      count = self->calls_.size();
    }
    if (self->refuse_with_) {
      g_dbus_method_invocation_return_dbus_error(invocation, self->refuse_with_->c_str(), "too many notifications");
      return;
    }
    // Ids follow the call count: the first notification gets 41, the second 42. Tests rely on
    // these numbers.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", static_cast<guint32>(40 + count)));
  }

  std::optional<std::string> refuse_with_;
  GMainContext* context_ = g_main_context_new();
  // Atomic because the test thread sets it while the server thread polls it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::string start_error_;
  GRef<GDBusConnection> connection_;
  guint registration_ = 0;
  // Guards calls_ only. The server thread sets connection_ before the promise is fulfilled and
  // clears it after stop_ is set, so emit() can use it in between without the lock.
  std::mutex mu_;
  std::vector<NotifyCall> calls_;
};

// Tells whether the bus could launch a notification server when a message is sent to the name,
// which would spoil tests that expect none. If the bus cannot be asked, the answer is false and
// those tests run.
bool notifications_activatable() {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return false;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames", nullptr,
      G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) return false;
  // The format allocates just the array; its strings point into reply. So only the array is freed,
  // and reply, declared earlier, outlives it.
  g_autofree const gchar** names = nullptr;
  g_variant_get(reply, "(^a&s)", &names);
  for (auto** n = names; n && *n; ++n)
    if (std::string(*n) == "org.freedesktop.Notifications") return true;
  return false;
}

TEST(Notification, ReachesTheServerWithTheAppNameTitleAndBody) {
  FakeServer server;
  ASSERT_EQ(server.start_error(), "");
  NotificationPlugin plugin("Vorpin");
  // The line break and the two-byte UTF-8 letter at the end must arrive unchanged in the body.
  auto first = plugin.show("Backup finished", "3 files\nsaved in caf\xC3\xA9");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, 41u);
  auto second = plugin.show("Again", "");
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(*second, 42u);

  auto calls = server.calls();
  ASSERT_EQ(calls.size(), 2u);
  const auto& c = calls[0];
  EXPECT_EQ(c.app_name, "Vorpin");
  EXPECT_EQ(c.summary, "Backup finished");
  EXPECT_EQ(c.body, "3 files\nsaved in caf\xC3\xA9");
  EXPECT_EQ(c.replaces, 0u);
  EXPECT_EQ(c.icon, "");
  EXPECT_EQ(c.actions, 0u);
  EXPECT_EQ(c.hints, 0u);
  // -1 leaves the display time to the server.
  EXPECT_EQ(c.timeout, -1);
  EXPECT_EQ(calls[1].summary, "Again");
  // One connection for the plugin's life, not one a notification.
  EXPECT_EQ(calls[1].sender, c.sender);
}

TEST(Notification, TextThatIsNotUtf8IsRepairedNotDropped) {
  FakeServer server;
  ASSERT_EQ(server.start_error(), "");
  NotificationPlugin plugin("Vorpin");
  // \xFF never occurs in UTF-8, and \xC3 starts a two-byte sequence that is cut short here. The
  // checks cover only the valid text around them, so they don't fix which replacement is used.
  auto id = plugin.show("bad \xFF title", "body \xC3");
  ASSERT_TRUE(id.ok()) << id.error();
  auto calls = server.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(g_utf8_validate(calls[0].summary.c_str(), -1, nullptr));
  EXPECT_EQ(calls[0].summary.substr(0, 4), "bad ");
  EXPECT_EQ(calls[0].summary.substr(calls[0].summary.size() - 6), " title");
  EXPECT_EQ(calls[0].body.substr(0, 5), "body ");
}

TEST(Notification, ServerErrorIsNamed) {
  FakeServer server("org.freedesktop.Notifications.Error.Busy");
  ASSERT_EQ(server.start_error(), "");
  NotificationPlugin plugin("Vorpin");
  auto id = plugin.show("t", "b");
  ASSERT_FALSE(id.ok());
  // After the plugin's own prefix come the error name given to the FakeServer constructor and the
  // message text from method_call.
  EXPECT_EQ(id.error(),
            "The notification was not shown: org.freedesktop.Notifications.Error.Busy: too many notifications");
}

TEST(Notification, WithoutAServerTheErrorSaysUnavailable) {
  if (notifications_activatable()) GTEST_SKIP() << "this bus starts a notification server on demand";
  NotificationPlugin plugin("Vorpin");
  auto id = plugin.show("t", "b");
  ASSERT_FALSE(id.ok());
  // rfind with position 0 tests for a prefix; the bus daemon's own wording after the error name is
  // left open.
  EXPECT_EQ(id.error().rfind("Notifications are unavailable: org.freedesktop.DBus.Error.ServiceUnknown: ", 0), 0u)
      << id.error();
}

TEST(Notification, WithoutABusTheErrorSaysUnavailable) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vorpin-nobus-XXXXXX").string();
  std::filesystem::path dir = mkdtemp(tmpl.data());
  // The address names a socket that does not exist in a freshly made directory, so connecting
  // fails whatever the session bus is like.
  NotificationPlugin plugin("Vorpin", "unix:path=" + (dir / "no-bus").string());
  auto id = plugin.show("t", "b");
  // Removed before the assertions, as a failing ASSERT would return and leave the directory
  // behind.
  std::filesystem::remove_all(dir);
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error().rfind("Notifications are unavailable: ", 0), 0u) << id.error();
  EXPECT_GT(id.error().size(), std::string("Notifications are unavailable: ").size());
}

TEST(Notification, ServerStartedAfterAFailureIsReached) {
  if (notifications_activatable()) GTEST_SKIP() << "this bus starts a notification server on demand";
  NotificationPlugin plugin("Vorpin");
  // The same plugin object is used again below, so this failure must not be remembered as
  // permanent.
  ASSERT_FALSE(plugin.show("early", "").ok());
  FakeServer server;
  ASSERT_EQ(server.start_error(), "");
  auto id = plugin.show("late", "");
  ASSERT_TRUE(id.ok()) << id.error();
  ASSERT_EQ(server.calls().size(), 1u);
  EXPECT_EQ(server.calls()[0].summary, "late");
}


// Runs the default main context, where the plugin's bus signals arrive, until done.
bool wait_for(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The iteration below blocks until something happens. This 50 ms timer wakes it when no signal
    // comes, so done and the ten-second deadline are still checked.
    SourcePtr tick(g_timeout_source_new(50));
    g_source_set_callback(tick.get(), [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick.get(), nullptr);
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

TEST(NotificationClick, AlertsOfferTheClickAndCarryTheirSound) {
  FakeServer server;
  ASSERT_EQ(server.start_error(), "");
  NotificationPlugin plugin("Vorpin");
  PageNotification alert{"Ada", "hi", 777u, {{"path", "/p/ab12/chat"}}, "message-new-instant"};
  ASSERT_TRUE(plugin.show(alert).ok());
  // No sound and no page id: the click action is still offered, but there are no hints. The plain
  // two-string show() below offers no action at all.
  ASSERT_TRUE(plugin.show(PageNotification{"Quiet", "", std::nullopt, {}, ""}).ok());
  ASSERT_TRUE(plugin.show("Plain", "").ok());
  auto calls = server.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].action_list, (std::vector<std::string>{"default", "Open"}));
  EXPECT_EQ(calls[0].sound, "message-new-instant");
  EXPECT_EQ(calls[0].hints, 1u);
  EXPECT_EQ(calls[1].action_list, (std::vector<std::string>{"default", "Open"}));
  EXPECT_EQ(calls[1].hints, 0u);
  EXPECT_TRUE(calls[2].action_list.empty());
}

TEST(NotificationClick, OnlyAClickOnOneOfOurAlertsReachesTheSink) {
  FakeServer server;
  ASSERT_EQ(server.start_error(), "");
  NotificationPlugin plugin("Vorpin");
  std::vector<NotificationClick> clicks;
  // The sink fills clicks while wait_for() runs the default context on this same thread, so no
  // lock is needed.
  plugin.on_click([&](const NotificationClick& c) { clicks.push_back(c); });

  auto alert = plugin.show(PageNotification{"Ada", "hi", 777u, {{"path", "/p/ab12/chat"}}, ""});
  ASSERT_TRUE(alert.ok()) << alert.error();
  auto plain = plugin.show("Plain", "");
  ASSERT_TRUE(plain.ok());
  auto unnamed = plugin.show(PageNotification{"Bo", "", std::nullopt, {}, ""});
  ASSERT_TRUE(unnamed.ok());

  // Signals arrive in the order sent: once the last one is seen, the ones before it were handled.
  server.emit("ActionInvoked", g_variant_new("(us)", *plain, "default"));    // not a page's alert
  server.emit("ActionInvoked", g_variant_new("(us)", 9999u, "default"));     // another program's
  server.emit("ActionInvoked", g_variant_new("(us)", *alert, "reply"));      // no such action offered
  server.emit("ActionInvoked", g_variant_new("(us)", *alert, "default"));
  ASSERT_TRUE(wait_for([&] { return clicks.size() >= 1; }));
  // Exactly one entry shows that the three signals sent earlier were ignored and not merely late.
  ASSERT_EQ(clicks.size(), 1u);
  // The sink gets the page's id, 777, not the 41 that the server assigned.
  EXPECT_EQ(clicks[0].id, 777u);
  EXPECT_EQ(clicks[0].extra, nlohmann::json({{"path", "/p/ab12/chat"}}));

  // A closed alert is forgotten; one without a page id is known by the server's.
  server.emit("NotificationClosed", g_variant_new("(uu)", *alert, 2u));
  server.emit("ActionInvoked", g_variant_new("(us)", *alert, "default"));
  // Serves as the marker for the click before it: when this one arrives, the click on the closed
  // alert has already been dropped, so the total is 2 and not 3.
  server.emit("ActionInvoked", g_variant_new("(us)", *unnamed, "default"));
  ASSERT_TRUE(wait_for([&] { return clicks.size() >= 2; }));
  ASSERT_EQ(clicks.size(), 2u);
  // With no page id the server's number, 43 for the third notification, is passed on, and the
  // empty extra arrives as an empty object.
  EXPECT_EQ(clicks[1].id, *unnamed);
  EXPECT_EQ(clicks[1].extra, nlohmann::json::object());
}

TEST(NotificationClick, ListenersLastForThePageLoadThatRegistered) {
  NotificationPlugin plugin("Vorpin");
  plugin.add_listener("main", 3);
  EXPECT_TRUE(plugin.listening("main", 3));
  EXPECT_FALSE(plugin.listening("main", 4));
  EXPECT_FALSE(plugin.listening("call-a-b", 3));
  // Registering the same name with 4 replaces the entry for 3 instead of adding a second one. No
  // server is needed, as nothing is shown here.
  plugin.add_listener("main", 4);
  EXPECT_FALSE(plugin.listening("main", 3));
  EXPECT_TRUE(plugin.listening("main", 4));
}

}  // namespace
}  // namespace vorpin
