/*
 * Shows an icon in the desktop tray by exporting two D-Bus objects, the item and its menu, and
 * announcing the item to the tray watcher. Tray::create builds one heap State whose address the
 * bus callbacks get as user data, directly or inside a Call, so it must not move and must outlive
 * what it registers. Menu clicks go through select() into a queue and reach on_select from an idle
 * source. Watcher events and query answers set host_registered, and update() turns that into
 * on_host_changed. Teardown cancels calls first, then takes the registrations back in reverse.
 */
#include "framework/plugins/tray.h"
#include "framework/glib_ptr.h"

#include <unistd.h>

#include <deque>
#include <string_view>
#include <utility>

#include "framework/gobject.h"
#include "framework/plugins/tray_menu.h"

namespace vorpin {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
// With this flag the bus answers at once when the name is taken instead of putting us in its
// waiting line, so own_name can move on to the next number.
constexpr uint32_t kDoNotQueue = 4;     // RequestName flag
constexpr uint32_t kPrimaryOwner = 1;   // RequestName reply
// Each try is a blocking round trip to the bus, so this also bounds how long creation can keep the
// thread waiting on taken names.
constexpr int kMaxNameTries = 64;

const char kItemIntrospection[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>)xml";

// Takes back one registration with the bus when it goes.
class Undo {
 public:
  explicit Undo(std::function<void()> fn) : fn_(std::move(fn)) {}
  // The exchange empties the source. A moved-from std::function has no promised state, and when
  // the vector of registrations grows, a source that still held its function would undo a live
  // registration.
  Undo(Undo&& other) noexcept : fn_(std::exchange(other.fn_, nullptr)) {}
  Undo& operator=(Undo&&) = delete;
  ~Undo() {
    if (fn_) fn_();
  }

 private:
  std::function<void()> fn_;
};

// GVariant strings must be UTF-8; a bad byte would otherwise abort the reply.
std::string valid_utf8(const std::string& s) {
  // The length is passed explicitly, so a NUL inside the string counts as invalid too and is
  // replaced. Callers can then hand c_str() to GVariant without losing the rest of the text.
  if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return s;
  g_autofree char* fixed = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
  return fixed;
}

// Hosts take ARGB32 in network byte order.
std::vector<uint8_t> argb_of(const std::vector<uint8_t>& rgba) {
  // Moves alpha to the front of each pixel: R, G, B, A = 10, 20, 30, 255 becomes 255, 10, 20, 30.
  // Writing i + 3 < size, not i < size - 3, keeps an empty input from wrapping around.
  std::vector<uint8_t> out(rgba.size());
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    out[i] = rgba[i + 3];
    out[i + 1] = rgba[i];
    out[i + 2] = rgba[i + 1];
    out[i + 3] = rgba[i + 2];
  }
  return out;
}

// The element type is given because an empty array has no child to infer it from. The result is
// floating and is taken over by the container or the property reply it goes into.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Errors that mean the watcher has no such property, which counts as a host present.
bool lacks_property(const GError* e) {
  return g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
}

// Tries -1, -2 and so on after the process id, so for pid 4242 the second tray gets
// "org.kde.StatusNotifierItem-4242-2". A taken name moves on to the next number, while a failed
// bus call ends the search at once.
Result<std::string> own_name(GDBusConnection* bus) {
  for (int n = 1; n <= kMaxNameTries; n++) {
    std::string name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(n);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, &error);
    if (!reply) return fail(std::string("cannot own a tray item name: ") + error->message);
    uint32_t code = 0;
    g_variant_get(reply, "(u)", &code);
    if (code == kPrimaryOwner) return name;
    // Otherwise another tray of this process holds it, on this connection or another.
  }
  return fail("no free tray item name");
}

}  // namespace

