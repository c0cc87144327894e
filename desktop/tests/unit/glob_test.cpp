/*
 * Checks a matcher whose only special character is the star, which stands for any run of
 * characters, slashes included. A table fixes the rules, a slow but simple reference confirms them
 * on all small inputs, and a timed case guards against runaway backtracking.
 */
#include "framework/core/glob.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vorpin {
namespace {

TEST(GlobMatch, Table) {
  struct Row {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Row rows[] = {
      {"", "", true},
      {"", "a", false},
      {"a", "", false},
      {"*", "", true},
      {"*", "a/b/c", true},
      {"**", "x", true},
      {"a*", "a", true},
      {"a*", "ba", false},
      {"*a", "aaa", true},
      {"*ab", "aab", true},
      {"*aab", "aaab", true},
      {"ab*", "a", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "acb", false},
      {"a*b*c", "abcx", false},
      {"*.js", "dir/sub/app.js", true},
      {"*.js", "app.json", false},
      {"/assets/*", "/assets/", true},
      {"/assets/*", "/assets", false},
      {"https://*.example.com/*", "https://a.b.example.com/x/y", true},
      {"https://*.example.com/*", "https://example.com/", false},
      {"https://*.example.com/*", "https://evil.com/.example.com/", true},
      {"a?c", "abc", false},
      {"a?c", "a?c", true},
      {"[ab]", "a", false},
      {"[ab]", "[ab]", true},
      {"a\\*", "ab", false},
      {"A", "a", false},
      {"\xc3\xbc*", "\xc3\xbc" "ber", true},
  };
  for (const auto& r : rows) EXPECT_EQ(glob_match(r.pattern, r.text), r.match) << r.pattern << " ~ " << r.text;
  EXPECT_TRUE(glob_match("a*", std::string_view("a\0b", 3)));
  // With explicit lengths a NUL is an ordinary character: it neither ends the pattern nor matches
  // "b".
  EXPECT_FALSE(glob_match(std::string_view("a\0", 2), "ab"));
}

// Reference: the obvious dynamic programme over (pattern prefix, text prefix).
bool reference_match(const std::string& p, const std::string& t) {
  std::vector<std::vector<bool>> m(p.size() + 1, std::vector<bool>(t.size() + 1, false));
  // An empty pattern matches only empty text, so the rest of row 0 stays false.
  m[0][0] = true;
  for (size_t i = 1; i <= p.size(); ++i) {
    for (size_t j = 0; j <= t.size(); ++j) {
      // A star matches nothing (the row above) or takes one more character (the cell to the left).
      // For "a*" and "ab", the star first matches nothing after "a", then extends over "b".
      if (p[i - 1] == '*')
        m[i][j] = m[i - 1][j] || (j > 0 && m[i][j - 1]);
      else
        m[i][j] = j > 0 && m[i - 1][j - 1] && p[i - 1] == t[j - 1];
    }
  }
  return m[p.size()][t.size()];
}

// Fills out with all strings up to max_len, shortest first. Each round extends only the strings of
// the round before: from "a" and "b" come "aa", "ab", "ba" and "bb".
void all_strings(const std::string& alphabet, size_t max_len, std::vector<std::string>& out) {
  out = {""};
  for (size_t begin = 0, len = 1; len <= max_len; ++len) {
    // Fixed before the loop, because out grows while its earlier entries are being read.
    size_t end = out.size();
    for (size_t i = begin; i < end; ++i)
      for (char c : alphabet) out.push_back(out[i] + c);
    begin = end;
  }
}

// 1093 patterns against 255 texts, about 279,000 pairs.
TEST(GlobMatch, AgreesWithReferenceOnEverySmallCase) {
  std::vector<std::string> patterns, texts;
  all_strings("ab*", 6, patterns);
  all_strings("ab", 7, texts);
  for (const auto& p : patterns)
    for (const auto& t : texts) ASSERT_EQ(glob_match(p, t), reference_match(p, t)) << p << " ~ " << t;
}

TEST(GlobMatch, ManyStarsAgainstALongNearMissStayFast) {
  std::string pattern;
  // The text has no "b", so a matcher that tried each way of placing 40 stars over 20,000
  // characters would not finish in reasonable time.
  for (int i = 0; i < 40; ++i) pattern += "a*";
  pattern += "b";
  const std::string text(20000, 'a');
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(glob_match(pattern, text));
  EXPECT_TRUE(glob_match(pattern, text + "b"));
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(2));
}

}  // namespace
}  // namespace vorpin
