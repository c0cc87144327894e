// The shell's command table against the bridge contract, its own small commands, the
// payload checks before a body runs, and where the shell's events go.
#include <gtest/gtest.h>

#include <set>

#include "shell/commands.h"
#include "framework/core/contract.h"
#include "shell/navigation.h"
#include "shell/shell_events.h"
#include "shell/update_report.h"

namespace vorpin {
namespace {

InvocationPtr json_call(const std::string& name, Json args) {
  auto inv = std::make_shared<Invocation>(name, "main", kPrivateOrigin, std::map<std::string, std::string>{},
                                          [](Answer) {});
  inv->set_args(std::move(args));
  return inv;
}

InvocationPtr raw_call(const std::string& name, Bytes body) {
  auto inv = json_call(name, Json::object());
  inv->set_bytes(std::move(body));
  return inv;
}

const CommandSpec& spec(const std::string& name) {
  const CommandSpec* s = Contract::builtin().command(name);
  EXPECT_NE(s, nullptr) << name;
  return *s;
}

TEST(CommandTable, EveryContractCommandHasABodyAndEveryBodyAContractEntry) {
  std::set<std::string> bodies;
  for (std::string_view name : command_bodies()) {
    EXPECT_TRUE(bodies.insert(std::string(name)).second) << "two bodies for " << name;
  }
  std::set<std::string> contract;
  for (const CommandSpec& c : Contract::builtin().commands()) contract.insert(c.name);

  for (const std::string& name : contract)
    EXPECT_TRUE(bodies.count(name)) << "the contract's command " << name << " has no handler";
  for (const std::string& name : bodies)
    EXPECT_TRUE(contract.count(name)) << "the handler " << name << " has no entry in contract/bridge.json";
}

TEST(CommandTable, OnlyNamesOfTheContractWithABodyAreCommands) {
  const Contract& builtin = Contract::builtin();
  auto open = find_command(builtin, "open_external");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->spec, builtin.command("open_external"));

  for (const char* name : {"Open_external", "OPEN_EXTERNAL", "open_external_", "open_externa", "",
                           "test_driver"})
    EXPECT_FALSE(find_command(builtin, name)) << name;
  EXPECT_FALSE(find_command(builtin, std::string_view("open_external\0", 14)));  // no C-string match

  // A body whose name the contract lacks is no command at all: its arguments could
  // not be checked, so it never runs.
  auto partial = Contract::parse(R"({"commands": {"open_external": {"runs": "sync", "args": {"url": "string"},
                                     "answer": "null"}}})");
  ASSERT_TRUE(partial.ok()) << partial.error();
  EXPECT_TRUE(find_command(*partial, "open_external"));
  EXPECT_FALSE(find_command(*partial, "store_managed_updates"));
  EXPECT_FALSE(find_command(*partial, "browser_sign_in"));
}

TEST(CheckPayload, RefusesTheWrongFormNamingTheCommand) {
  auto raw_to_json = check_payload(spec("open_external"), *raw_call("open_external", {'h', 't'}));
  ASSERT_FALSE(raw_to_json.ok());
  EXPECT_NE(raw_to_json.error().find("`open_external`"), std::string::npos) << raw_to_json.error();

  auto json_to_raw = check_payload(spec("upload_chunk"), *json_call("upload_chunk", Json{{"url", "https://a/"}}));
  ASSERT_FALSE(json_to_raw.ok());
  EXPECT_NE(json_to_raw.error().find("`upload_chunk`"), std::string::npos) << json_to_raw.error();

  EXPECT_TRUE(check_payload(spec("upload_chunk"), *raw_call("upload_chunk", {1, 2, 3})).ok());
  // A raw-bytes call is refused even to a command that takes no arguments.
  EXPECT_FALSE(check_payload(spec("store_managed_updates"), *raw_call("store_managed_updates", {})).ok());
}

