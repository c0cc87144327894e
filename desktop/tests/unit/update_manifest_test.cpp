#include "framework/core/update_manifest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

#include "framework/core/digest.h"

namespace vorpin {
namespace {

using Json = nlohmann::ordered_json;

const std::string kSignatureText =
    "untrusted comment: signature from minisign secret key\nRUQ...\ntrusted comment: t\nAAAA\n";

Json manifest() {
  return Json{{"version", "1.0.36"},
              {"notes", "Faster start-up."},
              {"pub_date", "2026-12-01T10:00:00Z"},
              {"platforms",
               {{"linux-x86_64",
                 {{"signature", base64(std::span(reinterpret_cast<const uint8_t*>(kSignatureText.data()),
                                                 kSignatureText.size()))},
                  {"url", "https://updates.example.com/vorpin/1.0.36/vorpin"}}},
                {"linux-aarch64", {{"signature", "QQ=="}, {"url", "https://updates.example.com/arm/vorpin"}}}}}};
}

TEST(UpdateManifest, ReadsTheEntryOfTheTarget) {
  auto info = parse_update_manifest(manifest().dump(), "linux-x86_64");
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->version, "1.0.36");
  EXPECT_EQ(info->parsed_version.patch, 36u);
  EXPECT_EQ(info->notes, "Faster start-up.");
  EXPECT_EQ(info->pub_date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(info->url, "https://updates.example.com/vorpin/1.0.36/vorpin");
  // The signature arrives as base64 of the .minisig file and is kept as its text.
  EXPECT_EQ(info->signature, kSignatureText);

  auto arm = parse_update_manifest(manifest().dump(), "linux-aarch64");
  ASSERT_TRUE(arm.ok()) << arm.error();
  EXPECT_EQ(arm->url, "https://updates.example.com/arm/vorpin");
  EXPECT_EQ(arm->signature, "A");

  // Notes and date are optional.
  auto bare = manifest();
  bare.erase("notes");
  bare.erase("pub_date");
  auto minimal = parse_update_manifest(bare.dump(), "linux-x86_64");
  ASSERT_TRUE(minimal.ok()) << minimal.error();
  EXPECT_TRUE(minimal->notes.empty());
  EXPECT_TRUE(minimal->pub_date.empty());
}

TEST(UpdateManifest, RefusesManifestsItCannotUse) {
  const Json::json_pointer x86("/platforms/linux-x86_64");
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    const char* error;  // a part of the message
  } cases[] = {
      {"missing platform", [&](Json& j) { j["platforms"].erase("linux-x86_64"); }, "no package for linux-x86_64"},
      {"platforms not an object", [](Json& j) { j["platforms"] = Json::array(); }, "platforms"},
      {"no platforms", [](Json& j) { j.erase("platforms"); }, "platforms"},
      {"bad version", [](Json& j) { j["version"] = "1.0"; }, "\"1.0\" is not a valid version"},
      {"version with a v", [](Json& j) { j["version"] = "v1.0.36"; }, "not a valid version"},
      {"version a number", [](Json& j) { j["version"] = 1.0; }, "no version"},
      {"no version", [](Json& j) { j.erase("version"); }, "no version"},
      {"missing signature", [&](Json& j) { j[x86].erase("signature"); }, "no signature"},
      {"empty signature", [&](Json& j) { j[x86]["signature"] = ""; }, "no signature"},
      {"signature not base64", [&](Json& j) { j[x86]["signature"] = "not base64"; }, "base64"},
      {"missing url", [&](Json& j) { j[x86].erase("url"); }, "no package address"},
      {"url not a web address", [&](Json& j) { j[x86]["url"] = "file:///tmp/vorpin"; }, "not a web address"},
      {"url not a URL", [&](Json& j) { j[x86]["url"] = "//nowhere"; }, "not a web address"},
      {"url with credentials", [&](Json& j) { j[x86]["url"] = "https://u:p@example.com/v"; }, "not a web address"},
      {"notes not text", [](Json& j) { j["notes"] = Json::array(); }, "\"notes\""},
      {"pub_date not text", [](Json& j) { j["pub_date"] = 5; }, "\"pub_date\""},
  };
  for (auto& c : cases) {
    Json j = manifest();
    c.change(j);
    auto info = parse_update_manifest(j.dump(), "linux-x86_64");
    ASSERT_FALSE(info.ok()) << c.what;
    EXPECT_NE(info.error().find(c.error), std::string::npos) << c.what << ": " << info.error();
  }
  for (const char* text : {"", "[]", "\"1.0.36\"", "{\"version\": ", "null"})
    EXPECT_FALSE(parse_update_manifest(text, "linux-x86_64").ok()) << text;

  // A member nested past 64 levels (the manifest itself is the first) makes the whole
  // manifest unreadable; one level less is read.
  auto with_member_of_depth = [](size_t depth) {
    std::string text = manifest().dump();
    text.insert(text.size() - 1, ",\"x\":" + std::string(depth, '[') + std::string(depth, ']'));
    return parse_update_manifest(text, "linux-x86_64");
  };
  EXPECT_TRUE(with_member_of_depth(63).ok());
  auto deep = with_member_of_depth(64);
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "The update manifest is nested too deeply to read.");
  EXPECT_FALSE(with_member_of_depth(1'000'000).ok());
}

TEST(UpdateManifest, IsNewerFollowsVersionPrecedence) {
  struct Case {
    const char* current;
    const char* offered;
    bool newer;
  } cases[] = {
      {"1.0.35", "1.0.36", true},
      {"1.0.35", "1.0.35", false},
      {"1.0.35", "1.0.34", false},
      {"1.0.35", "1.1.0-beta.1", true},   // a pre-release of a later minor still comes after
      {"1.1.0", "1.1.0-beta.1", false},   // but not after its own release
      {"1.1.0-beta.1", "1.1.0-beta.2", true},
      {"1.1.0-beta.1", "1.1.0", true},
      {"1.0.35", "1.0.35+build.7", false},  // build metadata does not count
      {"1.0.35", "1.0.100", true},          // numbers, not text
      {"1.9.0", "1.10.0", true},
      {"1.0.35", "2.0.0", true},
      {"1.0.35", "not a version", false},
      {"1.0.35", "", false},
  };
  for (auto& c : cases) {
    auto current = parse_version(c.current);
    ASSERT_TRUE(current) << c.current;
    EXPECT_EQ(is_newer(*current, c.offered), c.newer) << c.offered << " over " << c.current;
  }
}

}  // namespace
}  // namespace vorpin
