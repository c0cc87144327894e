/*
 * Checks the text layout of a log record against fixed times, and the size-limited log file
 * against a real directory. The file tests open a log below a temporary root, append records and
 * compare the bytes read back from disk. The rule they pin down is that a record which would push
 * the file past its limit replaces the old content, and a record too long by itself is cut. Other
 * tests cover permissions, reopening and refused names.
 */
#include "framework/core/log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace vorpin {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class LogFileTest : public ::testing::Test {
 protected:
  // mkdtemp overwrites the XXXXXX in place, so it needs the writable buffer of a local string.
  // GoogleTest builds a new fixture for each test, so no two tests share a folder.
  LogFileTest() {
    std::string tmpl = (fs::temp_directory_path() / "vorpin-log-XXXXXX").string();
    root_ = mkdtemp(tmpl.data());
  }
  ~LogFileTest() override { fs::remove_all(root_); }
  // A failed open is recorded with EXPECT, since ASSERT cannot be used in a function that returns
  // a value. The caller gets nullptr then, which is why tests check the pointer before they
  // append.
  std::unique_ptr<LogFile> open(std::size_t max_bytes, const std::string& sub = "logs") {
    auto f = LogFile::open((root_ / sub).string(), "Vorpin.log", max_bytes);
    EXPECT_TRUE(f.ok()) << f.error();
    return f.ok() ? std::move(*f) : nullptr;
  }
  fs::path root_;
};

