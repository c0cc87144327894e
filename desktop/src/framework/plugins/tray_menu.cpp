/*
 * Answers the com.canonical.dbusmenu calls for a flat menu in which id 0 is the root and ids 1 to
 * N are the items in order. It keeps no state: each call works on the View it is given.
 * handle_call picks a handler by method name; the handler unpacks the arguments, checks ids with
 * known() and sends one reply. Clicks are passed on only after that reply, as zero-based item
 * indexes.
 */
#include "framework/plugins/tray_menu.h"

#include <algorithm>
#include <string_view>

namespace vorpin::tray_menu {

// GDBus checks incoming arguments against these signatures before a handler runs, so the format
// strings below can unpack without checking types. A signature changed here must be changed in its
// handler too.
const char kIntrospection[] = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ia{as})" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
  </interface>
</node>)xml";

namespace {

using Names = std::vector<std::string>;

// "&s" only borrows from the variant, so the strings are copied and outlive it.
Names strings_of(GVariant* as) {
  Names out;
  GVariantIter it;
  const char* s = nullptr;
  g_variant_iter_init(&it, as);
  while (g_variant_iter_next(&it, "&s", &s)) out.emplace_back(s);
  return out;
}

std::vector<int32_t> ints_of(GVariant* ai) {
  std::vector<int32_t> out;
  GVariantIter it;
  int32_t v = 0;
  g_variant_iter_init(&it, ai);
  while (g_variant_iter_next(&it, "i", &v)) out.push_back(v);
  return out;
}

// The upper end is included because ids are one ahead of the indexes: with 3 items, 0 to 3 are
// known, and -1 and 4 are not.
bool known(const View& menu, int32_t id) {
  return id >= 0 && static_cast<std::size_t>(id) <= menu.items.size();
}

// An empty list of names asks for every property.
GVariant* properties(const View& menu, int32_t id, const Names& names) {
  // Callers must have checked the id with known(), since id - 1 indexes the items below. The
  // dictionary returned is floating.
  g_auto(GVariantBuilder) b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  // `make` runs only for a property that was asked for, so no floating value is created and then
  // left without an owner.
  auto put = [&](const char* key, auto make) {
    if (names.empty() || std::find(names.begin(), names.end(), key) != names.end())
      g_variant_builder_add(&b, "{sv}", key, make());
  };
  // The root has just this one property, which marks it as a container; asking it for a label
  // finds nothing.
  if (id == 0) {
    put("children-display", [] { return g_variant_new_string("submenu"); });
  } else {
    const TrayItem& item = menu.items[static_cast<std::size_t>(id) - 1];
    put("label", [&] { return g_variant_new_string(label_for(item.text).c_str()); });
    put("enabled", [] { return g_variant_new_boolean(TRUE); });
    put("visible", [] { return g_variant_new_boolean(TRUE); });
    put("type", [] { return g_variant_new_string("standard"); });
  }
  return g_variant_builder_end(&b);
}

// A negative depth has no limit.
GVariant* layout(const View& menu, int32_t id, int32_t depth, const Names& names) {
  g_auto(GVariantBuilder) children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // Only the root has children, so the recursion goes one level deep. Depth 0 gives the root with
  // an empty child list, depth 1 gives the items, which are built with depth 0, and a negative
  // depth is passed down as -1.
  if (id == 0 && depth != 0) {
    for (std::size_t i = 0; i < menu.items.size(); i++)
      g_variant_builder_add(&children, "v",
                            layout(menu, static_cast<int32_t>(i + 1), depth < 0 ? -1 : depth - 1, names));
  }
  return g_variant_new("(i@a{sv}@av)", id, properties(menu, id, names), g_variant_builder_end(&children));
}

// Finishes the invocation with an error, so callers return at once: an invocation may be answered
// only once.
void no_item(GDBusMethodInvocation* invocation, int32_t id) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                        "No menu item %d", id);
}

void get_layout(const View& menu, GVariant* params, GDBusMethodInvocation* invocation) {
  int32_t parent = 0, depth = 0;
  g_autoptr(GVariant) names = nullptr;
  g_variant_get(params, "(ii@as)", &parent, &depth, &names);
  if (!known(menu, parent)) return no_item(invocation, parent);
  g_dbus_method_invocation_return_value(
      invocation, g_variant_new("(u@(ia{sv}av))", menu.revision, layout(menu, parent, depth, strings_of(names))));
}

// Unlike the calls for a single item, unknown ids are left out of the answer instead of failing
// it, so a host with an outdated list still gets the rest.
void get_group_properties(const View& menu, GVariant* params, GDBusMethodInvocation* invocation) {
  g_autoptr(GVariant) ids_v = nullptr;
  g_autoptr(GVariant) names_v = nullptr;
  g_variant_get(params, "(@ai@as)", &ids_v, &names_v);
  std::vector<int32_t> ids = ints_of(ids_v);
  // An empty list asks for the whole menu, root included: two items give ids 0, 1 and 2.
  if (ids.empty())
    for (int32_t id = 0; known(menu, id); id++) ids.push_back(id);
  Names names = strings_of(names_v);
  g_auto(GVariantBuilder) b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
  for (int32_t id : ids)
    if (known(menu, id)) g_variant_builder_add(&b, "(i@a{sv})", id, properties(menu, id, names));
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&b)));
}

