#pragma once
// The tray's menu as com.canonical.dbusmenu (version 3) presents it: the root, id 0,
// holds the items as ids 1..n in menu order, all plain enabled entries.
#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/plugins/tray.h"

namespace vorpin::tray_menu {

inline constexpr const char* kPath = "/MenuBar";
inline constexpr const char* kInterface = "com.canonical.dbusmenu";
extern const char kIntrospection[];

struct View {
  const std::vector<TrayItem>& items;
  uint32_t revision;
};

// dbusmenu reads "_" as a mnemonic marker.
std::string label_for(const std::string& text);

// Answers one method call of the interface. `clicked` gets the index into items of
// each entry clicked; it runs before the call returns, so it must only queue work.
void handle_call(const View& menu, const char* method, GVariant* params,
                 GDBusMethodInvocation* invocation, const std::function<void(std::size_t)>& clicked);

// The value of one interface property (floating), or nullptr.
GVariant* property(const char* name);

}  // namespace vorpin::tray_menu
