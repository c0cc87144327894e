// The tray item on the bus: its name and properties, and how it follows the watcher.
#include <unistd.h>

#include <string>
#include <vector>

#include "tray_fixture.h"

namespace vorpin::testing {
namespace {

using std::chrono::milliseconds;
using TrayItemTest = TrayBusTest;
using TrayWatcherTest = TrayBusTest;

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemIface = "org.kde.StatusNotifierItem";

// Renders one property as text so that a single table can compare values of different types. A key
// that is absent gives "<missing>", which keeps it apart from a property that is present but
// empty.
std::string string_of(GVariant* dict, const char* key) {
  g_autoptr(GVariant) v = g_variant_lookup_value(dict, key, nullptr);
  if (!v) return "<missing>";
  // Strings and object paths are taken bare. Through the printer below, the Menu path would come
  // out as objectpath '/MenuBar', quotes and type included.
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH))
    return g_variant_get_string(v, nullptr);
  // TRUE adds type annotations where the text alone would be ambiguous: an empty pixmap list
  // prints as "@a(iiay) []", and an unsigned zero would print as "uint32 0". A WindowId of "0"
  // therefore also pins the type to int32.
  g_autofree char* printed = g_variant_print(v, TRUE);
  return printed;
}

TEST_F(TrayItemTest, RegistersItsOwnNameWithTheWatcher) {
  auto& watcher = start_watcher();
  Tray& tray = make_tray();
  EXPECT_EQ(tray.bus_name(), "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1");
  // Registration reaches the watcher and availability reaches the tray by separate messages, so
  // both are awaited before either is checked.
  ASSERT_TRUE(pump_until([&] { return !watcher.registrations().empty() && tray.host_available(); }));
  ASSERT_EQ(watcher.registrations().size(), 1u);
  EXPECT_EQ(watcher.registrations()[0].service, tray.bus_name());
  // The call comes from the connection that owns the name, so a host finds the item there.
  EXPECT_EQ(watcher.registrations()[0].sender, name_owner(tray.bus_name()));
  // Exactly one report: the tray does not announce an initial false before the host is found.
  EXPECT_EQ(host_changes_, std::vector<bool>{true});
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(TrayItemTest, PropertiesReadOverTheBus) {
  // No watcher runs in this test, so the item has to serve its properties whether or not it is
  // registered.
  Tray& tray = make_tray();
  VariantPtr all = get_all(tray.bus_name(), kItemPath, kItemIface);
  ASSERT_TRUE(all);
  struct Case {
    const char* key;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{{"Category", "ApplicationStatus"},
                                         {"Id", "vorpin"},
                                         {"Title", "Vorpin"},
                                         {"Status", "Active"},
                                         {"WindowId", "0"},
                                         {"IconName", ""},
                                         {"OverlayIconName", ""},
                                         {"OverlayIconPixmap", "@a(iiay) []"},
                                         {"AttentionIconName", ""},
                                         {"AttentionIconPixmap", "@a(iiay) []"},
                                         {"AttentionMovieName", ""},
                                         {"ItemIsMenu", "true"},
                                         {"Menu", "/MenuBar"}})
    EXPECT_EQ(string_of(all.get(), c.key), c.want) << c.key;

  // Looking the value up with a type returns null on a mismatch, so the assertion after it checks
  // the signature as well as the presence.
  g_autoptr(GVariant) tip = g_variant_lookup_value(all.get(), "ToolTip", G_VARIANT_TYPE("(sa(iiay)ss)"));
  ASSERT_TRUE(tip);
  const char *icon_name, *title, *text;
  g_autoptr(GVariant) tip_pixmaps = nullptr;
  // The &s pointers borrow from tip and live as long as it does, while @a(iiay) hands out a new
  // reference that tip_pixmaps releases.
  g_variant_get(tip, "(&s@a(iiay)&s&s)", &icon_name, &tip_pixmaps, &title, &text);
  EXPECT_STREQ(icon_name, "");
  EXPECT_EQ(g_variant_n_children(tip_pixmaps), 0u);
  EXPECT_STREQ(title, "Vorpin \xE2\x80\x94 running in the background");
  EXPECT_STREQ(text, "");

  g_autoptr(GVariant) pixmaps = g_variant_lookup_value(all.get(), "IconPixmap", G_VARIANT_TYPE("a(iiay)"));
  ASSERT_TRUE(pixmaps);
  ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
  int32_t w = 0, h = 0;
  g_autoptr(GVariant) bytes = nullptr;
  g_variant_get_child(pixmaps, 0, "(ii@ay)", &w, &h, &bytes);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 32);
  gsize n = 0;
  const auto* argb = static_cast<const uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
  ASSERT_EQ(n, 4096u);
  // Starts fully transparent, so a stray pixel outside kIconPixels fails the comparison too.
  std::vector<uint8_t> want(4096, 0);
  for (const Pixel& p : kIconPixels) {
    // Rows follow one another without padding, four bytes a pixel: x = 5, y = 2 lands at (2 * 32 +
    // 5) * 4 = 276.
    std::size_t at = (static_cast<std::size_t>(p.y) * 32 + p.x) * 4;
    // Alpha goes first on the bus, followed by red, green and blue.
    want[at] = p.a, want[at + 1] = p.r, want[at + 2] = p.g, want[at + 3] = p.b;
  }
  EXPECT_EQ(std::vector<uint8_t>(argb, argb + n), want);
  // Byte 128 is 32 * 4, the alpha of x = 0, y = 1. With rows and columns swapped, that pixel would
  // sit at byte 4 instead.
  EXPECT_EQ(argb[128], 0x04) << "the second row starts with the pixel below the first";
}