struct Tray::State {
  TraySpec spec;
  GRef<GDBusConnection> bus;
  // The thread-default context at creation. The idle source that delivers clicks is attached here,
  // so on_select runs in the same loop as the bus callbacks.
  ContextPtr context;
  NodeInfoPtr item_info, menu_info;
  // Converted once in create(); each read of IconPixmap copies from it.
  std::vector<uint8_t> argb;
  std::string bus_name;
  // Goes up with each set_items and is sent both in LayoutUpdated and in GetLayout replies, so a
  // host can tell which menu it holds.
  uint32_t revision = 1;
  std::vector<Undo> registrations;  // taken back last first

  std::string watcher;  // the watcher's unique name; empty: none on the bus
  // What the current watcher last told us. `available` below is what the hook was last told, and
  // update() compares the two.
  bool host_registered = false;
  bool available = false;
  uint64_t host_query = 0;   // a later query or signal outdates earlier answers
  GRef<GCancellable> calls;  // calls to the current watcher

  // Ids, not indexes: a set_items between the click and its delivery must not turn the click into
  // one on another item.
  std::deque<std::string> selected;
  SourcePtr select_source;

  // Cancelling comes first, so replies that arrive later see it and leave this object alone.
  // Clicks still queued are dropped. The registrations are popped by hand because a vector
  // promises no order of destruction: watching stops first, then the name is released, and the
  // objects behind it go last.
  ~State() {
    g_cancellable_cancel(calls.get());
    select_source.reset();
    while (!registrations.empty()) registrations.pop_back();
    // Holds the connection until what was queued (a last reply, the name's release) is
    // sent, even when this was its last user.
    g_dbus_connection_flush(bus.get(), nullptr, nullptr, nullptr);
  }

  // A reply's context; what it points at may be gone once `cancel` fired.
  struct Call {
    // A plain pointer, to be followed only after checking that `cancel` has not fired. The Call
    // holds its own reference to the cancellable, so that check works even when the State is gone.
    State* self;
    GRef<GCancellable> cancel;
    // The host_query number this call was sent with; registration passes 0 and does not compare
    // it.
    uint64_t query;
  };

  // Calls go to the watcher's unique name, so one meant for an old watcher cannot land at its
  // successor.
  void call_watcher(const char* iface, const char* method, GVariant* params, const GVariantType* reply,
                    GAsyncReadyCallback done, uint64_t query) {
    // Ownership passes to `done`, which must put the pointer back into a unique_ptr. GIO runs that
    // callback on failure and cancellation too, so the Call is freed in each case.
    auto call = std::make_unique<Call>(Call{this, calls, query});
    g_dbus_connection_call(bus.get(), watcher.c_str(), kWatcherPath, iface, method, params, reply,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, calls.get(), done, call.release());
  }

  // A cancelled GCancellable stays cancelled, so later calls need a new one. Calls under way keep
  // the old one through their Call and end without effect.
  void forget_calls() {
    g_cancellable_cancel(calls.get());
    calls = GRef<GCancellable>::adopt(g_cancellable_new());
  }

  // The number is raised before sending, so of several answers under way only the newest counts.
  // If query 5 is out and a signal raises the number to 6, the answer to 5 is dropped.
  void query_host() {
    call_watcher("org.freedesktop.DBus.Properties", "Get",
                 g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered"),
                 G_VARIANT_TYPE("(v)"), host_answered, ++host_query);
  }

  // Hooks go last: they may destroy the tray.
  void update() {
    bool now = !watcher.empty() && host_registered;
    if (now == available) return;
    available = now;
    // The hook is copied out of spec first: if it destroys the tray, the function being run must
    // not be destroyed with it. Nothing may touch this object after the call, in here or in the
    // callers.
    if (auto hook = spec.on_host_changed) hook(now);
  }

  void warn(const std::string& message) {
    if (auto hook = spec.on_warning) hook(message);
  }

  // Waiting for the loop lets the D-Bus handler finish before any hook runs. The hook may then
  // destroy the tray or replace the items, which would pull them from under a handler still
  // working on them.
  void select(std::string id) {
    selected.push_back(std::move(id));
    // A pending source drains the whole queue, so one is enough however many clicks arrive.
    if (select_source) return;
    select_source.reset(g_idle_source_new());
    g_source_set_callback(select_source.get(), run_select, this, nullptr);
    g_source_attach(select_source.get(), context.get());
  }

