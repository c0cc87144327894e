/*
 * Drives requests through a table of compressed files: the path is resolved to a table entry, the
 * entry is unpacked, and its content type is chosen. HTML pages are also decoded as UTF-8, have
 * their nonce placeholders filled and get a content policy header, while other files keep their
 * bytes and get none. Most tests share one small site built by a helper, with entries chosen to
 * exercise fallbacks, escapes and damage. Expected headers are built from the same two hosts that
 * the policy text is made from.
 */
#include "framework/core/assets.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "embedded_fixture.h"

namespace vorpin {
namespace {

using namespace std::string_literals;

const PolicyHosts kHosts{"apis.example.test", "static.example.test"};

const std::string kIndex =
    "<!doctype html><style nonce=\"__VORPIN_STYLE_NONCE__\">p{}</style>"
    "<script>boot()</script><script src=\"/app.js\"></script>";
// The s suffix keeps the embedded NUL bytes; as a plain C string this would be empty, because the
// first byte is NUL.
const std::string kWasm = "\0asm\x01\0\0\0"s;

// The web client as the generator would lay it out.
testutil::EmbeddedFixture web_client() {
  // file() takes readable content, whereas stream() takes bytes that stand for the compressed form
  // as they are, which is how a damaged entry gets in. Inline script hashes are registered for
  // /index.html alone, so the other pages show what a page without them gets.
  testutil::EmbeddedFixture f;
  f.file("/index.html", kIndex)
      .file("/subscription-conversion.html", "<p>conversion</p>")
      .file("/docs/index.html", "<p>docs</p>")
      .file("/app.js", "boot = () => {};")
      .file("/worker.mjs", "onmessage = () => {};")
      .file("/module.wasm", kWasm)
      .file("/caf\xC3\xA9 menu.txt", "menu")
      .file("/bad\xEF\xBF\xBD.txt", "replaced")
      .file("/100%zz.txt", "literal")
      .stream("/broken.js", "\x1b\x03not brotli at all")
      .script_hash("'sha256-app'")
      .script_hash("'sha256-worker'")
      .page("/index.html", {"'sha256-boot'"});
  return f;
}

// Returns the directive with its name still in front. The name must follow the header's start or
// "; " and be followed by a space, so "script-src" would not match a longer name such as
// "script-src-elem".
std::string directive(const std::string& header, const std::string& name) {
  std::smatch m;
  if (std::regex_search(header, m, std::regex("(^|; )(" + name + " [^;]*)"))) return m[2];
  return "<missing>";
}

const std::string kFixedScriptSrc =
    "script-src 'self' 'wasm-unsafe-eval' blob: https://apis.example.test "
    "https://static.example.test";

// A path is tried as a file, then with ".html", then as a folder's index, and what is still
// unknown falls back to /index.html. For example "/docs/" loses its slash, finds no "/docs.html"
// and ends at "/docs/index.html", while "/p/x/tasks" finds nothing and gets the main page. A
// broken escape such as "%zz" stays literal, and a decoded byte that is not UTF-8 becomes the
// replacement character before the lookup.
TEST(AssetsTest, ResolvesRequestPathsToTableFiles) {
  struct Case {
    std::string request, resolved;
  };
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/downloads/", "/index.html"},
      {"/p/x/tasks", "/index.html"},
      {"/subscription-conversion", "/subscription-conversion.html"},
      {"/subscription-conversion/", "/subscription-conversion.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/app.js", "/app.js"},
      {"/app.js/", "/app.js"},
      {"/caf%C3%A9%20menu.txt", "/caf\xC3\xA9 menu.txt"},
      {"/caf%c3%a9%20menu.txt", "/caf\xC3\xA9 menu.txt"},
      {"/%63af%C3%A9 menu.txt", "/caf\xC3\xA9 menu.txt"},
      {"/bad%FF.txt", "/bad\xEF\xBF\xBD.txt"},
      {"/100%zz.txt", "/100%zz.txt"},
      {"/100%7azz.txt", "/index.html"},  // one decode only: "%7a" is "z", not an escape of "%"
      {"/app.js%", "/index.html"},
  };
  testutil::EmbeddedFixture fixture = web_client();
  Assets assets(fixture.table(), ContentPolicy(fixed_policy_text(kHosts)));
  for (const Case& c : cases) {
    auto served = assets.serve(c.request);
    ASSERT_TRUE(served.ok()) << c.request << ": " << served.error();
    EXPECT_EQ(served->resolved, c.resolved) << c.request;
    // Pages are left out here because serving may change their text; any other file must come back
    // exactly as the table holds it.
    if (!c.resolved.ends_with(".html")) {
      EXPECT_EQ(served->body, assets.lookup(c.resolved).value()) << c.request;
      EXPECT_FALSE(served->csp) << c.request;
    }
  }
}

TEST(AssetsTest, PagesCarryTheirOwnScriptHashes) {
  testutil::EmbeddedFixture fixture = web_client();
  Assets assets(fixture.table(), ContentPolicy(fixed_policy_text(kHosts)));
  // Hashes of script files go to every page and stand before the page's own inline hashes.
  const std::string files = " 'sha256-app' 'sha256-worker'";
  // None of these routes but "/" looks like the index, yet the inline hash is present, so hashes
  // are looked up by the resolved file and not by the requested path.
  for (const char* route : {"/", "/downloads/", "/p/x/tasks"}) {
    auto served = assets.serve(route);
    ASSERT_TRUE(served.ok()) << route;
    EXPECT_EQ(served->content_type, "text/html; charset=utf-8");
    ASSERT_TRUE(served->csp) << route;
    EXPECT_EQ(directive(*served->csp, "script-src"), kFixedScriptSrc + files + " 'sha256-boot'");
  }
  auto conversion = assets.serve("/subscription-conversion");
  ASSERT_TRUE(conversion.ok());
  EXPECT_EQ(conversion->body, "<p>conversion</p>");
  ASSERT_TRUE(conversion->csp);
  // This page registered no inline scripts and holds no placeholder, so it gets the file hashes
  // but neither 'sha256-boot' nor a nonce.
  EXPECT_EQ(directive(*conversion->csp, "script-src"), kFixedScriptSrc + files);
  EXPECT_EQ(directive(*conversion->csp, "style-src"), "style-src 'self' 'unsafe-inline'");
}

TEST(AssetsTest, EachIndexResponseHasItsOwnStyleNonce) {
  testutil::EmbeddedFixture fixture = web_client();
  Assets assets(fixture.table(), ContentPolicy(fixed_policy_text(kHosts)));
  std::vector<std::string> nonces;
  for (int i = 0; i < 2; ++i) {
    auto served = assets.serve("/");
    ASSERT_TRUE(served.ok());
    std::smatch in_page;
    ASSERT_TRUE(std::regex_search(served->body, in_page, std::regex("<style nonce=\"([0-9]+)\">")));
    // The number written into the page must be the one announced in the header, or the browser
    // would not match the style element to the policy.
    EXPECT_EQ(directive(*served->csp, "style-src"),
              "style-src 'self' 'unsafe-inline' 'nonce-" + in_page[1].str() + "'");
    nonces.push_back(in_page[1]);
  }
  EXPECT_NE(nonces[0], nonces[1]);
}

TEST(AssetsTest, NonPagesGetTheirTypeAndNoPolicy) {
  testutil::EmbeddedFixture fixture = web_client();
  Assets assets(fixture.table(), ContentPolicy(fixed_policy_text(kHosts)));
  auto js = assets.serve("/app.js");
  ASSERT_TRUE(js.ok());
  EXPECT_EQ(js->content_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(js->body, "boot = () => {};");
  EXPECT_FALSE(js->csp);
  auto wasm = assets.serve("/module.wasm");
  ASSERT_TRUE(wasm.ok());
  EXPECT_EQ(wasm->content_type, "application/wasm");
  // The body holds NUL bytes, so this also shows that its length is kept and that no text decoding
  // touches it.
  EXPECT_EQ(wasm->body, kWasm);
}

TEST(AssetsTest, DamagedOrMissingFilesAreErrors) {
  testutil::EmbeddedFixture fixture = web_client();
  Assets assets(fixture.table(), ContentPolicy(fixed_policy_text(kHosts)));
  // The entry exists but cannot be unpacked. That is reported as an error and does not fall back
  // to the index, as an unknown path would.
  auto broken = assets.serve("/broken.js");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "Could not read /broken.js");
  EXPECT_FALSE(assets.lookup("/broken.js"));
  EXPECT_FALSE(assets.lookup("/nothing.js"));
  EXPECT_FALSE(assets.lookup("app.js"));  // table paths only, no resolution

  // Without an index there is nothing to fall back to, so an unknown path becomes an error.
  testutil::EmbeddedFixture no_index;
  no_index.file("/app.js", "x");
  // A complete stream followed by more bytes is damage too.
  std::string packed;
  {
    testutil::EmbeddedFixture one;
    one.file("/a", "abc");
    const auto& s = one.table().files[0].brotli;
    // The bytes are copied inside the block because the fixture they come from is destroyed at its
    // closing brace.
    packed.assign(reinterpret_cast<const char*>(s.data()), s.size());
  }
  no_index.stream("/trailing.js", packed + "x");
  Assets bare(no_index.table(), ContentPolicy(fixed_policy_text(kHosts)));
  auto missing = bare.serve("/p/x");
  ASSERT_FALSE(missing.ok());
  // The message names the path that was asked for, not the index that was tried last.
  EXPECT_EQ(missing.error(), "Not found: /p/x");
  EXPECT_FALSE(bare.serve("/").ok());
  EXPECT_TRUE(bare.serve("/app.js").ok());
  EXPECT_EQ(bare.serve("/trailing.js").error(), "Could not read /trailing.js");
}

TEST(AssetsTest, PagesAreDecodedAsUtf8WithReplacements) {
  struct Case {
    std::string bytes, text;
  };
  // A sequence that is valid so far but breaks off costs one replacement, and the byte that broke
  // it is read afresh. In F4 90 80 80 the second byte may be at most 8F, so F4 fails by itself and
  // the three bytes after it fail one by one, giving four.
  const std::string R = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\377b", "a" + R + "b"},  // octal, so that the "b" stays a letter
      {"\xC3(", R + "("},
      {"\xE2\x82", R},  // cut short: one replacement for the whole start
      {"\342\202a", R + "a"},
      {"\xED\xA0\x80", R + R + R},          // a surrogate is no character
      {"\xF4\x90\x80\x80", R + R + R + R},  // past U+10FFFF
      {"\xC0\xAF", R + R},                  // overlong
      {"\x80", R},
  };
  testutil::EmbeddedFixture fixture;
  for (size_t i = 0; i < std::size(cases); ++i)
    fixture.file("/u" + std::to_string(i) + ".html", cases[i].bytes);
  // This policy has no hashes or nonces to add, so the header must come back unchanged.
  Assets assets(fixture.table(), ContentPolicy("default-src 'self'"));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Asked for without ".html", so the page is found through the suffix rule.
    auto served = assets.serve("/u" + std::to_string(i));
    ASSERT_TRUE(served.ok());
    EXPECT_EQ(served->body, cases[i].text) << "case " << i;
    EXPECT_EQ(served->csp, "default-src 'self'");
  }
}

