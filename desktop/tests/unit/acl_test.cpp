/*
 * Checks how a permission table decides whether a call from one window, web view and origin may
 * run an operation, and how a contract checks that operation's arguments. Grants are added to a
 * fresh table in each table test and then queried, so the outcome depends on the grants and
 * refusals made just before. An unknown or unmatched operation yields an empty result, not an
 * error.
 */
#include "framework/core/acl.h"

#include <gtest/gtest.h>

#include "framework/core/contract.h"

namespace vorpin {
namespace {

const CallOrigin kLocal = CallOrigin::private_origin();

// Three grants differ in one respect each: x is local by window, y is remote by address and
// window, z is local by web view. The star may match nothing, so "call-" passes "call-*", while a
// plain name must match whole and in the same case.
TEST(CommandPermissionTable, GrantNeedsItsContextAndAWindowOrWebViewMatch) {
  CommandPermissionTable t;
  t.grant("plugin:a|x", PermissionGrant::local({"call-*", "main"}));
  PermissionGrant remote;
  remote.context = PermissionGrant::Context::remote;
  remote.remote_pattern = "https://app.example.test/*";
  remote.windows = {"main"};
  t.grant("plugin:a|y", remote);
  PermissionGrant by_view = PermissionGrant::local({});
  // Window patterns are not tried against the web view label or the other way round: window "main"
  // with view "panel-7" passes, and the swapped pair fails.
  by_view.webviews = {"panel-*"};
  t.grant("plugin:a|z", by_view);

  struct Case {
    const char* op;
    const char* window;
    const char* webview;
    CallOrigin origin;
    bool allowed;
  } cases[] = {
      {"plugin:a|x", "main", "main", kLocal, true},
      {"plugin:a|x", "call-1-2", "call-1-2", kLocal, true},
      {"plugin:a|x", "call-", "call-", kLocal, true},
      {"plugin:a|x", "xmain", "xmain", kLocal, false},
      {"plugin:a|x", "main2", "main2", kLocal, false},
      {"plugin:a|x", "Main", "Main", kLocal, false},
      {"plugin:a|x", "main", "main", CallOrigin::remote("https://app.example.test/a"), false},
      // A remote grant never serves the private origin, and only matching addresses.
      {"plugin:a|y", "main", "main", kLocal, false},
      {"plugin:a|y", "main", "main", CallOrigin::remote("https://app.example.test/p/1"), true},
      {"plugin:a|y", "main", "main", CallOrigin::remote("https://evil.example.test/app.example.test/"), false},
      {"plugin:a|y", "other", "other", CallOrigin::remote("https://app.example.test/p/1"), false},
      // The web view's label alone can grant.
      {"plugin:a|z", "main", "panel-7", kLocal, true},
      {"plugin:a|z", "panel-7", "main", kLocal, false},
      {"plugin:a|none", "main", "main", kLocal, false},
      {"", "main", "main", kLocal, false},
  };
  for (const Case& c : cases) {
    auto grants = t.check(c.op, c.window, c.webview, c.origin);
    EXPECT_EQ(grants.has_value(), c.allowed) << c.op << " " << c.window << " " << c.webview << " " << c.origin.url;
  }
}

TEST(CommandPermissionTable, AnswersOnlyTheMatchingGrantsInOrder) {
  CommandPermissionTable t;
  t.grant("plugin:a|x", PermissionGrant::local({"checkout-*"}));
  t.grant("plugin:a|x", PermissionGrant::local({"main"}));
  t.grant("plugin:a|x", PermissionGrant::local({"*"}));
  // The first grant, for "checkout-*", does not cover "main", so it is left out and the two others
  // keep the order in which they were granted.
  auto grants = t.check("plugin:a|x", "main", "main", kLocal);
  ASSERT_TRUE(grants);
  ASSERT_EQ(grants->size(), 2u);
  EXPECT_EQ((*grants)[0]->windows, std::vector<std::string>{"main"});
  EXPECT_EQ((*grants)[1]->windows, std::vector<std::string>{"*"});
}

TEST(CommandPermissionTable, ARefusalWinsOverEveryGrant) {
  CommandPermissionTable t;
  t.grant("plugin:process|exit", PermissionGrant::local({"*"}));
  // Shows that the grant works beforehand, so the later failure can come from the refusal alone.
  ASSERT_TRUE(t.check("plugin:process|exit", "main", "main", kLocal));
  t.refuse("plugin:process|exit");
  EXPECT_FALSE(t.check("plugin:process|exit", "main", "main", kLocal));
}

TEST(CommandPermissionTable, OperationsAreMarkedByTheirPrefix) {
  EXPECT_TRUE(is_operation("plugin:window|show"));
  EXPECT_TRUE(is_operation("plugin:"));
  EXPECT_FALSE(is_operation("open_external"));
  EXPECT_FALSE(is_operation("plugin"));
  EXPECT_FALSE(is_operation("Plugin:window|show"));
  EXPECT_FALSE(is_operation("__channel/plugin:x"));
  EXPECT_FALSE(is_operation(""));
}

TEST(OperationContract, NumberAndOptionalArgumentsAreCheckedWithoutConversion) {
  const Contract& c = Contract::builtin();
  const CommandSpec* zoom = c.operation("plugin:webview|set_zoom");
  const CommandSpec* badge = c.operation("plugin:window|set_badge_count");
  ASSERT_NE(zoom, nullptr);
  ASSERT_NE(badge, nullptr);
  using Json = nlohmann::ordered_json;
  EXPECT_TRUE(c.check_args(*zoom, Json{{"value", 1.3}}));
  // A whole number also counts as a number, but the text "1.3" below is refused and not parsed.
  EXPECT_TRUE(c.check_args(*zoom, Json{{"value", 2}}));
  auto text = c.check_args(*zoom, Json{{"value", "1.3"}});
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "invalid args `value` for command `plugin:webview|set_zoom`: expected number");
  EXPECT_FALSE(c.check_args(*zoom, Json::object()));
  // For an optional argument null means the same as leaving it out. When a count is given it must
  // be whole and not negative.
  EXPECT_TRUE(c.check_args(*badge, Json{{"count", nullptr}}));
  EXPECT_TRUE(c.check_args(*badge, Json::object()));
  EXPECT_TRUE(c.check_args(*badge, Json{{"count", 3}}));
  EXPECT_FALSE(c.check_args(*badge, Json{{"count", -1}}));
  EXPECT_FALSE(c.check_args(*badge, Json{{"count", 1.5}}));
  // Operations and commands are separate name spaces.
  EXPECT_EQ(c.command("plugin:webview|set_zoom"), nullptr);
  EXPECT_EQ(c.operation("open_external"), nullptr);
}

}  // namespace
}  // namespace vorpin
