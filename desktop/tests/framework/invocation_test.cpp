/*
 * Checks how an Invocation hands typed arguments, channels and headers to a command and how it
 * answers the page. `make` builds one whose responder appends to a Captured, and the tests look at
 * what the accessors return or at that list. The responder holds the Captured by reference, so it
 * is declared before the invocation and outlives it.
 */
#include "framework/invocation.h"

#include <gtest/gtest.h>

#include "framework/channel.h"

namespace vorpin {
namespace {

struct Captured {
  std::vector<Answer> answers;
};

InvocationPtr make(const std::string& name, Json args, Captured& out) {
  auto inv = std::make_shared<Invocation>(name, "main", "vorpin-app://localhost",
                                          std::map<std::string, std::string>{{"x-vorpin-upload-url", "https://a/b"}},
                                          [&out](Answer a) { out.answers.push_back(std::move(a)); });
  inv->set_args(std::move(args));
  return inv;
}

// The bounds are those of 32 unsigned bits: 4294967295 passes and 4294967296, one more, fails.
// Json(5.0) fails although its number is whole, because the JSON type decides.
TEST(Invocation, U32ReadsOnlyJsonIntegersInRange) {
  struct Case {
    Json value;
    bool ok;
  } cases[] = {
      {0, true},           {4294967295u, true}, {Json(4294967296ull), false}, {-1, false},
      {1.5, false},        {Json(5.0), false},  {"5", false},                 {true, false},
      {Json(nullptr), false}, {Json::array(), false},
  };
  for (auto& c : cases) {
    Captured out;
    auto inv = make("start_capture", Json{{"sourceId", c.value}}, out);
    auto r = inv->u32_arg("sourceId");
    EXPECT_EQ(r.ok(), c.ok) << c.value.dump();
    if (!r.ok()) {
      // The message has to name both the argument and the command, so a failed call can be traced
      // from its text alone.
      EXPECT_NE(r.error().find("`sourceId`"), std::string::npos) << r.error();
      EXPECT_NE(r.error().find("`start_capture`"), std::string::npos) << r.error();
    }
  }
}

TEST(Invocation, StringsAndBooleansAreNotConverted) {
  Captured out;
  auto inv = make("open_call_window",
                  Json{{"project", "ab12cd34"}, {"mic", true}, {"cam", "true"}, {"compact", nullptr}, {"n", 1}}, out);
  EXPECT_EQ(*inv->string_arg("project"), "ab12cd34");
  EXPECT_TRUE(*inv->bool_arg("mic"));
  EXPECT_FALSE(inv->bool_arg("cam").ok());
  EXPECT_FALSE(inv->string_arg("n").ok());
  EXPECT_FALSE(inv->bool_arg("missing").ok());
  // Optional arguments may be absent or null, but not of another type.
  EXPECT_FALSE(inv->optional_bool_arg("compact")->has_value());
  EXPECT_FALSE(inv->optional_bool_arg("absent")->has_value());
  EXPECT_FALSE(inv->optional_string_arg("mic").ok());
  EXPECT_NE(inv->bool_arg("missing").error().find("missing"), std::string::npos);
}

TEST(Invocation, AnswersExactlyOnceEvenWhenDropped) {
  Captured out;
  {
    // The block drops the last reference before the answers are counted, so an extra answer from
    // the destructor would show too.
    auto inv = make("x", Json::object(), out);
    inv->resolve(1);
    inv->reject("late");
    inv->resolve_bytes({1, 2});
  }
  ASSERT_EQ(out.answers.size(), 1u);
  EXPECT_EQ(out.answers[0].json, 1);

  Captured dropped;
  { auto inv = make("forgotten", Json::object(), dropped); }
  ASSERT_EQ(dropped.answers.size(), 1u);
  // An invocation released without an answer reports an error by itself, and the text names the
  // command.
  EXPECT_EQ(dropped.answers[0].kind, Answer::Kind::error);
  EXPECT_NE(dropped.answers[0].error.find("forgotten"), std::string::npos);
}

TEST(Invocation, ChannelArgumentsResolveOnlyToChannelsOfThePage) {
  Captured out;
  auto inv = make("start_capture", Json{{"frames", "__CHANNEL__:abc"}, {"audio", "__CHANNEL__:zzz"}, {"x", "abc"}}, out);
  auto ch = std::make_shared<Channel>("abc", [](std::function<void()> fn) { fn(); });
  inv->set_channels({{"abc", ch}});
  EXPECT_EQ(*inv->channel_arg("frames"), ch);
  // `zzz` has the channel prefix but no entry in the map, while `x` holds a known id without the
  // prefix. Both are refused.
  EXPECT_FALSE(inv->channel_arg("audio").ok());
  EXPECT_FALSE(inv->channel_arg("x").ok());
}

TEST(Invocation, HeadersAreLookedUpByLowerCaseName) {
  Captured out;
  auto inv = make("upload_chunk", Json::object(), out);
  EXPECT_EQ(inv->header("x-vorpin-upload-url"), "https://a/b");
  EXPECT_FALSE(inv->header("x-vorpin-upload-range").has_value());
}

}  // namespace
}  // namespace vorpin