TEST(CheckPayload, NamesTheFirstBadArgumentAndTheCommand) {
  struct Case {
    std::string command;
    Json args;
    std::string bad_key;  // empty: accepted
  } cases[] = {
      {"open_external", Json{{"url", "https://example.com/"}}, ""},
      {"open_external", Json::object(), "url"},
      {"open_external", Json{{"url", nullptr}}, "url"},
      {"open_external", Json{{"url", 5}}, "url"},
      {"report_update_failure", Json{{"phase", "install"}}, "detail"},
      {"report_update_failure", Json{{"phase", true}, {"detail", 1}}, "phase"},
      {"open_call_window",
       Json{{"project", "p"}, {"meeting", "m"}, {"account", "a"}, {"mic", true}}, "cam"},
      {"open_call_window",
       Json{{"project", "p"}, {"meeting", "m"}, {"account", "a"}, {"mic", true}, {"cam", "true"}}, "cam"},
      {"open_call_window",
       Json{{"project", "p"}, {"meeting", "m"}, {"account", "a"}, {"mic", true}, {"cam", false}, {"compact", nullptr}},
       ""},
      {"store_notification", Json{{"title", "t"}, {"body", "b"}, {"sound", "yes"}}, "sound"},
      {"start_capture", Json{{"kind", "screen"}, {"sourceId", -1}}, "sourceId"},
  };
  for (const Case& c : cases) {
    auto r = check_payload(spec(c.command), *json_call(c.command, c.args));
    EXPECT_EQ(r.ok(), c.bad_key.empty()) << c.command << " " << c.args.dump();
    if (!r.ok()) {
      EXPECT_NE(r.error().find("`" + c.bad_key + "`"), std::string::npos) << r.error();
      EXPECT_NE(r.error().find("`" + c.command + "`"), std::string::npos) << r.error();
    }
  }
}

TEST(OutsideLink, OpensOnlyWebAndMailAddressesInTheirNormalisedForm) {
  struct Case {
    std::string text;
    std::string href_or_error;
    bool ok;
  } cases[] = {
      {"HTTPS://Example.COM/a b", "https://example.com/a%20b", true},
      {"http://example.com:80/x?q=1#f", "http://example.com/x?q=1#f", true},
      {"  https://example.com", "https://example.com/", true},
      {"mailto:Someone@Example.com?subject=Hi there", "mailto:Someone@Example.com?subject=Hi%20there", true},
      {"MAILTO:a@b.c", "mailto:a@b.c", true},
      {"https://user@example.com/", "This link cannot be opened", false},
      {"https://:secret@example.com/", "This link cannot be opened", false},
      {"https://user:secret@example.com/", "This link cannot be opened", false},
      {"file:///etc/passwd", "This link cannot be opened", false},
      {"vorpin-app://localhost/index.html", "This link cannot be opened", false},
      {"javascript:alert(1)", "This link cannot be opened", false},
      {"tel:+123", "This link cannot be opened", false},
      {"ftp://example.com/", "This link cannot be opened", false},
      {"httpx://example.com/", "This link cannot be opened", false},
      {"nope", "Invalid link", false},
      {"/relative/path", "Invalid link", false},
      {"", "Invalid link", false},
      {"https://exa mple.com/", "Invalid link", false},
  };
  for (const Case& c : cases) {
    auto r = outside_link(c.text);
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    EXPECT_EQ(r.ok() ? *r : r.error(), c.href_or_error) << c.text;
  }
}

// Counts code points of well-formed UTF-8.
size_t chars(const std::string& s) {
  size_t n = 0;
  for (unsigned char b : s) n += (b & 0xC0) != 0x80;
  return n;
}

TEST(UpdateReport, LabelsOnlyTheExactRestartPhaseAsRestart) {
  EXPECT_EQ(update_failure_message("restart", "boom"), "Desktop update restart failed: boom");
  for (const char* phase : {"Restart", "RESTART", "restart ", "install", "", "download"})
    EXPECT_EQ(update_failure_label(phase), "install") << phase;
}

