/*
 * Tests the building of a page's content policy: a fixed text is made from two host names, then
 * completed for one page with nonces and script hashes. Applying it returns both the page text
 * with its placeholders replaced and the header that names the same nonces, so the tests read the
 * nonces back from the page and expect them in the header. Small helpers split the header into
 * source lists, since the order of sources matters in these checks.
 */
#include "framework/core/content_policy.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "embedded_fixture.h"

namespace vorpin {
namespace {

const PolicyHosts kHosts{"apis.example.test", "static.example.test"};

// The sources of one directive of a header, or {"<missing>"}.
std::vector<std::string> sources(const std::string& header, const std::string& name) {
  size_t start = 0;
  while (start < header.size()) {
    size_t end = header.find("; ", start);
    if (end == std::string::npos) end = header.size();
    std::string directive = header.substr(start, end - start);
    // Skips the two characters of the separator. After the last directive this lands past the end,
    // which stops the loop.
    start = end + 2;
    std::vector<std::string> words;
    size_t i = 0;
    while (i < directive.size()) {
      size_t j = directive.find(' ', i);
      if (j == std::string::npos) j = directive.size();
      // A doubled space would produce an empty word here, so stray spacing makes the comparison
      // fail and is not hidden.
      words.push_back(directive.substr(i, j - i));
      i = j + 1;
    }
    // The name is matched in exact case and dropped from the result. A directive without sources
    // gives an empty list, which differs from the marker for an absent one.
    if (!words.empty() && words[0] == name) return {words.begin() + 1, words.end()};
  }
  return {"<missing>"};
}

std::vector<std::string> numbers_in(const std::string& text) {
  std::vector<std::string> out;
  // The pattern itself contains a closing bracket followed by a quote, which would end a plain raw
  // string, hence the named delimiter.
  std::regex number(R"re(nonce="([0-9]+)")re");
  // Walks the text from front to back, so index 0 is the first nonce in the page whichever element
  // it belongs to.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number);
       it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

// The fixed sources as a list; expected values below are this list with the page's additions after
// it.
const std::vector<std::string> kFixedScriptSrc = {"'self'", "'wasm-unsafe-eval'",
                                                  "blob:", "https://apis.example.test",
                                                  "https://static.example.test"};

TEST(ContentPolicyTest, FixedTextHasTheElevenDirectivesInOrder) {
  EXPECT_EQ(fixed_policy_text(kHosts),
            "default-src 'self'; "
            "script-src 'self' 'wasm-unsafe-eval' blob: https://apis.example.test "
            "https://static.example.test; "
            "style-src 'self' 'unsafe-inline'; "
            "img-src 'self' vorpin-asset: http://vorpin-asset.localhost data: blob: https:; "
            "font-src 'self' data:; "
            "connect-src 'self' vorpin-ipc: http://vorpin-ipc.localhost https: wss: "
            "http://localhost:* http://127.0.0.1:* ws://localhost:* ws://127.0.0.1:*; "
            "media-src 'self' blob: data: https:; "
            "worker-src 'self' blob:; "
            "frame-src https:; "
            "object-src 'none'; "
            "base-uri 'self'");
}

TEST(ContentPolicyTest, ADevelopmentBuildAlsoShowsLoopbackMedia) {
  PolicyHosts dev = kHosts;
  dev.loopback_media = true;
  const std::string text = fixed_policy_text(dev);
  // The closing "; " is part of the searched text, so the loopback addresses must be the last
  // sources of the directive.
  EXPECT_NE(text.find("img-src 'self' vorpin-asset: http://vorpin-asset.localhost data: blob: https: "
                      "http://localhost:* http://127.0.0.1:*; "),
            std::string::npos);
  EXPECT_NE(text.find("media-src 'self' blob: data: https: http://localhost:* http://127.0.0.1:*; "), std::string::npos);
  // Nothing else moves: the rest is the released text.
  std::string released = fixed_policy_text(kHosts);
  // The two media directives gain the same addition, so the length may grow by exactly twice that
  // text. Together with the searches above this leaves no room for a further source elsewhere.
  EXPECT_EQ(text.size(), released.size() + 2 * std::string(" http://localhost:* http://127.0.0.1:*").size());
  EXPECT_EQ(text.substr(0, text.find("img-src")), released.substr(0, released.find("img-src")));
}

TEST(ContentPolicyTest, PageWithoutNoncesOrHashesKeepsTheFixedPolicy) {
  // An empty fixture has no script hashes and no pages, so nothing is there to be added.
  testutil::EmbeddedFixture fixture;
  ContentPolicy policy(fixed_policy_text(kHosts));
  PageWithPolicy page = policy.apply("<p>plain</p>", "/index.html", fixture.table());
  EXPECT_EQ(page.text, "<p>plain</p>");
  EXPECT_EQ(page.header, fixed_policy_text(kHosts));
}

TEST(ContentPolicyTest, ScriptSrcListsFileHashesThenOnlyThisPagesInlineHashes) {
  testutil::EmbeddedFixture fixture;
  fixture.script_hash("'sha256-file1'").script_hash("'sha256-file2'");
  // A second page with a hash of its own, registered first, would show up in the index header if
  // hashes were not chosen by page.
  fixture.page("/other.html", {"'sha256-other'"});
  fixture.page("/index.html", {"'sha256-inline1'", "'sha256-inline2'"});
  ContentPolicy policy(fixed_policy_text(kHosts));

  auto with = [](std::vector<std::string> extra) {
    std::vector<std::string> all = kFixedScriptSrc;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  std::string index = policy.apply("<p>x</p>", "/index.html", fixture.table()).header;
  EXPECT_EQ(sources(index, "script-src"),
            with({"'sha256-file1'", "'sha256-file2'", "'sha256-inline1'", "'sha256-inline2'"}));
  // The path was not registered as a page, so it gets the file hashes and no inline ones, without
  // an error.
  std::string plain = policy.apply("<p>x</p>", "/plain.html", fixture.table()).header;
  EXPECT_EQ(sources(plain, "script-src"), with({"'sha256-file1'", "'sha256-file2'"}));
  // Hashes never reach style-src, and the other directives stay as they were.
  EXPECT_EQ(sources(index, "style-src"), (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
  EXPECT_EQ(sources(index, "object-src"), std::vector<std::string>{"'none'"});
}

// The style element stands between the two scripts, so n[0] and n[2] must land in script-src and
// n[1] in style-src. This catches a nonce that is put under the wrong directive.
TEST(ContentPolicyTest, EachPlaceholderGetsItsOwnNonceInPageOrder) {
  testutil::EmbeddedFixture fixture;
  fixture.script_hash("'sha256-file'");
  fixture.page("/index.html", {"'sha256-inline'"});
  ContentPolicy policy(fixed_policy_text(kHosts));
  PageWithPolicy page = policy.apply(
      "<script nonce=\"__VORPIN_SCRIPT_NONCE__\">a()</script>"
      "<style nonce=\"__VORPIN_STYLE_NONCE__\"></style>"
      "<script nonce=\"__VORPIN_SCRIPT_NONCE__\">b()</script>",
      "/index.html", fixture.table());

  EXPECT_EQ(page.text.find("__VORPIN_"), std::string::npos);
  std::vector<std::string> n = numbers_in(page.text);
  ASSERT_EQ(n.size(), 3u);
  EXPECT_NE(n[0], n[2]);
  // The round trip proves that the value fits in 64 bits and has no leading zeros; a larger number
  // would make stoull throw.
  for (const std::string& v : n) EXPECT_EQ(std::to_string(std::stoull(v)), v);

  std::vector<std::string> script = kFixedScriptSrc;
  // Nonces come first in page order, then file hashes, then the page's inline hashes.
  script.insert(script.end(), {"'nonce-" + n[0] + "'", "'nonce-" + n[2] + "'", "'sha256-file'",
                               "'sha256-inline'"});
  EXPECT_EQ(sources(page.header, "script-src"), script);
  EXPECT_EQ(sources(page.header, "style-src"),
            (std::vector<std::string>{"'self'", "'unsafe-inline'", "'nonce-" + n[1] + "'"}));
}

TEST(ContentPolicyTest, NoncesDifferBetweenResponses) {
  testutil::EmbeddedFixture fixture;
  ContentPolicy policy(fixed_policy_text(kHosts));
  const std::string text = "<style nonce=\"__VORPIN_STYLE_NONCE__\"></style>";
  PageWithPolicy a = policy.apply(text, "/index.html", fixture.table());
  // The same policy object and the same input are used twice, so any difference comes from a nonce
  // drawn anew in apply.
  PageWithPolicy b = policy.apply(text, "/index.html", fixture.table());
  EXPECT_NE(a.text, b.text);
  EXPECT_NE(a.header, b.header);
  // Without hashes or a script placeholder script-src is left as it was.
  EXPECT_EQ(sources(a.header, "script-src"), kFixedScriptSrc);
}

TEST(ContentPolicyTest, CompletesPoliciesThatLackTheDirectiveOrSelf) {
  struct Case {
    std::string fixed;
    std::string expected;  // with "N" for the page's one nonce
  };
  // When script-src is missing it is appended with 'self', and the existing default-src 'none' is
  // left alone. When it exists without 'self', that source is put at its front and the additions
  // at its end. Directive names are matched without regard to case but keep their spelling, as
  // "Script-Src" shows.
  const Case cases[] = {
      {"default-src 'none'", "default-src 'none'; script-src 'self' 'nonce-N' 'sha256-f'"},
      {"script-src https://cdn.example.test; img-src data:",
       "script-src 'self' https://cdn.example.test 'nonce-N' 'sha256-f'; img-src data:"},
      // Spacing and empty directives are dropped; a repeated directive is ignored, as browsers do.
      {"  script-src   'self' ;; upgrade-insecure-requests; script-src https://late.example.test ",
       "script-src 'self' 'nonce-N' 'sha256-f'; upgrade-insecure-requests"},
      {"Script-Src 'self'", "Script-Src 'self' 'nonce-N' 'sha256-f'"},
  };
  testutil::EmbeddedFixture fixture;
  fixture.script_hash("'sha256-f'");
  for (const Case& c : cases) {
    PageWithPolicy page = ContentPolicy(c.fixed).apply(
        "<script nonce=\"__VORPIN_SCRIPT_NONCE__\"></script>", "/index.html", fixture.table());
    std::vector<std::string> n = numbers_in(page.text);
    ASSERT_EQ(n.size(), 1u) << c.fixed;
    std::string expected = c.expected;
    // The 9 is the length of 'nonce-N' with both quotes. Each expected text must contain that
    // marker, since replace throws when find comes back with npos.
    expected.replace(expected.find("'nonce-N'"), 9, "'nonce-" + n[0] + "'");
    EXPECT_EQ(page.header, expected) << c.fixed;
  }
}

TEST(ContentPolicyTest, StylePlaceholderCreatesStyleSrcWhenMissing) {
  testutil::EmbeddedFixture fixture;
  PageWithPolicy page = ContentPolicy("default-src 'self'")
                            .apply("<style nonce=\"__VORPIN_STYLE_NONCE__\"></style>",
                                   "/index.html", fixture.table());
  std::vector<std::string> n = numbers_in(page.text);
  ASSERT_EQ(n.size(), 1u);
  // The new directive gets 'self' and the nonce but not 'unsafe-inline', and with no script hashes
  // or script placeholder no script-src is created.
  EXPECT_EQ(page.header, "default-src 'self'; style-src 'self' 'nonce-" + n[0] + "'");
}

}  // namespace
}  // namespace vorpin
