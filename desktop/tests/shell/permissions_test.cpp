#include "manifest/permissions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "framework/core/contract.h"
#include "framework/operations.h"

namespace vorpin {
namespace {

const std::vector<std::string> kMainAndCalls = {
    "plugin:window|set_badge_count", "plugin:window|show",       "plugin:window|set_focus",
    "plugin:window|unminimize",      "plugin:window|close",      "plugin:webview|set_zoom",
    "plugin:updater|check",          "plugin:updater|download_and_install", "plugin:process|restart",
    "plugin:deep-link|get_current",  "plugin:app|version",       "plugin:event|listen",
    "plugin:event|unlisten",         "plugin:notification|notify",
};

// Not in the table at all: ending the process, hiding, resizing, making windows.
const std::vector<std::string> kNeverGranted = {
    "plugin:process|exit",           "plugin:window|hide", "plugin:window|set_size",
    "plugin:webview|create_webview", "plugin:window|create", "plugin:log|log",
    "open_external",
};

bool allowed(const CommandPermissionTable& t, const std::string& op, const std::string& label,
             const CallOrigin& origin = CallOrigin::private_origin()) {
  return t.check(op, label, label, origin).has_value();
}

TEST(ShellPermissions, MainAndCallWindowsGetTheClientsOperations) {
  const CommandPermissionTable t = shell_permissions();
  for (const std::string& op : kMainAndCalls) {
    EXPECT_TRUE(allowed(t, op, "main")) << op;
    EXPECT_TRUE(allowed(t, op, "call-9f1c2a34-7d3e-4b1a-9c7d-1e2f3a4b5c6d-0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d")) << op;
  }
}

TEST(ShellPermissions, OnlyCallWindowsMayStartADrag) {
  const CommandPermissionTable t = shell_permissions();
  EXPECT_FALSE(allowed(t, "plugin:window|start_dragging", "main"));
  EXPECT_TRUE(allowed(t, "plugin:window|start_dragging", "call-1-2"));
}

TEST(ShellPermissions, OtherLabelsRemotePagesAndUnknownOperationsGetNothing) {
  const CommandPermissionTable t = shell_permissions();
  for (const auto& [op, _] : t.grants()) {
    for (const char* label : {"checkout-abc", "other", "second", "Main", "xcall-1", ""})
      EXPECT_FALSE(allowed(t, op, label)) << op << " from " << label;
    for (const char* label : {"main", "call-1-2"})
      EXPECT_FALSE(allowed(t, op, label, CallOrigin::remote("https://app.vorpin.io/p/x"))) << op << " remote";
  }
  for (const std::string& op : kNeverGranted) {
    EXPECT_FALSE(allowed(t, op, "main")) << op;
    EXPECT_FALSE(allowed(t, op, "call-1-2")) << op;
  }
}

TEST(ShellPermissions, EveryGrantIsLocalWithNoWebViewPatterns) {
  const CommandPermissionTable t = shell_permissions();
  for (const auto& [op, grants] : t.grants()) {
    ASSERT_EQ(grants.size(), 1u) << op;
    EXPECT_EQ(grants[0].context, PermissionGrant::Context::local) << op;
    EXPECT_TRUE(grants[0].webviews.empty()) << op;
    const std::vector<std::string> expected =
        op == "plugin:window|start_dragging" ? std::vector<std::string>{"call-*"}
                                             : std::vector<std::string>{"call-*", "main"};
    EXPECT_EQ(grants[0].windows, expected) << op;
  }
}

TEST(ShellPermissions, ContractHandlersAndGrantsNameTheSameOperations) {
  std::set<std::string> in_contract;
  for (const CommandSpec& op : Contract::builtin().operations()) in_contract.insert(op.name);
  std::set<std::string> handled;
  for (const std::string& name : operation_names()) handled.insert(name);
  const CommandPermissionTable table = shell_permissions();
  std::set<std::string> granted;
  for (const auto& [name, _] : table.grants()) granted.insert(name);
  EXPECT_FALSE(in_contract.empty());
  EXPECT_EQ(handled, in_contract);
  EXPECT_EQ(granted, in_contract);
  for (const std::string& name : in_contract) EXPECT_TRUE(is_operation(name)) << name;
}

}  // namespace
}  // namespace vorpin