TEST_F(TrayItemTest, ClicksOnTheIconAreAnsweredAndIgnored) {
  Tray& tray = make_tray();
  struct Case {
    const char* method;
    GVariant* params;
  };
  for (const Case& c : std::vector<Case>{{"Activate", g_variant_new("(ii)", 10, 20)},
                                         {"SecondaryActivate", g_variant_new("(ii)", 10, 20)},
                                         {"ContextMenu", g_variant_new("(ii)", 10, 20)},
                                         {"Scroll", g_variant_new("(is)", 1, "vertical")}})
    EXPECT_EQ(call(tray.bus_name(), kItemPath, kItemIface, c.method, c.params).error, "") << c.method;
  // The replies are already in; this gives a late callback time to reach selected_ before it is
  // checked to be empty.
  pump_for(milliseconds(50));
  EXPECT_TRUE(selected_.empty());
}

TEST_F(TrayItemTest, NewTooltipIsAnnouncedAndRead) {
  Tray& tray = make_tray();
  // Recording has to start before the tooltip changes, or the signal could pass unseen.
  record_signals(kItemIface);
  tray.set_tooltip("Vorpin \u2014 3 new messages");
  ASSERT_TRUE(pump_until([&] { return !seen_.empty(); }));
  EXPECT_EQ(seen_[0].member, "NewToolTip");
  EXPECT_EQ(seen_[0].sender, name_owner(tray.bus_name()));
  // Reads the property again after the signal, as a host would, to show that the new text is
  // already in place by then.
  VariantPtr all = get_all(tray.bus_name(), kItemPath, kItemIface);
  ASSERT_TRUE(all);
  g_autoptr(GVariant) tip = g_variant_lookup_value(all.get(), "ToolTip", G_VARIANT_TYPE("(sa(iiay)ss)"));
  const char* title = nullptr;
  // Child 2 of (sa(iiay)ss) is the title, after the icon name and the pixmaps.
  g_variant_get_child(tip, 2, "&s", &title);
  EXPECT_STREQ(title, "Vorpin \xE2\x80\x94 3 new messages");
}

TEST_F(TrayItemTest, BadTextIsMadeValidRatherThanBreakingReplies) {
  TraySpec s = spec();
  // The byte ff cannot occur in UTF-8, and D-Bus strings must be valid UTF-8. The tray is expected
  // to put U+FFFD, bytes EF BF BD, in its place.
  s.tooltip = "Vorpin \xff";
  auto made = Tray::create(nullptr, std::move(s));
  ASSERT_TRUE(made) << made.error();
  VariantPtr all = get_all((*made)->bus_name(), kItemPath, kItemIface);
  ASSERT_TRUE(all);
  g_autoptr(GVariant) tip = g_variant_lookup_value(all.get(), "ToolTip", G_VARIANT_TYPE("(sa(iiay)ss)"));
  const char* title = nullptr;
  g_variant_get_child(tip, 2, "&s", &title);
  EXPECT_STREQ(title, "Vorpin \xEF\xBF\xBD");
}

