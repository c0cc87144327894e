#include "framework/core/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace vorpin {
namespace {

std::string read_file(const std::string& name) {
  std::ifstream in(std::string(VORPIN_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// The same line rules as url_expect.mjs: "--- " headings and blank lines are
// skipped, and \u{HEX} stands for that code point.
std::vector<std::string> read_lines(const std::string& name) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(name));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.rfind("--- ", 0) == 0) continue;
    std::string decoded;
    for (size_t i = 0; i < line.size(); ++i) {
      size_t close = line.find('}', i);
      if (line.compare(i, 3, "\\u{") == 0 && close != std::string::npos) {
        append_utf8(decoded, static_cast<uint32_t>(std::stoul(line.substr(i + 3, close - i - 3), nullptr, 16)));
        i = close;
      } else {
        decoded += line[i];
      }
    }
    lines.push_back(decoded);
  }
  return lines;
}

// The fields Node's URL object exposes, computed from ours.
nlohmann::json describe(const Url& u) {
  return {
      {"href", u.href()},
      {"protocol", u.scheme + ":"},
      {"username", u.username},
      {"password", u.password},
      {"host", u.host ? u.host_port() : ""},
      {"hostname", u.host.value_or("")},
      {"port", u.port ? std::to_string(*u.port) : ""},
      {"pathname", u.path},
      {"search", u.query && !u.query->empty() ? "?" + *u.query : ""},
      {"hash", u.fragment && !u.fragment->empty() ? "#" + *u.fragment : ""},
      {"origin", u.origin()},
  };
}

TEST(UrlDifferential, MatchesNodeForEveryRecordedInput) {
  struct Case {
    std::string base, input;
  };
  std::vector<Case> cases;
  for (auto& input : read_lines("url_inputs.txt")) cases.push_back({"", input});
  for (auto& line : read_lines("url_relative.txt")) {
    size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    cases.push_back({line.substr(0, space), line.substr(space + 1)});
  }
  ASSERT_GE(cases.size(), 300u);

  auto recorded = nlohmann::json::parse(read_file("url_expected.json"));
  const auto& entries = recorded.at("entries");
  ASSERT_EQ(entries.size(), cases.size()) << "url_expected.json is stale: run node desktop/tests/data/url_expect.mjs";

  int mismatches = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const auto& entry = entries[i];
    ASSERT_EQ(entry.at("input").get<std::string>(), c.input) << "url_expected.json is stale at entry " << i;
    std::optional<Url> base;
    if (!c.base.empty()) {
      base = parse_url(c.base);
      ASSERT_TRUE(base) << "base does not parse: " << c.base;
    }
    auto url = parse_url(c.input, base ? &*base : nullptr);
    nlohmann::json got = url ? describe(*url) : nlohmann::json(nullptr);
    const auto& want = entry.at("expected");
    if (got != want) {
      ++mismatches;
      ADD_FAILURE() << "input " << nlohmann::json(c.input).dump()
                    << (c.base.empty() ? "" : " against base " + c.base) << "\n  node: " << want.dump()
                    << "\n  ours: " << got.dump();
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(Url, FieldsOfASpecialUrl) {
  auto u = parse_url("HTTPS://User:P%41ss@Example.COM:8443/a/../b%20c?x=1&y#top");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->username, "User");
  EXPECT_EQ(u->password, "P%41ss");
  EXPECT_EQ(u->host, "example.com");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->path, "/b%20c");
  EXPECT_EQ(u->query, "x=1&y");
  EXPECT_EQ(u->fragment, "top");
  EXPECT_TRUE(u->special());
  EXPECT_TRUE(u->has_credentials());
  EXPECT_EQ(u->host_port(), "example.com:8443");
  EXPECT_EQ(u->origin(), "https://example.com:8443");
}

