/*
 * Checks form decoding and encoding separately, then together. Fields form an ordered list, not a
 * map, so repeated names and their order must survive both ways.
 */
#include "framework/core/form.h"

#include <gtest/gtest.h>

namespace vorpin {
namespace {

TEST(FormDecode, Table) {
  struct Row {
    const char* input;
    FormFields fields;
  };
  // Splitting comes before unescaping, so "%26" yields an ampersand inside a value. A percent sign
  // without two hex digits stays as text: in "%%41" the first one is kept and the rest becomes
  // "A".
  const Row rows[] = {
      {"", {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a=1&a=2&b&a=3", {{"a", "1"}, {"a", "2"}, {"b", ""}, {"a", "3"}}},
      {"&&a=1&&&b=&", {{"a", "1"}, {"b", ""}}},
      {"=x&=", {{"", "x"}, {"", ""}}},
      {"a==b=c", {{"a", "=b=c"}}},
      {"a+b=c+d++", {{"a b", "c d  "}}},
      {"%41%62=%7a%7A", {{"Ab", "zz"}}},
      {"a%2Bb=c%26d%3De", {{"a+b", "c&d=e"}}},
      {"%zz=%4&%=%%41&x=%4g", {{"%zz", "%4"}, {"%", "%A"}, {"x", "%4g"}}},
      {"%FF%FE=%C3&%00=%0A", {{"\xff\xfe", "\xc3"}, {std::string(1, '\0'), "\n"}}},
      {"q=caf%C3%A9+cr%C3%A8me", {{"q", "caf\xc3\xa9 cr\xc3\xa8me"}}},
      {"%2B=+", {{"+", " "}}},
  };
  for (const auto& r : rows) EXPECT_EQ(form_decode(r.input), r.fields) << r.input;
}

// Letters, digits and * - . _ pass through, a space becomes a plus, and other bytes are escaped
// one by one, so a two-byte character gives two escapes.
TEST(FormEscape, KeepsOnlyTheUnreservedSetAndUsesUpperCaseHex) {
  const std::pair<std::string, std::string> rows[] = {
      {"", ""},
      {"AZaz09*-._", "AZaz09*-._"},
      {" ", "+"},
      {"a b+c", "a+b%2Bc"},
      {"~!'()", "%7E%21%27%28%29"},
      {"&=%/?#", "%26%3D%25%2F%3F%23"},
      {"\xc3\xbc", "%C3%BC"},
      {std::string("\0\x1f\x7f\xff", 4), "%00%1F%7F%FF"},
  };
  for (const auto& [plain, escaped] : rows) EXPECT_EQ(form_escape(plain), escaped) << plain;
}

TEST(FormEncode, JoinsPairsInOrder) {
  EXPECT_EQ(form_encode({}), "");
  EXPECT_EQ(form_encode({{"a b", "c&d"}, {"x", ""}, {"", "y"}, {"a b", "2"}}), "a+b=c%26d&x=&=y&a+b=2");
}

TEST(Form, EncodeThenDecodeGivesBackEveryByte) {
  // Holds all 256 byte values, including NUL and the separators, and serves as both name and
  // value.
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  const FormFields fields = {{all, all}, {"", ""}, {"dup", "1"}, {"dup", "2"}, {"+ %", "&="}};
  EXPECT_EQ(form_decode(form_encode(fields)), fields);
}

}  // namespace
}  // namespace vorpin
