#include "framework/core/label_script.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vorpin {
namespace {

// Whatever the label, the script differs from the empty label's only inside one
// JSON string literal that reads back as the label: nothing can end it early.
TEST(LabelScript, CarriesAnyLabelInsideOneStringLiteral) {
  const std::string bare = label_script("");
  const std::string marker = "value: \"\"";
  const auto at = bare.find(marker);
  ASSERT_NE(at, std::string::npos) << bare;
  const std::string head = bare.substr(0, at + 7);
  const std::string tail = bare.substr(at + marker.size());
  const std::vector<std::string> labels = {
      "main", "call-7c9e6679-0f8f", "checkout-a:b/c_d", "\"; alert(1); \"", "a\\\"b", "line\nbreak\r",
      "</script><script>x()</script>", "caf\xc3\xa9 \xe2\x80\xa8 end", "'); throw 1; ('", std::string("nul\0byte", 8)};
  for (const std::string& label : labels) {
    const std::string script = label_script(label);
    ASSERT_GE(script.size(), head.size() + tail.size()) << label;
    EXPECT_EQ(script.substr(0, head.size()), head) << label;
    EXPECT_EQ(script.substr(script.size() - tail.size()), tail) << label;
    const std::string literal = script.substr(head.size(), script.size() - head.size() - tail.size());
    for (unsigned char c : literal) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << label << ": byte " << int(c);
    ASSERT_EQ(literal.front(), '"');
    EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), label);
  }
}

}  // namespace
}  // namespace vorpin