TEST(LogRecord, LayoutPerLevel) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so month 2 is printed as 03.
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
  struct Case {
    LogLevel level;
    const char* line;
  } cases[] = {
      {LogLevel::trace, "[2024-03-05][07:08:09][shell][TRACE] hello\n"},
      {LogLevel::debug, "[2024-03-05][07:08:09][shell][DEBUG] hello\n"},
      {LogLevel::info, "[2024-03-05][07:08:09][shell][INFO] hello\n"},
      {LogLevel::warn, "[2024-03-05][07:08:09][shell][WARN] hello\n"},
      {LogLevel::error, "[2024-03-05][07:08:09][shell][ERROR] hello\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_log_record(t, "shell", c.level, "hello"), c.line);
}

// Each break character becomes one space, so "\r\n" leaves two. The target is treated like the
// message, and an empty message still keeps the space after the level.
TEST(LogRecord, LineBreaksBecomeSpaces) {
  std::tm t{};
  // Year 99 is 1999, and tm_mon stays 0 from the initialiser, which is January.
  t.tm_year = 99;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 58;
  struct Case {
    const char* target;
    const char* message;
    const char* line;
  } cases[] = {
      {"ui", "first\nsecond", "[1999-01-31][23:59:58][ui][INFO] first second\n"},
      {"ui", "dos\r\nline", "[1999-01-31][23:59:58][ui][INFO] dos  line\n"},
      {"ui", "\rlead and trail\n", "[1999-01-31][23:59:58][ui][INFO]  lead and trail \n"},
      {"a\nb", "", "[1999-01-31][23:59:58][a b][INFO] \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_log_record(t, c.target, LogLevel::info, c.message), c.line);
}

TEST(LogRecord, NowIsLocalTime) {
  std::string line = format_log_record("t", LogLevel::warn, "m");
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char day[16];
  std::strftime(day, sizeof day, "[%Y-%m-%d]", &local);
  // The date with its brackets takes 12 characters and "[HH:MM:SS]" another 10, so the target
  // starts at offset 22. The clock time in between is not compared.
  EXPECT_EQ(line.substr(0, 12), day);
  EXPECT_EQ(line.substr(22), "[t][WARN] m\n");
}

TEST_F(LogFileTest, MakesNestedFoldersForTheOwnerOnly) {
  auto f = open(100, "state/app/logs");
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->append("x\n").ok());
  EXPECT_EQ(f->path(), (root_ / "state/app/logs/Vorpin.log").string());
  struct stat st {};
  ASSERT_EQ(stat((root_ / "state/app/logs").c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions, which must match
  // exactly.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(f->path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogFileTest, StartsAnewOnlyWhenTheRecordWouldNotFit) {
  // With a limit of 100, two records of 50 bytes fill the file exactly. The next 10 bytes would
  // make 110, so they start it anew, and a further 50 bring it to 60.
  auto f = open(100);
  ASSERT_TRUE(f);
  std::string a(49, 'a'), b(49, 'b'), c(9, 'c');
  ASSERT_TRUE(f->append(a + "\n").ok());
  ASSERT_TRUE(f->append(b + "\n").ok());  // exactly at the limit: kept
  EXPECT_EQ(read_all(f->path()), a + "\n" + b + "\n");
  ASSERT_TRUE(f->append(c + "\n").ok());
  EXPECT_EQ(read_all(f->path()), c + "\n");
  ASSERT_TRUE(f->append(a + "\n").ok());
  EXPECT_EQ(read_all(f->path()), c + "\n" + a + "\n");
  // A default-constructed directory_iterator marks the end of the range. One entry means that
  // starting anew left no older copy beside the log.
  std::vector<fs::path> entries{fs::directory_iterator(root_ / "logs"), fs::directory_iterator()};
  EXPECT_EQ(entries.size(), 1u);
}

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The limit is 20 bytes and a final newline survives the cut, leaving 19 for text. In the last
// case "ab" and eight two-byte letters take 18, plus the newline 19; a ninth letter would need 21.
// The 7 bytes of "before" and its newline must go too, since no cut record fits beside them.
TEST_F(LogFileTest, RecordLongerThanTheLimitIsCutToFit) {
  struct Case {
    std::string record;
    std::string kept;
  } cases[] = {
      {std::string(50, 'x') + "\n", std::string(19, 'x') + "\n"},
      {std::string(50, 'y'), std::string(20, 'y')},
      // 'é' is two bytes: the cut never leaves half of one behind.
      {"ab" + repeat("\xC3\xA9", 20) + "\n", "ab" + repeat("\xC3\xA9", 8) + "\n"},
  };
  for (const auto& c : cases) {
    auto f = open(20);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->append("before\n").ok());
    ASSERT_TRUE(f->append(c.record).ok());
    EXPECT_EQ(read_all(f->path()), c.kept);
  }
}

TEST_F(LogFileTest, ReopeningAppendsAndHonoursTheNewLimit) {
  {
    // The inner scopes destroy one LogFile before the next is opened on the same path. The file
    // grows to 301 and then 307 bytes, which is over the limit of 100 used last.
    auto f = open(1000);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->append(std::string(300, 'o') + "\n").ok());
  }
  {
    auto f = open(1000);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->append("again\n").ok());
    EXPECT_EQ(read_all(f->path()), std::string(300, 'o') + "\nagain\n");
  }
  // A file left larger than a smaller limit is started anew at the first record.
  auto f = open(100);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->append("small\n").ok());
  EXPECT_EQ(read_all(f->path()), "small\n");
}

// A name must be a plain file name: empty, dot names and names with a slash are refused, as is a
// limit of zero.
TEST_F(LogFileTest, RefusesNamesThatLeaveTheFolder) {
  std::string folder = (root_ / "logs").string();
  for (const char* name : {"", ".", "..", "../escape.log", "sub/Vorpin.log"})
    EXPECT_FALSE(LogFile::open(folder, name, 100).ok()) << name;
  EXPECT_FALSE(LogFile::open(folder, "Vorpin.log", 0).ok());
  EXPECT_FALSE(fs::exists(root_ / "escape.log"));
  // The temporary stream is closed at the end of this statement, so "plain" exists as a regular
  // file before a folder is requested below it. The error has to mention that path.
  std::ofstream(root_ / "plain") << "a file";
  auto under_file = LogFile::open((root_ / "plain/logs").string(), "Vorpin.log", 100);
  ASSERT_FALSE(under_file.ok());
  EXPECT_NE(under_file.error().find("plain"), std::string::npos) << under_file.error();
}

}  // namespace
}  // namespace vorpin
