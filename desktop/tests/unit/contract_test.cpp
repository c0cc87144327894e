/*
 * Tests the list of commands, operations and events that the program is built with, and the
 * checking of call arguments against it. The compiled-in contract is first compared with the one
 * parsed from disk, then its entries and delivery flags are sampled. Argument checks take a
 * looked-up entry and a JSON object and either succeed or return a message naming the offending
 * key. The last test feeds broken contract texts to the parser.
 */
#include "framework/core/contract.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vorpin {
namespace {

using Json = nlohmann::ordered_json;

// A file that cannot be opened gives an empty string and no error here, so any complaint has to
// come from the parser.
std::string read_file(const char* path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(Contract, CompiledInContractIsTheFileOnDisk) {
  auto from_disk = Contract::parse(read_file(VORPIN_CONTRACT_FILE));
  ASSERT_TRUE(from_disk.ok()) << from_disk.error();
  const Contract& built = Contract::builtin();
  // Must hold before the loop, which uses one index for both lists. Comparing by index also means
  // the order of commands has to agree.
  ASSERT_EQ(built.commands().size(), from_disk->commands().size());
  for (size_t i = 0; i < built.commands().size(); i++) {
    EXPECT_EQ(built.commands()[i].name, from_disk->commands()[i].name);
    EXPECT_EQ(built.commands()[i].args.size(), from_disk->commands()[i].args.size());
  }
  EXPECT_EQ(built.events().size(), from_disk->events().size());
}

TEST(Contract, ShellCommandsAndEvents) {
  const Contract& c = Contract::builtin();
  // Exact totals, so adding or removing a command or event in the contract requires changing these
  // numbers too.
  EXPECT_EQ(c.commands().size(), 50u);
  EXPECT_EQ(c.events().size(), 24u);
  const CommandSpec* start = c.command("start_capture");
  ASSERT_NE(start, nullptr);
  EXPECT_TRUE(start->async);
  ASSERT_EQ(start->args.size(), 5u);
  // Arguments are stored in order and reached by position; index 1 is the second one, and a later
  // test relies on that order for its messages.
  EXPECT_EQ(start->args[1].key, "sourceId");
  EXPECT_EQ(start->args[1].type, "u32");
  const CommandSpec* upload = c.command("upload_chunk");
  ASSERT_NE(upload, nullptr);
  EXPECT_TRUE(upload->raw_body);
  EXPECT_EQ(upload->headers, (std::vector<std::string>{"x-vorpin-upload-url", "x-vorpin-upload-range"}));
  for (const char* main_only : {"desktop-sign-in-url", "desktop-sign-in-browser-error", "desktop-checkout-closed"})
    EXPECT_TRUE(c.event(main_only)->to_main_only) << main_only;
  // These events carry neither flag, which is the case for delivery that is not limited to a
  // single window.
  for (const char* all : {"desktop-check-update", "deep-link://new-url", "screen-capture-ended", "desktop-media-setup",
                          "notification://action-performed"})
    EXPECT_FALSE(c.event(all)->to_main_only || c.event(all)->to_own_window) << all;
  // A call's events reach only the window whose page holds the connection.
  for (const char* own : {"desktop-download-saved", "desktop-download-failed", "media-ice-candidate", "media-track",
                          "media-channel-text", "media-error"})
    EXPECT_TRUE(c.event(own)->to_own_window && !c.event(own)->to_main_only) << own;
  // Names are looked up in exact case, and an unknown one gives a null pointer.
  EXPECT_EQ(c.command("OPEN_EXTERNAL"), nullptr);
}

TEST(Contract, ChecksArgumentsInOrderWithoutConversion) {
  const Contract& c = Contract::builtin();
  // The optional "compact" may be absent or null, but 0 is not taken for false. In the row with
  // project 1 the account is missing as well, yet the message must name "project", because
  // checking stops at the first bad argument in contract order.
  const CommandSpec& open = *c.command("open_call_window");
  struct Case {
    Json args;
    const char* bad_key;  // nullptr: accepted
  } cases[] = {
      {{{"project", "p"}, {"meeting", "m"}, {"account", "a"}, {"mic", true}, {"cam", false}}, nullptr},
      {{{"project", "p"}, {"meeting", "m"}, {"account", "a"}, {"mic", true}, {"cam", false}, {"compact", nullptr}},
       nullptr},
      {{{"project", "p"}, {"meeting", "m"}, {"account", "a"}, {"mic", true}}, "cam"},
      {{{"project", 1}, {"meeting", "m"}}, "project"},
      {{{"project", "p"}, {"meeting", "m"}, {"account", "a"}, {"mic", "true"}, {"cam", false}}, "mic"},
      {{{"project", "p"}, {"meeting", "m"}, {"account", "a"}, {"mic", true}, {"cam", false}, {"compact", 0}},
       "compact"},
  };
  for (auto& k : cases) {
    auto r = c.check_args(open, k.args);
    if (!k.bad_key) {
      EXPECT_TRUE(r.ok()) << k.args.dump() << " " << r.error();
    } else {
      ASSERT_FALSE(r.ok()) << k.args.dump();
      // The backticks belong to the searched text, so a key that is merely part of a longer word
      // does not count.
      EXPECT_NE(r.error().find(std::string("`") + k.bad_key + "`"), std::string::npos) << r.error();
      EXPECT_NE(r.error().find("`open_call_window`"), std::string::npos) << r.error();
    }
  }
  const CommandSpec& start = *c.command("start_capture");
  // 4294967296 is 2^32, one more than a u32 can hold. The others are negative, fractional and
  // textual, and none of them is wrapped, rounded or parsed.
  for (Json id : {Json(4294967296ull), Json(-1), Json(1.5), Json("5")}) {
    // The other arguments are well formed, so the id is the sole reason for a refusal.
    Json args = {{"kind", "screen"}, {"sourceId", id}, {"frames", "__CHANNEL__:a"}, {"audio", "__CHANNEL__:b"},
                 {"shareAudio", false}};
    auto r = c.check_args(start, args);
    EXPECT_FALSE(r.ok()) << id.dump();
    EXPECT_NE(r.error().find("`sourceId`"), std::string::npos);
  }
  // 4294967295 is the largest u32 and passes, so checking goes on to "frames", which fails for
  // lack of the "__CHANNEL__:" prefix. The arguments missing after it are not reached.
  Json frames_not_channel = {{"kind", "screen"}, {"sourceId", 4294967295u}, {"frames", "abc"}};
  EXPECT_NE(c.check_args(start, frames_not_channel).error().find("`frames`"), std::string::npos);
}

// An alert's page data travels as an object and comes back with its click.
TEST(Contract, NotifyTakesTheAlertsIdExtraObjectAndSound) {
  const Contract& c = Contract::builtin();
  const CommandSpec& notify = *c.operation("plugin:notification|notify");
  struct Case {
    Json args;
    const char* bad_key;  // nullptr: accepted
  } cases[] = {
      {{{"title", "t"}, {"body", "b"}}, nullptr},
      {{{"id", 7}, {"title", "t"}, {"body", "b"}, {"extra", {{"path", "/p/x"}}}, {"sound", "message-new-instant"}},
       nullptr},
      {{{"title", "t"}, {"body", "b"}, {"extra", Json::object()}}, nullptr},
      {{{"title", "t"}, {"body", "b"}, {"extra", "/p/x"}}, "extra"},
      {{{"title", "t"}, {"body", "b"}, {"extra", Json::array({"/p/x"})}}, "extra"},
      {{{"id", -1}, {"title", "t"}, {"body", "b"}}, "id"},
      {{{"title", "t"}, {"body", "b"}, {"sound", true}}, "sound"},
  };
  for (auto& k : cases) {
    auto r = c.check_args(notify, k.args);
    if (!k.bad_key) {
      EXPECT_TRUE(r.ok()) << k.args.dump() << " " << r.error();
    } else {
      ASSERT_FALSE(r.ok()) << k.args.dump();
      EXPECT_NE(r.error().find(std::string("`") + k.bad_key + "`"), std::string::npos) << r.error();
    }
  }
}

TEST(Contract, RefusesMalformedContracts) {
  // The texts are valid JSON with one defect each, such as an unknown "runs" word, an unknown
  // argument type, a missing answer or a header that is not a string. Parsing must return a
  // failure for them; an exception would fail the test as well.
  for (const char* text : {
           "[]",
           R"({"commands": {"x": {"runs": "later", "answer": "null"}}})",
           R"({"commands": {"x": {"runs": "sync", "args": {"a": "float"}, "answer": "null"}}})",
           R"({"commands": {"x": {"runs": "sync"}}})",
           R"({"events": {"e": {"payload": "null", "to": "nobody"}}})",
           R"({"commands": {"x": {"runs": 1, "answer": "null"}}})",
           R"({"commands": {"x": {"runs": "sync", "headers": [1], "answer": "null"}}})",
       }) {
    EXPECT_FALSE(Contract::parse(text).ok()) << text;
  }
}

}  // namespace
}  // namespace vorpin
