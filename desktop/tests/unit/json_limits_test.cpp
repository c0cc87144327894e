#include "framework/core/json_limits.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpin {
namespace {

std::string nested(size_t depth, const std::string& open = "[", const std::string& close = "]") {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += open;
  for (size_t i = 0; i < depth; ++i) text += close;
  return text;
}

// {"a":{"a":...{}...}}
std::string nested_objects(size_t depth) {
  std::string text;
  for (size_t i = 1; i < depth; ++i) text += "{\"a\":";
  text += "{}";
  text += std::string(depth - 1, '}');
  return text;
}

TEST(JsonDepth, CountsArraysAndObjectsOutsideStrings) {
  struct Case {
    std::string text;
    size_t limit;
    bool within;
  } cases[] = {
      {"", 64, true},
      {"null", 0, true},
      {"\"text\"", 0, true},
      {"{}", 0, false},
      {"{}", 1, true},
      {"[[]]", 1, false},
      {"[[],[],{}]", 2, true},
      {nested(64), 64, true},
      {nested(65), 64, false},
      {nested_objects(64), 64, true},
      {nested_objects(65), 64, false},
      // Brackets inside strings are text, with escaped quotes and backslashes around them.
      {"[\"[[[[\"]", 1, true},
      {"[\"\\\"[[[[\"]", 1, true},
      {"[\"\\\\\",[[]]]", 2, false},
      {"[\"\\\\\",\"[[]]\"]", 1, true},
      {"{\"k[\":\"}{\"}", 1, true},
      // Closing brackets never bring the depth below zero: "]]]" then "[[" is two deep.
      {"]]][[", 1, false},
      {"]]][[", 2, true},
      // A deep start is refused even when the rest never comes.
      {std::string(65, '['), 64, false},
  };
  for (const Case& c : cases) EXPECT_EQ(json_depth_within(c.text, c.limit), c.within) << c.text.substr(0, 80);
}

TEST(JsonDepth, ParsesOnlyWhatIsWithinTheLimit) {
  EXPECT_EQ(parse_outside_json(nested(64)).dump().size(), 128u);
  EXPECT_TRUE(parse_outside_json(nested(65)).is_discarded());
  EXPECT_TRUE(parse_outside_json("{\"a\":").is_discarded());
  EXPECT_TRUE(parse_outside_json("[1,2").is_discarded());
  EXPECT_EQ(parse_outside_json("{\"a\":[1,{\"b\":\"[[[\"}]}")["a"][1]["b"], "[[[");
}

// What crashed the shell: a request of two million brackets, and one of ten thousand
// objects inside one another. Neither may reach the parser, and the check itself keeps
// no stack per level.
TEST(JsonDepth, AMillionLevelsAreRefusedWithoutRecursion) {
  const std::string deep = "{\"title\":\"t\",\"body\":\"b\",\"extra\":" + nested(1'000'000) + "}";
  EXPECT_GT(deep.size(), 2'000'000u);
  EXPECT_FALSE(json_depth_within(deep));
  EXPECT_TRUE(parse_outside_json(deep).is_discarded());
  EXPECT_TRUE(parse_outside_json(nested_objects(10'000)).is_discarded());
}

}  // namespace
}  // namespace vorpin