  // No destination, so the signal goes to whoever listens. `params` is floating and taken over by
  // the call; a null one sends a signal without arguments. A failure to send is ignored.
  void emit(const char* path, const char* iface, const char* name, GVariant* params) {
    g_dbus_connection_emit_signal(bus.get(), nullptr, path, iface, name, params, nullptr);
  }

  GVariant* item_property(std::string_view name) const;

  static void registered(GObject* source, GAsyncResult* result, gpointer data);
  static void host_answered(GObject* source, GAsyncResult* result, gpointer data);
  static gboolean run_select(gpointer data);
};

// Builds a new floating value on each read, so changes to spec show without further bookkeeping.
// An unknown name gives null, which item_get turns into a D-Bus error.
GVariant* Tray::State::item_property(std::string_view name) const {
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(spec.id.c_str());
  if (name == "Title") return g_variant_new_string((spec.title.empty() ? spec.id : spec.title).c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconPixmap") {
    g_auto(GVariantBuilder) b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
    g_variant_builder_add(&b, "(ii@ay)", spec.icon_width, spec.icon_height,
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
    return g_variant_builder_end(&b);
  }
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
  if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
      name == "AttentionMovieName")
    return g_variant_new_string("");
  // The text goes into the third field, the tooltip's title, and the description after it stays
  // empty.
  if (name == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), spec.tooltip.c_str(), "");
  if (name == "ItemIsMenu") return g_variant_new_boolean(TRUE);
  if (name == "Menu") return g_variant_new_object_path(tray_menu::kPath);
  return nullptr;
}

void Tray::State::registered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // The cancel check also protects `self`, which is used only below. Past this line there is no
  // reply, so `error` is set.
  if (g_cancellable_is_cancelled(call->cancel.get()) || reply) return;
  call->self->warn(std::string("the tray watcher did not take the item: ") + error->message);
}

void Tray::State::host_answered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // Has to come before any use of call->self, which may already be destroyed when the call was
  // cancelled.
  if (g_cancellable_is_cancelled(call->cancel.get())) return;
  State* self = call->self;
  if (call->query != self->host_query) return;
  // Stays true unless the watcher plainly says no: a value that is not a boolean, or an error
  // saying the property does not exist, counts as a host. Other errors leave the known state as it
  // is.
  bool host = true;
  if (reply) {
    g_autoptr(GVariant) value = nullptr;
    g_variant_get(reply, "(v)", &value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) host = g_variant_get_boolean(value);
  } else if (!lacks_property(error)) {
    // A watcher going away answers like this too; its vanishing is handled apart.
    return;
  }
  self->host_registered = host;
  self->update();
}