TEST(UpdateReport, DetailBecomesOneLineOfAtMost1200Characters) {
  std::string long_detail, first_1200;
  for (int i = 0; i < 5000; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    long_detail += c;
    if (i % 50 == 49) long_detail += "\r\n";
  }
  for (char c : long_detail)
    if (c != '\r' && c != '\n' && first_1200.size() < 1200) first_1200 += c;

  const std::string c1 = "\xC2\x80\xC2\x85\xC2\x9F";  // U+0080, U+0085 (next line), U+009F
  const std::string euro = "\xE2\x82\xAC", face = "\xF0\x9F\x98\x80", nbsp = "\xC2\xA0";
  std::string wide;
  for (int i = 0; i < 1300; ++i) wide += euro;
  std::string wide_1200;
  for (int i = 0; i < 1200; ++i) wide_1200 += euro;

  struct Case {
    std::string detail, cleaned;
  } cases[] = {
      {long_detail, first_1200},
      {wide, wide_1200},  // characters, not bytes
      {"a\tb\x01" "c\x1F\x7F" "d" + c1 + "e", "abcde"},
      {"ok" + nbsp + face + std::string("\0z\0", 3), "ok" + nbsp + face + "z"},
      {"bad \xFF\xC0 byte", "bad \xEF\xBF\xBD\xEF\xBF\xBD byte"},
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::string got = clean_update_detail(c.detail);
    EXPECT_EQ(got, c.cleaned) << c.detail.substr(0, 40);
    EXPECT_LE(chars(got), 1200u);
    EXPECT_EQ(got.find_first_of("\r\n"), std::string::npos);
  }
}

TEST(ShellEvents, EveryContractEventRoutesAsTheShellSendsIt) {
  const std::map<std::string, EventRoute> expected = {
      {"desktop-check-update", EventRoute::every_window},
      {"deep-link://new-url", EventRoute::every_window},
      {"screen-capture-ended", EventRoute::every_window},
      {"desktop-sign-in-url", EventRoute::main_only},
      {"desktop-sign-in-browser-error", EventRoute::main_only},
      {"desktop-checkout-closed", EventRoute::main_only},
      {"desktop-media-setup", EventRoute::every_window},
      {"notification://action-performed", EventRoute::every_window},
      {"desktop-download-saved", EventRoute::own_window},
      {"desktop-download-failed", EventRoute::own_window},
      // The call engine's: only the window that owns the connection.
      {"media-ice-candidate", EventRoute::own_window},
      {"media-negotiation-needed", EventRoute::own_window},
      {"media-connection-state", EventRoute::own_window},
      {"media-ice-connection-state", EventRoute::own_window},
      {"media-ice-gathering-state", EventRoute::own_window},
      {"media-data-channel", EventRoute::own_window},
      {"media-channel-open", EventRoute::own_window},
      {"media-channel-close", EventRoute::own_window},
      {"media-channel-text", EventRoute::own_window},
      {"media-channel-binary", EventRoute::own_window},
      {"media-channel-error", EventRoute::own_window},
      {"media-track", EventRoute::own_window},
      {"media-error", EventRoute::own_window},
      {"media-source-ended", EventRoute::own_window},
  };
  std::set<std::string> in_contract;
  for (const EventSpec& e : Contract::builtin().events()) {
    in_contract.insert(e.name);
    ASSERT_TRUE(expected.count(e.name)) << "an event without a route here: " << e.name;
  }
  for (const auto& [name, route] : expected) {
    EXPECT_TRUE(in_contract.count(name)) << name;
    EXPECT_EQ(event_route(name), route) << name;
  }
  EXPECT_EQ(event_route("Desktop-Sign-In-Url"), std::nullopt);
  EXPECT_EQ(event_route("desktop-sign-in-url "), std::nullopt);
  EXPECT_EQ(event_route("ping"), std::nullopt);
}

}  // namespace
}  // namespace vorpin
