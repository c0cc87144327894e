#include "framework/core/semver.h"

#include <gtest/gtest.h>

namespace vorpin {
namespace {

TEST(ParseVersion, ValidVersions) {
  struct Row {
    const char* text;
    uint64_t major, minor, patch;
    std::vector<std::string> pre;
    std::string build;
  };
  const Row rows[] = {
      {"0.0.0", 0, 0, 0, {}, ""},
      {"1.2.3", 1, 2, 3, {}, ""},
      {"10.20.30", 10, 20, 30, {}, ""},
      {"1.0.0-alpha", 1, 0, 0, {"alpha"}, ""},
      {"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, ""},
      {"1.0.0-x.7.z.92", 1, 0, 0, {"x", "7", "z", "92"}, ""},
      {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, ""},
      {"1.0.0-0A.00a", 1, 0, 0, {"0A", "00a"}, ""},
      {"1.0.0+20130313144700", 1, 0, 0, {}, "20130313144700"},
      {"1.0.0+001.007", 1, 0, 0, {}, "001.007"},
      {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, "exp.sha.5114f85"},
      {"1.2.3----RC-SNAPSHOT.12.9.1--.12+788", 1, 2, 3, {"---RC-SNAPSHOT", "12", "9", "1--", "12"}, "788"},
      {"1.0.0+21AF26D3----117B344092BD", 1, 0, 0, {}, "21AF26D3----117B344092BD"},
      {"18446744073709551615.0.18446744073709551615", 18446744073709551615u, 0, 18446744073709551615u, {}, ""},
  };
  for (const auto& r : rows) {
    auto v = parse_version(r.text);
    ASSERT_TRUE(v) << r.text;
    EXPECT_EQ(v->major, r.major) << r.text;
    EXPECT_EQ(v->minor, r.minor) << r.text;
    EXPECT_EQ(v->patch, r.patch) << r.text;
    EXPECT_EQ(v->pre, r.pre) << r.text;
    EXPECT_EQ(v->build, r.build) << r.text;
  }
}

TEST(ParseVersion, RejectsAnythingOutsideTheGrammar) {
  for (const char* text : {
           "", "1", "1.2", "1.2.3.4", "v1.2.3", "V1.2.3", "=1.2.3", " 1.2.3", "1.2.3 ", "01.2.3", "1.02.3",
           "1.2.03", "00.0.0", "1.2.3-", "1.2.3+", "1.2.3-+", "1.2.3-01", "1.2.3-alpha.01", "1.2.3-a..b",
           "1.2.3-a.", "1.2.3-.a", "1.2.3+a..b", "1.2.3+.", "1.2.3-a_b", "1.2.3+a_b", "1.2.3-\xc3\xa4",
           "1.2.3+a+b", "18446744073709551616.0.0", "1.99999999999999999999.0", "-1.2.3", "1.-2.3",
           "+1.2.3", "1..3", "1.2.", ".1.2", "a.b.c", "1.2.3\n", "1.2.3-rc.1 ", "1.2.x",
       })
    EXPECT_FALSE(parse_version(text)) << text;
}

TEST(CompareVersions, FollowsPrecedenceChain) {
  // Each entry has strictly higher precedence than the one before it.
  const char* chain[] = {
      "0.9.99",         "1.0.0-0",       "1.0.0-2",        "1.0.0-10",      "1.0.0-99999999999999999999",
      "1.0.0-A",        "1.0.0-Z",       "1.0.0-alpha",    "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta",     "1.0.0-beta.2",  "1.0.0-beta.11",  "1.0.0-rc.1",    "1.0.0",
      "1.0.1",          "1.1.0",         "1.10.0",         "2.0.0",         "10.0.0",
      "18446744073709551615.0.0",
  };
  std::vector<Version> versions;
  for (const char* t : chain) {
    auto v = parse_version(t);
    ASSERT_TRUE(v) << t;
    versions.push_back(*v);
  }
  for (size_t i = 0; i < versions.size(); ++i) {
    EXPECT_EQ(compare(versions[i], versions[i]), 0) << chain[i];
    for (size_t j = i + 1; j < versions.size(); ++j) {
      EXPECT_LT(compare(versions[i], versions[j]), 0) << chain[i] << " < " << chain[j];
      EXPECT_GT(compare(versions[j], versions[i]), 0) << chain[j] << " > " << chain[i];
    }
  }
}

TEST(CompareVersions, IgnoresBuildMetadata) {
  EXPECT_EQ(compare(*parse_version("1.0.0+a"), *parse_version("1.0.0+b.2")), 0);
  EXPECT_EQ(compare(*parse_version("1.0.0-rc.1+x"), *parse_version("1.0.0-rc.1")), 0);
  EXPECT_LT(compare(*parse_version("1.0.0-rc.1+zzz"), *parse_version("1.0.0+aaa")), 0);
}

}  // namespace
}  // namespace vorpin