// Delivers one click for each turn of the loop. With "open" and "quit" queued, the first turn
// delivers "open" and continues; the second delivers "quit" and removes the source. The queue is
// not empty on entry, since select() pushes before it attaches.
gboolean Tray::State::run_select(gpointer data) {
  auto* self = static_cast<State*>(data);
  std::string id = std::move(self->selected.front());
  self->selected.pop_front();
  // Worked out before the hook runs, because `self` may be gone afterwards and the return value
  // still needs it.
  bool more = !self->selected.empty();
  // Cleared before the hook, so a click that arrives while the hook runs attaches a new source
  // instead of relying on this one, which is about to be removed.
  if (!more) self->select_source.reset();
  // One a turn, so a hook that destroys the tray leaves nothing else to run.
  if (auto hook = self->spec.on_select) hook(id);
  return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

namespace {

using State = Tray::State;

// All four item methods end here. They have no out arguments, so an empty reply is a complete
// answer and the host is not left waiting.
void item_call(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
               GDBusMethodInvocation* invocation, gpointer) {
  // The icon itself does nothing when clicked: hosts open the menu (ItemIsMenu).
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// GDBus requires an error to be set whenever null is returned.
GVariant* item_get(GDBusConnection*, const char*, const char*, const char*, const char* name, GError** error,
                   gpointer data) {
  GVariant* value = static_cast<State*>(data)->item_property(name);
  if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
  return value;
}

// The menu code knows only positions; the callback turns one into the item's id right away, while
// the items are still those the call was checked against.
void menu_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
               GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<State*>(data);
  tray_menu::handle_call({self->spec.items, self->revision}, method, params, invocation,
                         [self](std::size_t index) { self->select(self->spec.items[index].id); });
}

GVariant* menu_get(GDBusConnection*, const char*, const char*, const char*, const char* name, GError** error,
                   gpointer) {
  GVariant* value = tray_menu::property(name);
  if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
  return value;
}

// The setter is null because the interfaces declare their properties read-only.
const GDBusInterfaceVTable kItemVTable = {item_call, item_get, nullptr, {}};
const GDBusInterfaceVTable kMenuVTable = {menu_call, menu_get, nullptr, {}};

// Replies from an earlier watcher are dropped, and no host is assumed until this one answers, so
// the hook reports true only after an answer or a signal. update() stays last because its hook may
// destroy the tray.
void watcher_appeared(GDBusConnection*, const char*, const char* owner, gpointer data) {
  auto* self = static_cast<State*>(data);
  self->forget_calls();
  self->watcher = owner;
  self->host_registered = false;
  // Each new watcher knows nothing of us.
  self->call_watcher(kWatcherInterface, "RegisterStatusNotifierItem", g_variant_new("(s)", self->bus_name.c_str()),
                     nullptr, State::registered, 0);
  self->query_host();
  self->update();
}

// Also runs at the start when no watcher is on the bus. `available` is false then, so update()
// calls no hook.
void watcher_vanished(GDBusConnection*, const char*, gpointer data) {
  auto* self = static_cast<State*>(data);
  self->forget_calls();
  self->watcher.clear();
  self->host_registered = false;
  self->update();
}

void watcher_signal(GDBusConnection*, const char* sender, const char*, const char*, const char* member, GVariant*,
                    gpointer data) {
  auto* self = static_cast<State*>(data);
  if (self->watcher.empty() || self->watcher != sender) return;
  std::string_view m(member);
  if (m == "StatusNotifierHostRegistered") {
    // An answer still under way may have been given before this host appeared, and would wrongly
    // set the state back to false.
    ++self->host_query;
    self->host_registered = true;
    self->update();
  } else if (m == "StatusNotifierHostUnregistered") {
    // Other hosts may remain: the watcher knows.
    self->query_host();
  }
}

// Registers &s as user data, so the State must already be at its final address. Each success adds
// its own undo, so when a later step of create() fails, destroying the State takes back just what
// was done.
Result<guint> export_object(State& s, const char* path, const char* xml, NodeInfoPtr& info,
                            const GDBusInterfaceVTable* vtable) {
  g_autoptr(GError) error = nullptr;
  info.reset(g_dbus_node_info_new_for_xml(xml, &error));
  if (!info) return fail(std::string("bad tray interface: ") + error->message);
  guint id = g_dbus_connection_register_object(s.bus.get(), path, info->interfaces[0], vtable, &s, nullptr, &error);
  if (!id) return fail(std::string("cannot export ") + path + ": " + error->message);
  // The lambda holds its own reference to the connection, so it does not depend on the State's
  // fields.
  s.registrations.emplace_back([bus = s.bus, id] { g_dbus_connection_unregister_object(bus.get(), id); });
  return id;
}

}  // namespace

Result<std::unique_ptr<Tray>> Tray::create(GDBusConnection* bus_or_null, TraySpec spec) {
  // Both sizes are checked to be positive before the cast to size_t, and the cast makes the
  // product unsigned and wide. A 32 x 32 icon must have exactly 4096 bytes.
  if (spec.icon_width <= 0 || spec.icon_height <= 0 ||
      spec.icon_rgba.size() != static_cast<std::size_t>(spec.icon_width) * spec.icon_height * 4)
    return fail("the tray icon is not width x height RGBA pixels");
  auto s = std::make_unique<State>();
  if (bus_or_null) {
    // The caller keeps its own reference, so one is added here; g_bus_get_sync below returns a
    // reference that is already ours.
    s->bus = GRef<GDBusConnection>::ref(bus_or_null);
  } else {
    g_autoptr(GError) error = nullptr;
    s->bus = GRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!s->bus) return fail(std::string("no session bus: ") + error->message);
  }
  s->context.reset(g_main_context_ref_thread_default());
  s->calls = GRef<GCancellable>::adopt(g_cancellable_new());
  // Only text that goes over the bus is repaired. Item ids stay as given, since they go only to
  // on_select and must match what the caller passed.
  spec.id = valid_utf8(spec.id);
  spec.title = valid_utf8(spec.title);
  spec.tooltip = valid_utf8(spec.tooltip);
  for (auto& item : spec.items) item.text = valid_utf8(item.text);
  s->argb = argb_of(spec.icon_rgba);
  s->spec = std::move(spec);

  // Objects first, so a host that sees the name finds them.
  if (auto r = export_object(*s, kItemPath, kItemIntrospection, s->item_info, &kItemVTable); !r)
    return fail(r.error());
  if (auto r = export_object(*s, tray_menu::kPath, tray_menu::kIntrospection, s->menu_info, &kMenuVTable); !r)
    return fail(r.error());
  auto name = own_name(s->bus.get());
  if (!name) return fail(name.error());
  s->bus_name = *name;
  // Sent without waiting for an answer; the flush in ~State sees that it leaves.
  s->registrations.emplace_back([bus = s->bus, name = *name] {
    g_dbus_connection_call(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "ReleaseName", g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, nullptr, nullptr);
  });

  // The sender is checked against the watcher's owner, so only the path is matched here.
  guint sub = g_dbus_connection_signal_subscribe(s->bus.get(), nullptr, kWatcherInterface, nullptr, kWatcherPath,
                                                 nullptr, G_DBUS_SIGNAL_FLAGS_NONE, watcher_signal, s.get(), nullptr);
  s->registrations.emplace_back([bus = s->bus, sub] { g_dbus_connection_signal_unsubscribe(bus.get(), sub); });
  // Comes after bus_name is set, because watcher_appeared sends it, and after the subscription, so
  // signals from a watcher just found are already being received. The first callback comes from
  // the main loop, not from inside this call.
  guint watch = g_bus_watch_name_on_connection(s->bus.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               watcher_appeared, watcher_vanished, s.get(), nullptr);
  s->registrations.emplace_back([watch] { g_bus_unwatch_name(watch); });
  return std::unique_ptr<Tray>(new Tray(std::move(s)));
}

Tray::Tray(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because the unique_ptr needs the complete State to delete it.
Tray::~Tray() = default;

bool Tray::host_available() const { return state_->available; }
const std::string& Tray::bus_name() const { return state_->bus_name; }
uint32_t Tray::menu_revision() const { return state_->revision; }

// The signal carries no text; hosts read the ToolTip property again, so spec must be updated
// first.
void Tray::set_tooltip(std::string text) {
  state_->spec.tooltip = valid_utf8(text);
  state_->emit(kItemPath, kItemInterface, "NewToolTip", nullptr);
}

// The revision is raised before the signal, so the number announced is the one GetLayout then
// returns; the first call announces 2. Parent 0 is the root, which tells hosts that the whole menu
// changed. Clicks already queued keep their old ids.
void Tray::set_items(std::vector<TrayItem> items) {
  for (auto& item : items) item.text = valid_utf8(item.text);
  state_->spec.items = std::move(items);
  state_->revision++;
  state_->emit(tray_menu::kPath, tray_menu::kInterface, "LayoutUpdated",
               g_variant_new("(ui)", state_->revision, 0));
}

}  // namespace vorpin
