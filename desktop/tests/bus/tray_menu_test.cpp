// The tray's menu as a host reads and clicks it over com.canonical.dbusmenu.
#include <string>
#include <vector>

#include "tray_fixture.h"

namespace vorpin::testing {
namespace {

using std::chrono::milliseconds;

constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuIface = "com.canonical.dbusmenu";
constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";

// One menu entry decoded from a reply, with its children below it. It owns its property
// dictionary, so it can be moved but not copied. The id starts at -1 so that an undecoded node is
// not taken for the root, which is 0.
struct Node {
  int32_t id = -1;
  VariantPtr props;
  std::vector<Node> children;

  // Keeps the order in which the tray sent the properties, and the tests compare that order too.
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    GVariantIter it;
    const char* key = nullptr;
    GVariant* value = nullptr;
    // The loop below releases each value as it moves on, so it must run to its end; leaving early
    // would leak the current one.
    g_variant_iter_init(&it, props.get());
    while (g_variant_iter_loop(&it, "{&sv}", &key, &value)) out.emplace_back(key);
    return out;
  }
  // The placeholder stands for a property that is absent or not a string, so a failed comparison
  // shows it in its message.
  std::string text(const char* key) const {
    const char* s = nullptr;
    return g_variant_lookup(props.get(), key, "&s", &s) ? s : "<missing>";
  }
  // Gives 1 or 0 for a boolean and -1 when it is absent or of another type, so a missing flag
  // differs from a false one.
  int flag(const char* key) const {
    gboolean b = FALSE;
    return g_variant_lookup(props.get(), key, "b", &b) ? b : -1;
  }
};

// Unpacks (ia{sv}av) and calls itself for each child, which arrives boxed in a variant.
Node node_of(GVariant* v) {
  Node n;
  GVariant* props = nullptr;
  g_autoptr(GVariantIter) children = nullptr;
  // The @ format hands over a reference to the dictionary, and `n.props` takes it, so the node may
  // outlive `v`.
  g_variant_get(v, "(i@a{sv}av)", &n.id, &props, &children);
  n.props.reset(props);
  GVariant* child = nullptr;  // owned by the loop
  while (g_variant_iter_loop(children, "v", &child)) n.children.push_back(node_of(child));
  return n;
}

// On an error only `error` is filled; the revision and the root keep their defaults.
struct Layout {
  uint32_t revision = 0;
  Node root;
  std::string error;
};

std::vector<std::string> labels_of(const Node& n) {
  std::vector<std::string> out;
  for (const Node& c : n.children) out.push_back(c.text("label"));
  return out;
}

class TrayMenuTest : public TrayBusTest {
 protected:
  // Addresses the tray by its bus name, so make_tray has to run first.
  CallResult menu(const char* method, GVariant* params) {
    return call(tray_->bus_name(), kMenuPath, kMenuIface, method, params);
  }
  // `names` is taken by value because the ^as format needs a closing null, added here. An empty
  // list asks for every property.
  Layout layout(int32_t parent, int32_t depth, std::vector<const char*> names) {
    names.push_back(nullptr);
    auto r = menu("GetLayout", g_variant_new("(ii^as)", parent, depth, names.data()));
    Layout l;
    l.error = r.error;
    if (!r.value) return l;
    g_autoptr(GVariant) root = nullptr;
    g_variant_get(r.value.get(), "(u@(ia{sv}av))", &l.revision, &root);
    l.root = node_of(root);
    return l;
  }
};

TEST_F(TrayMenuTest, LayoutListsTheItemsInOrderWithMnemonicsEscaped) {
  make_tray();
  // Parent 0 is the root, and depth -1 asks for all levels below it.
  Layout l = layout(0, -1, {});
  ASSERT_EQ(l.error, "");
  EXPECT_EQ(l.revision, tray_->menu_revision());
  EXPECT_EQ(l.root.id, 0);
  EXPECT_EQ(l.root.keys(), std::vector<std::string>{"children-display"});
  EXPECT_EQ(l.root.text("children-display"), "submenu");
  // Menu labels use a single underscore to mark an access key, so the "Sync_now" of the spec must
  // be sent with it doubled to appear as written.
  EXPECT_EQ(labels_of(l.root), (std::vector<std::string>{"Open Vorpin", "Sync__now", "Quit"}));
  for (std::size_t i = 0; i < l.root.children.size(); i++) {
    const Node& item = l.root.children[i];
    SCOPED_TRACE(item.text("label"));
    // Ids are positions counted from 1, as 0 belongs to the root.
    EXPECT_EQ(item.id, static_cast<int32_t>(i + 1));
    EXPECT_EQ(item.flag("enabled"), 1);
    EXPECT_EQ(item.flag("visible"), 1);
    EXPECT_EQ(item.text("type"), "standard");
    EXPECT_TRUE(item.children.empty());
  }
}

TEST_F(TrayMenuTest, LayoutFollowsParentDepthAndPropertyNames) {
  make_tray();
  struct Case {
    int32_t parent, depth;
    std::vector<const char*> names;
    std::string error;
    int32_t id;
    std::size_t children;
    std::vector<std::string> keys;  // of the node asked for
  };
  const std::vector<std::string> all_item_keys = {"label", "enabled", "visible", "type"};
  // Depth 0 leaves out the children even though the root has three. Asking for "label" leaves the
  // root with no keys, as it has no label, and the unknown "no-such" is dropped without an error.
  // With three items, 4 and -1 name nothing and are refused.
  for (const Case& c : std::vector<Case>{
           {0, 0, {}, "", 0, 0, {"children-display"}},
           {0, 1, {"label"}, "", 0, 3, {}},
           {2, -1, {}, "", 2, 0, all_item_keys},
           {3, 5, {"type", "no-such"}, "", 3, 0, {"type"}},
           {4, -1, {}, kInvalidArgs, 0, 0, {}},
           {-1, -1, {}, kInvalidArgs, 0, 0, {}},
       }) {
    SCOPED_TRACE(::testing::Message() << "parent " << c.parent << " depth " << c.depth);
    Layout l = layout(c.parent, c.depth, c.names);
    EXPECT_EQ(l.error, c.error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(l.root.id, c.id);
    EXPECT_EQ(l.root.children.size(), c.children);
    EXPECT_EQ(l.root.keys(), c.keys);
    // Only the case with depth 1 has children, and it asked for labels alone.
    for (const Node& child : l.root.children) EXPECT_EQ(child.keys(), std::vector<std::string>{"label"});
  }
}

TEST_F(TrayMenuTest, GroupAndSingleProperties) {
  make_tray();
  // The answer follows the order of the ids asked for, and the unknown 42 is left out without an
  // error.
  auto group = menu("GetGroupProperties", g_variant_new_parsed("([3, 1, 42], ['label'])"));
  ASSERT_EQ(group.error, "");
  g_autofree char* printed = g_variant_print(group.value.get(), FALSE);
  EXPECT_STREQ(printed, "([(3, {'label': <'Quit'>}), (1, {'label': <'Open Vorpin'>})],)");

  // An empty id list means the root and every item; the root has no type, so its dictionary is
  // empty.
  auto everyone = menu("GetGroupProperties", g_variant_new_parsed("(@ai [], ['type'])"));
  g_autofree char* printed_all = g_variant_print(everyone.value.get(), FALSE);
  EXPECT_STREQ(printed_all,
               "([(0, {}), (1, {'type': <'standard'>}), (2, {'type': <'standard'>}), "
               "(3, {'type': <'standard'>})],)");

  struct Case {
    int32_t id;
    const char* name;
    std::string error;
    const char* value;  // printed
  };
  // Stricter than the group call: a property the node lacks is an error here, as is an unknown id.
  for (const Case& c : std::vector<Case>{{2, "label", "", "(<'Sync__now'>,)"},
                                         {1, "enabled", "", "(<true>,)"},
                                         {0, "children-display", "", "(<'submenu'>,)"},
                                         {1, "icon-name", kInvalidArgs, nullptr},
                                         {0, "label", kInvalidArgs, nullptr},
                                         {7, "label", kInvalidArgs, nullptr}}) {
    SCOPED_TRACE(::testing::Message() << c.id << " " << c.name);
    auto r = menu("GetProperty", g_variant_new("(is)", c.id, c.name));
    EXPECT_EQ(r.error, c.error);
    // An error reply has no body to print.
    if (!c.value) continue;
    g_autofree char* got = g_variant_print(r.value.get(), FALSE);
    EXPECT_STREQ(got, c.value);
  }
}

TEST_F(TrayMenuTest, InterfacePropertiesAndOpening) {
  make_tray();
  VariantPtr all = get_all(tray_->bus_name(), kMenuPath, kMenuIface);
  ASSERT_TRUE(all);
  uint32_t version = 0;
  const char *direction = nullptr, *status = nullptr;
  EXPECT_TRUE(g_variant_lookup(all.get(), "Version", "u", &version));
  EXPECT_EQ(version, 3u);
  EXPECT_TRUE(g_variant_lookup(all.get(), "TextDirection", "&s", &direction));
  EXPECT_STREQ(direction, "ltr");
  EXPECT_TRUE(g_variant_lookup(all.get(), "Status", "&s", &status));
  EXPECT_STREQ(status, "normal");
  // The property has to be there even though its list is empty.
  g_autoptr(GVariant) paths = g_variant_lookup_value(all.get(), "IconThemePath", G_VARIANT_TYPE_STRING_ARRAY);
  ASSERT_TRUE(paths);
  EXPECT_EQ(g_variant_n_children(paths), 0u);

  auto shown = menu("AboutToShow", g_variant_new("(i)", 0));
  g_autofree char* printed = g_variant_print(shown.value.get(), FALSE);
  EXPECT_STREQ(printed, "(false,)");
  EXPECT_EQ(menu("AboutToShow", g_variant_new("(i)", 4)).error, kInvalidArgs);
  // The reply holds two lists, the menus that need an update and the ids that are unknown. 0 and 2
  // exist and need nothing, so they appear in neither.
  auto group = menu("AboutToShowGroup", g_variant_new_parsed("([0, 2, 5],)"));
  g_autofree char* printed_group = g_variant_print(group.value.get(), FALSE);
  EXPECT_STREQ(printed_group, "([], [5])");
}

TEST_F(TrayMenuTest, ClickingTheSecondItemSelectsItsId) {
  make_tray();
  EXPECT_EQ(menu("Event", g_variant_new("(isvu)", 2, "clicked", g_variant_new_int32(0), 0u)).error, "");
  // The reply can arrive before the hook has run, so the selection is waited for and not checked
  // at once.
  ASSERT_TRUE(pump_until([&] { return !selected_.empty(); }));
  EXPECT_EQ(selected_, std::vector<std::string>{"sync"});

  // Other events, the root and unknown items select nothing.
  struct Case {
    int32_t id;
    const char* event;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {1, "hovered", ""}, {3, "opened", ""}, {0, "clicked", ""}, {7, "clicked", kInvalidArgs}})
    EXPECT_EQ(menu("Event", g_variant_new("(isvu)", c.id, c.event, g_variant_new_string(""), 0u)).error, c.error)
        << c.id << " " << c.event;
  // Leaves time for a stray selection to arrive, since a hook may run after its reply.
  pump_for(milliseconds(50));
  EXPECT_EQ(selected_, std::vector<std::string>{"sync"});
}

TEST_F(TrayMenuTest, EventGroupSelectsInOrderAndNamesUnknownIds) {
  make_tray();
  // The unknown 8 is named in the reply without failing the rest, and the hover on 2 selects
  // nothing. Clicks on 3 and then 1 therefore give "quit" before "open".
  auto r = menu("EventGroup", g_variant_new_parsed("([(3, 'clicked', <0>, @u 0), (8, 'clicked', <0>, 0), "
                                                   "(2, 'hovered', <0>, 0), (1, 'clicked', <0>, 0)],)"));
  ASSERT_EQ(r.error, "");
  g_autofree char* printed = g_variant_print(r.value.get(), FALSE);
  EXPECT_STREQ(printed, "([8],)");
  ASSERT_TRUE(pump_until([&] { return selected_.size() == 2; }));
  EXPECT_EQ(selected_, (std::vector<std::string>{"quit", "open"}));
}

TEST_F(TrayMenuTest, AHookThatEndsTheTrayStopsTheClicksAfterIt) {
  TraySpec s = spec();
  s.on_select = [this](const std::string& id) {
    // Recorded before the reset, which destroys the tray while it is still delivering this click.
    selected_.push_back(id);
    tray_.reset();
  };
  auto made = Tray::create(nullptr, std::move(s));
  ASSERT_TRUE(made) << made.error();
  tray_ = std::move(*made);
  // Copied while the tray exists, as the hook clears `tray_` during the test.
  std::string name = tray_->bus_name();
  auto r = call(name, kMenuPath, kMenuIface, "EventGroup",
                g_variant_new_parsed("([(3, 'clicked', <0>, @u 0), (1, 'clicked', <0>, 0)],)"));
  EXPECT_EQ(r.error, "") << "the reply goes out before the hook runs";
  ASSERT_TRUE(pump_until([&] { return !tray_; }));
  // The second click of the group would be delivered in this time if the tray's end did not stop
  // it.
  pump_for(milliseconds(100));
  EXPECT_EQ(selected_, std::vector<std::string>{"quit"});
}

TEST_F(TrayMenuTest, NewItemsAnnounceANewLayout) {
  make_tray();
  uint32_t before = tray_->menu_revision();
  // Subscribed before the items change, so the signal cannot be missed.
  record_signals(kMenuIface);
  tray_->set_items({{"pause", "Pause"}, {"quit", "Quit_all"}});
  ASSERT_TRUE(pump_until([&] { return !seen_.empty(); }));
  EXPECT_EQ(seen_[0].member, "LayoutUpdated");
  EXPECT_EQ(seen_[0].path, kMenuPath);
  uint32_t revision = 0;
  int32_t parent = -1;
  g_variant_get(seen_[0].params.get(), "(ui)", &revision, &parent);
  EXPECT_GT(revision, before);
  // Parent 0 tells the host to read the whole menu again from the root.
  EXPECT_EQ(parent, 0);

  Layout l = layout(0, -1, {});
  EXPECT_EQ(l.revision, revision);
  EXPECT_EQ(labels_of(l.root), (std::vector<std::string>{"Pause", "Quit__all"}));
  // Ids are given out afresh with the new items: 2 was "sync" and now selects "quit", while 3 no
  // longer exists.
  EXPECT_EQ(menu("Event", g_variant_new("(isvu)", 2, "clicked", g_variant_new_int32(0), 0u)).error, "");
  EXPECT_EQ(menu("Event", g_variant_new("(isvu)", 3, "clicked", g_variant_new_int32(0), 0u)).error, kInvalidArgs);
  ASSERT_TRUE(pump_until([&] { return !selected_.empty(); }));
  EXPECT_EQ(selected_, std::vector<std::string>{"quit"});
}

}  // namespace
}  // namespace vorpin::testing
