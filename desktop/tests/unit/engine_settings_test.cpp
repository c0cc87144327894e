/*
 * Checks the comma-separated key=value form of the engine settings. Parsing starts from a base and
 * overwrites the named keys, so the tests look at what stays as well as at what changes. Bad text
 * must give an error that names the key and, where there is one, the value.
 */
#include "framework/core/engine_settings.h"

#include <gtest/gtest.h>

namespace vorpin {
namespace {

using Acceleration = EngineSettings::Acceleration;
using CacheModel = EngineSettings::CacheModel;

TEST(EngineSettings, TheTextFormChangesOnlyTheKeysItNames) {
  EngineSettings base;
  // Set so that the checks below can tell a kept setting from one the parser reset.
  base.acceleration = Acceleration::never;
  base.web_memory_limit_mb = 300;

  auto same = parse_engine_settings("", base);
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, base);

  auto changed = parse_engine_settings("cache=document-viewer,dmabuf=off,network-memory=64,shared-process=on", base);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(changed->acceleration, Acceleration::never);
  EXPECT_EQ(changed->web_memory_limit_mb, 300u);
  EXPECT_EQ(changed->cache_model, CacheModel::document_viewer);
  EXPECT_FALSE(changed->dmabuf_renderer);
  EXPECT_EQ(changed->network_memory_limit_mb, 64u);
  EXPECT_TRUE(changed->shared_web_process);

  // What to_string writes reads back as the same settings.
  auto again = parse_engine_settings(to_string(*changed));
  // No base is passed here, so to_string has to write out whatever differs from the parser's
  // defaults.
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *changed);
}

TEST(EngineSettings, BadTextIsRefusedWithTheKeyItConcerns) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Numbers must be whole, unsigned and in range. An empty item between two commas is an error
  // with an empty key, even though the item before it is valid.
  const Case cases[] = {
      {"acceleration", "engine setting without a value: acceleration"},
      {"acceleration=sometimes", "bad value for engine setting acceleration: sometimes"},
      {"dmabuf=yes", "bad value for engine setting dmabuf: yes"},
      {"web-memory=-1", "bad value for engine setting web-memory: -1"},
      {"web-memory=12MB", "bad value for engine setting web-memory: 12MB"},
      {"network-memory=", "bad value for engine setting network-memory: "},
      {"web-memory=99999999", "bad value for engine setting web-memory: 99999999"},
      {"cache=web-browser,,dmabuf=on", "engine setting without a value: "},
      {"zoom=2", "unknown engine setting: zoom"},
  };
  for (const Case& c : cases) {
    auto r = parse_engine_settings(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace vorpin