// Node folds these distinctions into "" for search/hash/host; ours keeps them.
TEST(Url, AbsentAndEmptyComponentsDiffer) {
  struct Row {
    const char* input;
    std::optional<std::string> host, query, fragment;
  };
  const Row rows[] = {
      {"http://h/", "h", std::nullopt, std::nullopt},
      {"http://h/?#", "h", "", ""},
      {"file:///etc/hosts", "", std::nullopt, std::nullopt},
      {"file://localhost/x", "", std::nullopt, std::nullopt},
      {"mailto:a@b.c?", std::nullopt, "", std::nullopt},
      {"vorpin://open/p/x?y#", "open", "y", ""},
      {"vorpin:///p", "", std::nullopt, std::nullopt},
      {"vorpin:/p", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& r : rows) {
    auto u = parse_url(r.input);
    ASSERT_TRUE(u) << r.input;
    EXPECT_EQ(u->host, r.host) << r.input;
    EXPECT_EQ(u->query, r.query) << r.input;
    EXPECT_EQ(u->fragment, r.fragment) << r.input;
  }
}

TEST(Url, DefaultPortIsDroppedOnlyForItsOwnScheme) {
  struct Row {
    const char* input;
    std::optional<uint16_t> port;
  };
  const Row rows[] = {
      {"http://h:80/", std::nullopt},  {"https://h:443/", std::nullopt}, {"ws://h:80/", std::nullopt},
      {"wss://h:443/", std::nullopt},  {"ftp://h:21/", std::nullopt},    {"https://h:80/", 80},
      {"http://h:443/", 443},          {"vorpin://h:80/", 80},           {"http://h:0080/", std::nullopt},
      {"http://h:65535/", 65535},
  };
  for (const auto& r : rows) {
    auto u = parse_url(r.input);
    ASSERT_TRUE(u) << r.input;
    EXPECT_EQ(u->port, r.port) << r.input;
  }
  EXPECT_FALSE(parse_url("http://h:65536/"));
}

TEST(Url, OpaqueAndBlobOrigins) {
  struct Row {
    const char* input;
    const char* origin;
  };
  const Row rows[] = {
      {"blob:https://example.com:443/id", "https://example.com"},
      {"blob:http://example.com:8080/id", "http://example.com:8080"},
      {"blob:file:///x", "null"},
      {"blob:vorpin://open/x", "null"},
      {"blob:not a url", "null"},
      {"vorpin://open/p/x", "null"},
      {"file:///x", "null"},
      {"about:blank", "null"},
      {"ws://h:81/", "ws://h:81"},
  };
  for (const auto& r : rows) {
    auto u = parse_url(r.input);
    ASSERT_TRUE(u) << r.input;
    EXPECT_EQ(u->origin(), r.origin) << r.input;
  }
}

TEST(Url, ResolvesAgainstABase) {
  auto base = parse_url("https://user@example.com/dir/page?q#f");
  ASSERT_TRUE(base);
  struct Row {
    const char* input;
    const char* href;
  };
  const Row rows[] = {
      {"other", "https://user@example.com/dir/other"},
      {"../up", "https://user@example.com/up"},
      {"/root", "https://user@example.com/root"},
      {"?new", "https://user@example.com/dir/page?new"},
      {"#frag", "https://user@example.com/dir/page?q#frag"},
      {"//host2/x", "https://host2/x"},
      {"https:rel", "https://user@example.com/dir/rel"},
      {"vorpin:x", "vorpin:x"},
  };
  for (const auto& r : rows) {
    auto u = parse_url(r.input, &*base);
    ASSERT_TRUE(u) << r.input;
    EXPECT_EQ(u->href(), r.href) << r.input;
  }
  auto opaque = parse_url("mailto:a@b.c");
  ASSERT_TRUE(opaque);
  EXPECT_FALSE(parse_url("x", &*opaque));
  ASSERT_TRUE(parse_url("#x", &*opaque));
  EXPECT_EQ(parse_url("#x", &*opaque)->href(), "mailto:a@b.c#x");
}

TEST(Url, HrefOfAHostlessPathStartingWithTwoSlashesStaysUnambiguous) {
  auto u = parse_url("vorpin:/.//not-a-host/x");
  ASSERT_TRUE(u);
  EXPECT_FALSE(u->host);
  EXPECT_EQ(u->path, "//not-a-host/x");
  EXPECT_EQ(u->href(), "vorpin:/.//not-a-host/x");
  auto again = parse_url(u->href());
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->host);
  EXPECT_EQ(again->path, u->path);
}

// A final ".." removes a segment but leaves the empty one after it, as the URL
// Standard and WebKit do; Node 20 (ada 2.9) drops it for non-special URLs, so
// these stay out of the recorded inputs.
TEST(Url, FinalDoubleDotKeepsTheTrailingSlash) {
  const std::pair<const char*, const char*> rows[] = {
      {"vorpin:/..", "vorpin:/"},
      {"vorpin:/a/%2e.?x", "vorpin:/?x"},
      {"vorpin://h/..#f", "vorpin://h/#f"},
      {"vorpin://h/a/b/..", "vorpin://h/a/"},
      {"http://h/a/..", "http://h/"},
  };
  for (const auto& [input, href] : rows) {
    auto u = parse_url(input);
    ASSERT_TRUE(u) << input;
    EXPECT_EQ(u->href(), href) << input;
  }
}

}  // namespace
}  // namespace vorpin