TEST_F(TrayItemTest, RefusesAnIconOfTheWrongSize) {
  // A 32 x 32 icon takes 4096 bytes. The sizes are none at all, one byte short and one whole pixel
  // too many, so a buffer that is merely large enough is refused as well.
  for (std::size_t size : {std::size_t{0}, std::size_t{4095}, std::size_t{4100}}) {
    TraySpec s = spec();
    s.icon_rgba.resize(size);
    auto made = Tray::create(nullptr, std::move(s));
    EXPECT_FALSE(made) << size;
  }
  TraySpec zero = spec();
  zero.icon_width = 0;
  EXPECT_FALSE(Tray::create(nullptr, std::move(zero)));
}

TEST_F(TrayItemTest, GoingAwayReleasesTheNameAndTheObjects) {
  // On a connection that stays up, so only the tray itself can give things back.
  GRef<GDBusConnection> bus = connect();
  auto made = Tray::create(bus.get(), spec());
  ASSERT_TRUE(made) << made.error();
  // Copied out, because the tray is destroyed before the name is looked up again.
  std::string name = (*made)->bus_name();
  std::string owner = g_dbus_connection_get_unique_name(bus.get());
  // Makes sure the name was held to begin with; otherwise the wait for its release would prove
  // nothing.
  ASSERT_EQ(name_owner(name), owner);
  made->reset();
  // The release travels to the bus and takes effect there later, hence the polling.
  EXPECT_TRUE(pump_until([&] { return !name_has_owner(name); }));
  // Addressed to the connection's unique name, as the item's own name has no owner by now. The
  // error then speaks of the missing object and not of a missing service.
  EXPECT_EQ(call(owner, kItemPath, kItemIface, "Activate", g_variant_new("(ii)", 0, 0)).error,
            "org.freedesktop.DBus.Error.UnknownMethod");
  // The menu is a second object at its own path, so its removal is checked separately.
  EXPECT_EQ(call(owner, "/MenuBar", "com.canonical.dbusmenu", "AboutToShow", g_variant_new("(i)", 0)).error,
            "org.freedesktop.DBus.Error.UnknownMethod");
  // The paths are free for the next tray on that connection, under the same name.
  auto again = Tray::create(bus.get(), spec());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)->bus_name(), name);
  // The tray goes while its connection is still open, and the loop runs briefly before the
  // connection is closed.
  again->reset();
  pump_for(std::chrono::milliseconds(20));
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
}

TEST_F(TrayItemTest, OneTrayAConnectionAndAFreshNumberOnAnother) {
  Tray& first = make_tray();
  auto second = Tray::create(nullptr, spec());
  EXPECT_FALSE(second) << "the item paths are taken on this connection";
  // The failed attempt must not release the name that the first tray holds.
  EXPECT_TRUE(name_has_owner(first.bus_name()));

  auto other = Tray::create(host_.get(), spec());
  ASSERT_TRUE(other) << other.error();
  // The first tray still holds 1, so this one takes 2. The refused attempt in between has used up
  // no number.
  EXPECT_EQ((*other)->bus_name(), "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-2");
  EXPECT_EQ(name_owner((*other)->bus_name()), g_dbus_connection_get_unique_name(host_.get()));
  // The first tray must still answer with a second one in the same process.
  VariantPtr all = get_all(first.bus_name(), kItemPath, kItemIface);
  ASSERT_TRUE(all);
  EXPECT_EQ(string_of(all.get(), "Id"), "vorpin");
}