void get_property(const View& menu, GVariant* params, GDBusMethodInvocation* invocation) {
  int32_t id = 0;
  const char* name = nullptr;
  g_variant_get(params, "(i&s)", &id, &name);
  if (!known(menu, id)) return no_item(invocation, id);
  // Builds a dictionary of at most one entry by using the name as the filter. The result is
  // floating, so it is sunk to give the autoptr a reference of its own to release.
  g_autoptr(GVariant) all = g_variant_ref_sink(properties(menu, id, {name}));
  g_autoptr(GVariant) value = g_variant_lookup_value(all, name, nullptr);
  // Reached for a name the item does not have, and also for one that only the other kind has, such
  // as "label" on the root.
  if (!value) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "Menu item %d has no property %s", id, name);
    return;
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

void event(const View& menu, GVariant* params, GDBusMethodInvocation* invocation,
           const std::function<void(std::size_t)>& clicked) {
  int32_t id = 0;
  const char* kind = nullptr;
  g_autoptr(GVariant) data = nullptr;
  uint32_t timestamp = 0;
  g_variant_get(params, "(i&s@vu)", &id, &kind, &data, &timestamp);
  if (!known(menu, id)) return no_item(invocation, id);
  // The reply goes first, so the host is not kept waiting by whatever the click sets off.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // Id 1 is index 0. A click on the root and other kinds of event are accepted but do nothing; the
  // data and timestamp have no effect.
  if (id > 0 && std::string_view(kind) == "clicked") clicked(static_cast<std::size_t>(id) - 1);
}

// One bad id does not stop the others. With 3 items, clicks on 2 and 9 and another event on 1 give
// the error list {9} and one click, at index 1.
void event_group(const View& menu, GVariant* params, GDBusMethodInvocation* invocation,
                 const std::function<void(std::size_t)>& clicked) {
  g_autoptr(GVariant) events = g_variant_get_child_value(params, 0);
  std::vector<std::size_t> hits;
  g_auto(GVariantBuilder) errors;
  g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
  GVariantIter it;
  int32_t id = 0;
  const char* kind = nullptr;
  GVariant* data = nullptr;  // owned by the loop
  uint32_t timestamp = 0;
  g_variant_iter_init(&it, events);
  // This form of iteration frees `data` before each new round and at the end. Leaving the loop
  // early would require freeing it by hand.
  while (g_variant_iter_loop(&it, "(i&svu)", &id, &kind, &data, &timestamp)) {
    if (!known(menu, id))
      g_variant_builder_add(&errors, "i", id);
    else if (id > 0 && std::string_view(kind) == "clicked")
      hits.push_back(static_cast<std::size_t>(id) - 1);
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
  // Clicks are passed on in the order they came, repeats included, and only after the whole group
  // is answered.
  for (std::size_t index : hits) clicked(index);
}

// Checks each id and returns the unknown ones as errors; the list of needed updates stays empty.
void about_to_show_group(const View& menu, GVariant* params, GDBusMethodInvocation* invocation) {
  g_autoptr(GVariant) ids = g_variant_get_child_value(params, 0);
  g_auto(GVariantBuilder) errors;
  g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
  for (int32_t id : ints_of(ids))
    if (!known(menu, id)) g_variant_builder_add(&errors, "i", id);
  // The menu never changes on opening, so no item needs an update.
  g_dbus_method_invocation_return_value(
      invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                g_variant_builder_end(&errors)));
}

}  // namespace

// In dbusmenu labels a single underscore marks the access key and a double one shows as itself, so
// "save_as" becomes "save__as". Going byte by byte is fine for UTF-8, where the byte for '_' does
// not occur inside a longer character.
std::string label_for(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// Each path through here answers the invocation exactly once, and a new method must do the same or
// the host waits until its call times out. `clicked` runs before this returns, so it must not
// destroy what `menu` refers to.
void handle_call(const View& menu, const char* method, GVariant* params,
                 GDBusMethodInvocation* invocation, const std::function<void(std::size_t)>& clicked) {
  std::string_view m(method);
  if (m == "GetLayout") return get_layout(menu, params, invocation);
  if (m == "GetGroupProperties") return get_group_properties(menu, params, invocation);
  if (m == "GetProperty") return get_property(menu, params, invocation);
  if (m == "Event") return event(menu, params, invocation, clicked);
  if (m == "EventGroup") return event_group(menu, params, invocation, clicked);
  if (m == "AboutToShow") {
    int32_t id = 0;
    g_variant_get(params, "(i)", &id);
    if (!known(menu, id)) return no_item(invocation, id);
    // FALSE tells the host that the layout it has is still good to show; changes are announced
    // through LayoutUpdated instead.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    return;
  }
  if (m == "AboutToShowGroup") return about_to_show_group(menu, params, invocation);
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                        "No method %s", method);
}

// Returns a new floating value, or null for an unknown name, which the caller has to turn into an
// error. The values do not depend on the menu, so no View is needed.
GVariant* property(const char* name) {
  std::string_view n(name);
  if (n == "Version") return g_variant_new_uint32(3);
  if (n == "TextDirection") return g_variant_new_string("ltr");
  if (n == "Status") return g_variant_new_string("normal");
  // With a length of 0 the null pointer is not read, and the result is an empty string array.
  if (n == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

}  // namespace vorpin::tray_menu