TEST(AssetsTest, ContentTypeByExtensionThenBySignature) {
  struct Case {
    std::string name, bytes, type;
  };
  // Empty contents in the first rows prove that the extension alone decides, in either case. Names
  // without a known extension go by their leading bytes: RIFF files are told apart by the word at
  // offset 8, after the four size bytes. The .wasm extension is not enough by itself, since a
  // cut-off signature yields the generic type.
  const Case cases[] = {
      {"a.css", "", "text/css; charset=utf-8"},
      {"a.less", "", "text/css; charset=utf-8"},
      {"a.sass", "", "text/css; charset=utf-8"},
      {"a.styl", "", "text/css; charset=utf-8"},
      {"a.csv", "", "text/csv; charset=utf-8"},
      {"a.html", "", "text/html; charset=utf-8"},
      {"A.HTML", "", "text/html; charset=utf-8"},
      {"a.ico", "", "image/x-icon"},
      {"a.js", "", "text/javascript; charset=utf-8"},
      {"a.mjs", "", "text/javascript; charset=utf-8"},
      {"a.json", "", "application/json; charset=utf-8"},
      {"a.jsonld", "", "application/ld+json; charset=utf-8"},
      {"a.mp4", "", "video/mp4"},
      {"a.rtf", "", "application/rtf"},
      {"a.svg", "", "image/svg+xml; charset=utf-8"},
      {"a.txt", "", "text/plain; charset=utf-8"},
      {"a.webmanifest", "", "application/manifest+json; charset=utf-8"},
      // The extension wins over what the bytes look like.
      {"a.txt", "\x89PNG\r\n\x1a\n", "text/plain; charset=utf-8"},
      {"a.bin", "\x89PNG\r\n\x1a\nrest", "image/png"},
      {"a", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"a", "GIF89a", "image/gif"},
      {"a", "GIF87a", "image/gif"},
      {"a", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"a", "RIFF\x10\0\0\0WAVEfmt "s, "audio/wav"},
      {"a", "\0\0\1\0\1\0"s, "image/x-icon"},
      {"a", "wOFF\0\1"s, "font/woff"},
      {"a", "wOF2\0\1"s, "font/woff2"},
      {"a", "\0\1\0\0\0\x10"s, "font/ttf"},
      {"a", "OTTO\0\x10"s, "font/otf"},
      {"a", "ID3\x04", "audio/mpeg"},
      {"a", "\xFF\xFB\x90\x64", "audio/mpeg"},
      {"a", "\xFF\xF9\x90\x64", "application/octet-stream"},  // layer bits reserved
      {"a", "OggS\0\x02"s, "audio/ogg"},
      {"a", "\x1A\x45\xDF\xA3", "video/webm"},
      {"a", "%PDF-1.7", "application/pdf"},
      {"a.wasm", "\0asm\1\0\0\0"s, "application/wasm"},
      {"a.wasm", "\0as"s, "application/octet-stream"},
      {"a.map", "{}", "application/octet-stream"},
      {"a", "", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type_for(c.name, c.bytes), c.type) << c.name;
}

}  // namespace
}  // namespace vorpin
