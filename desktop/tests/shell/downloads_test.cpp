#include "shell/downloads.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vorpin {
namespace {

namespace fs = std::filesystem;

struct TempFolder {
  fs::path path;
  TempFolder() {
    g_autofree char* made = g_dir_make_tmp("vorpin-downloads-XXXXXX", nullptr);
    path = made;
  }
  ~TempFolder() { fs::remove_all(path); }
};

TEST(Downloads, ReservesTheFirstFreeNameWithoutTouchingOthers) {
  TempFolder temp;
  const std::string folder = (temp.path / "Downloads").string();
  // The folder is made when it is missing.
  auto first = reserve_download(folder, "report.pdf");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, folder + "/report.pdf");
  {
    std::ofstream out(*first);
    out << "the first export";
  }
  auto second = reserve_download(folder, "report.pdf");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, folder + "/report (1).pdf");
  auto third = reserve_download(folder, "report.pdf");
  ASSERT_TRUE(third);
  EXPECT_EQ(*third, folder + "/report (2).pdf");
  // Reserved as empty files of their own; the first keeps its bytes.
  EXPECT_EQ(fs::file_size(*second), 0u);
  std::ifstream in(*first);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the first export");
  // A link in the folder is a taken name, never followed.
  fs::create_symlink(temp.path / "elsewhere", fs::path(folder) / "notes.txt");
  auto beside = reserve_download(folder, "notes.txt");
  ASSERT_TRUE(beside);
  EXPECT_EQ(*beside, folder + "/notes (1).txt");
  EXPECT_FALSE(fs::exists(temp.path / "elsewhere"));
}

TEST(Downloads, SaysWhyNothingCouldBeMade) {
  TempFolder temp;
  const fs::path file = temp.path / "a-file";
  std::ofstream(file) << "x";
  EXPECT_FALSE(reserve_download((file / "Downloads").string(), "report.pdf"));
  EXPECT_FALSE(reserve_download(temp.path.string(), std::string(300, 'a')));
}

TEST(Downloads, TheEventsSayWhereOrWhy) {
  EXPECT_EQ(download_saved_payload("/home/olivia/Downloads/report (1).pdf").dump(),
            R"({"name":"report (1).pdf","folder":"/home/olivia/Downloads"})");
  EXPECT_EQ(download_failed_payload("report.pdf", false).dump(), R"({"name":"report.pdf","refused":false})");
  // A refused name is not sent back to be shown.
  EXPECT_EQ(download_failed_payload("../../.bashrc", true).dump(), R"({"name":"","refused":true})");
}

}  // namespace
}  // namespace vorpin
