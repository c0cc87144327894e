#include "shell/engine.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace vorpin {
namespace {

using Acceleration = EngineSettings::Acceleration;

class RenderNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    g_autofree gchar* dir = g_dir_make_tmp("vorpin-dri-XXXXXX", nullptr);
    ASSERT_TRUE(dir);
    dir_ = dir;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void touch(const std::string& name, mode_t mode) {
    std::ofstream(dir_ + "/" + name).put('x');
    chmod((dir_ + "/" + name).c_str(), mode);
  }
  std::string dir_;
};

TEST_F(RenderNodes, OnlyARenderNodeThisProcessMayOpenCountsAsAGpu) {
  EXPECT_FALSE(has_render_node(dir_ + "/missing"));
  EXPECT_FALSE(has_render_node(dir_));
  // A display controller alone draws nothing for the engine.
  touch("card0", 0666);
  EXPECT_FALSE(has_render_node(dir_));
  touch("renderD128", 0666);
  EXPECT_TRUE(has_render_node(dir_));
}

TEST(DesktopEngine, CompositingIsOffOnlyWithoutAGpu) {
  EXPECT_EQ(desktop_engine_settings(false).acceleration, Acceleration::never);
  EXPECT_EQ(desktop_engine_settings(true).acceleration, Acceleration::engine_default);
  // Everything else is the same on both.
  EngineSettings without = desktop_engine_settings(false);
  without.acceleration = Acceleration::engine_default;
  EXPECT_EQ(without, desktop_engine_settings(true));
}

}  // namespace
}  // namespace vorpin