TEST_F(TrayWatcherTest, WithoutAWatcherNoHostIsAvailable) {
  Tray& tray = make_tray();
  // There is no event to wait for when nothing should happen, so the loop runs for a fixed time in
  // which a wrong report could show up.
  pump_for(milliseconds(200));
  EXPECT_FALSE(tray.host_available());
  EXPECT_TRUE(host_changes_.empty());
  // A desktop without a watcher is an ordinary state and gives no warning.
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(TrayWatcherTest, FollowsTheWatcherComingAndGoing) {
  Tray& tray = make_tray();
  pump_for(milliseconds(100));
  ASSERT_FALSE(tray.host_available());

  auto& first = start_watcher();
  ASSERT_TRUE(pump_until([&] { return tray.host_available(); }));
  ASSERT_EQ(first.registrations().size(), 1u);
  EXPECT_EQ(first.registrations()[0].service, tray.bus_name());
  EXPECT_EQ(host_changes_, std::vector<bool>{true});

  // Dropping the watcher takes it off the bus. The reference first is not used past this point.
  watcher_.reset();
  ASSERT_TRUE(pump_until([&] { return !tray.host_available(); }));
  EXPECT_EQ(host_changes_, (std::vector<bool>{true, false}));

  // A restarted watcher knows nothing of the item, so it registers again.
  auto& second = start_watcher();
  ASSERT_TRUE(pump_until([&] { return tray.host_available(); }));
  // The new watcher starts with an empty list, so the count covers the second registration alone.
  ASSERT_EQ(second.registrations().size(), 1u);
  EXPECT_EQ(second.registrations()[0].service, tray.bus_name());
  EXPECT_EQ(host_changes_, (std::vector<bool>{true, false, true}));
}

TEST_F(TrayWatcherTest, AvailabilityFollowsTheHostProperty) {
  struct Case {
    const char* name;
    FakeWatcher::Options options;
    bool available;
  };
  // The flags say whether the watcher has the host property, what it holds, and whether
  // registration is refused. A watcher without the property cannot tell, and the tray then takes a
  // host to be there.
  for (const Case& c : std::vector<Case>{{"host registered", {true, true, false}, true},
                                         {"no host yet", {true, false, false}, false},
                                         {"no such property", {false, false, false}, true}}) {
    SCOPED_TRACE(c.name);
    // The fixture's list is shared by the rows, so it must not carry over a report from the row
    // before.
    host_changes_.clear();
    start_watcher(c.options);
    Tray& tray = make_tray();
    ASSERT_TRUE(pump_until([&] { return !watcher_->registrations().empty(); }));
    // The query count is awaited just for watchers that have the property to answer with.
    if (c.options.host_property) {
      ASSERT_TRUE(pump_until([&] { return watcher_->host_queries() > 0; }));
    }
    // The query is counted at the watcher, before its answer is back at the tray. In the false
    // case there is also no change to wait for.
    pump_for(milliseconds(150));
    EXPECT_EQ(tray.host_available(), c.available);
    EXPECT_EQ(host_changes_, c.available ? std::vector<bool>{true} : std::vector<bool>{});
    // Both are gone before the next row, since its tray needs the item paths free again.
    tray_.reset();
    watcher_.reset();
  }
}

TEST_F(TrayWatcherTest, FollowsHostsRegisteringWithTheWatcher) {
  auto& watcher = start_watcher({true, false, false});
  Tray& tray = make_tray();
  ASSERT_TRUE(pump_until([&] { return watcher.host_queries() > 0; }));
  pump_for(milliseconds(100));
  ASSERT_FALSE(tray.host_available());

  watcher.set_host_registered(true);
  ASSERT_TRUE(pump_until([&] { return tray.host_available(); }));
  // One of two hosts leaving: the watcher, asked again, still has one.
  int asked = watcher.host_queries();
  watcher.emit_host_signal(false);
  ASSERT_TRUE(pump_until([&] { return watcher.host_queries() > asked; }));
  pump_for(milliseconds(100));
  EXPECT_TRUE(tray.host_available());

  asked = watcher.host_queries();
  watcher.set_host_registered(false);
  ASSERT_TRUE(pump_until([&] { return !tray.host_available(); }));
  EXPECT_GT(watcher.host_queries(), asked);
  // The signal in the middle left the state at true, so it added no entry: changes are reported,
  // not repeats.
  EXPECT_EQ(host_changes_, (std::vector<bool>{true, false}));
}

TEST_F(TrayWatcherTest, AWatcherThatRefusesIsReported) {
  // The third flag makes the watcher turn the registration down.
  start_watcher({true, true, true});
  make_tray();
  ASSERT_TRUE(pump_until([&] { return !warnings_.empty(); }));
  // Looks for a part of the text, which leaves the tray free to add words around the watcher's own
  // message.
  EXPECT_NE(warnings_[0].find("not today"), std::string::npos) << warnings_[0];
}

TEST_F(TrayWatcherTest, SignalsFromAnotherConnectionAreIgnored) {
  auto& watcher = start_watcher({true, false, false});
  Tray& tray = make_tray();
  // Once the query has arrived, the tray is known to be following the real watcher when the stray
  // signal is sent.
  ASSERT_TRUE(pump_until([&] { return watcher.host_queries() > 0; }));
  // Anyone can send a signal with the watcher's path and interface.
  g_dbus_connection_emit_signal(host_.get(), nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                "StatusNotifierHostRegistered", nullptr, nullptr);
  pump_for(milliseconds(150));
  EXPECT_FALSE(tray.host_available());
  EXPECT_TRUE(host_changes_.empty());
}

}  // namespace
}  // namespace vorpin::testing
