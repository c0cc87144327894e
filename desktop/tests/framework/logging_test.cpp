/*
 * Checks the log plugin through its two outputs, the file in the log folder and standard output,
 * which have to carry the same line layout. The LoggingTest fixture makes a temporary folder and
 * points descriptor 1 at a file in it; the tests log, read both texts back, split them into lines
 * and match these against `kLine`. They cover the size limit, the level filter, line breaks in
 * messages, logging before a file is open and logging from several threads.
 */
#include "framework/plugins/logging.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vorpin {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Group 1 is the target, group 2 the level and group 3 the message. It is used with regex_match,
// so a line cut short at the front or with two records run together in its header does not pass as
// whole.
const std::regex kLine(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[([^\]]*)\]\[(TRACE|DEBUG|INFO|WARN|ERROR)\] (.*))");

// Standard output goes to a file for the test's lifetime, so it can be read back.
class LoggingTest : public ::testing::Test {
 protected:
  LoggingTest() {
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable string and not
    // a temporary path.
    std::string tmpl = (fs::temp_directory_path() / "vorpin-logging-XXXXXX").string();
    root_ = mkdtemp(tmpl.data());
    // Text still buffered by stdio belongs to the old output; without this flush it would land in
    // the capture file.
    std::fflush(stdout);
    // This duplicate is the only way back to the real standard output once dup2 has replaced
    // descriptor 1.
    saved_stdout_ = dup(STDOUT_FILENO);
    int fd = ::open((root_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~LoggingTest() override {
    // Flushed before the descriptor is switched back, or buffered log lines would appear on the
    // real output.
    std::fflush(stdout);
    dup2(saved_stdout_, STDOUT_FILENO);
    ::close(saved_stdout_);
    fs::remove_all(root_);
  }
  std::string captured() {
    // Records may still sit in the stdio buffer, and the file would then look shorter than what
    // was logged.
    std::fflush(stdout);
    return read_all(root_ / "stdout");
  }
  fs::path folder() const { return root_ / "state" / "logs"; }

  fs::path root_;
  int saved_stdout_ = -1;
};

TEST_F(LoggingTest, LongWarningsLeaveOneFileUnderTheLimit) {
  LoggingPlugin log(LogLevel::info, "Vorpin.log");
  ASSERT_TRUE(log.open(folder().string()).ok());
  EXPECT_EQ(log.file_path(), (folder() / "Vorpin.log").string());
  std::string last;
  for (int i = 0; i < 60; ++i) {
    std::string message = "warning " + std::to_string(i) + " ";
    // Sixty messages of 1200 characters make 72000 bytes, well past the 40000 checked below, so
    // the file must start anew on the way. The letter changes with each record, which lets the
    // last line be told from its neighbours.
    message.resize(1200, static_cast<char>('a' + i % 26));
    log.warn("shell", message);
    last = message;
  }
  std::vector<fs::path> entries{fs::directory_iterator(folder()), fs::directory_iterator()};
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].filename(), "Vorpin.log");
  EXPECT_LE(fs::file_size(entries[0]), 40000u);
  auto lines = lines_of(read_all(entries[0]));
  ASSERT_FALSE(lines.empty());
  // Started anew at least once, yet holding every record since then whole.
  EXPECT_LT(lines.size(), 60u);
  // A line takes about 1237 bytes with its header, so at most 32 fit in 40000. If the restart
  // comes when the next record would not fit, 60 - 32 = 28 lines remain, which is inside both
  // bounds.
  EXPECT_GT(lines.size(), 20u);
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, kLine)) << line.substr(0, 60);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines.back(), m, kLine));
  EXPECT_EQ(m[1], "shell");
  EXPECT_EQ(m[2], "WARN");
  EXPECT_EQ(m[3], last);
}

TEST_F(LoggingTest, RecordsBelowTheLevelAreDropped) {
  struct Case {
    LogLevel min;
    std::set<std::string> kept;
  } cases[] = {
      {LogLevel::trace, {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"}},
      {LogLevel::info, {"INFO", "WARN", "ERROR"}},
      {LogLevel::warn, {"WARN", "ERROR"}},
      {LogLevel::error, {"ERROR"}},
  };
  int round = 0;
  for (const auto& c : cases) {
    // The round's name serves as folder and as message. The folder gives each level a fresh file,
    // and the message picks out this round's lines from standard output, where those of earlier
    // rounds remain.
    std::string sub = "round" + std::to_string(round++);
    LoggingPlugin log(c.min, "Vorpin.log");
    ASSERT_TRUE(log.open((root_ / sub).string()).ok());
    for (LogLevel level : {LogLevel::trace, LogLevel::debug, LogLevel::info, LogLevel::warn, LogLevel::error})
      log.log(level, "t", sub);
    std::set<std::string> seen;
    for (const auto& line : lines_of(read_all(root_ / sub / "Vorpin.log"))) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
      seen.insert(m[2]);
    }
    EXPECT_EQ(seen, c.kept) << sub;
    // Standard output saw exactly the same records.
    std::set<std::string> printed;
    for (const auto& line : lines_of(captured())) {
      std::smatch m;
      if (std::regex_match(line, m, kLine) && m[3] == sub) printed.insert(m[2]);
    }
    EXPECT_EQ(printed, c.kept) << sub;
  }
}

TEST_F(LoggingTest, FileAndStandardOutputShareTheLineLayout) {
  LoggingPlugin log(LogLevel::trace, "Vorpin.log");
  ASSERT_TRUE(log.open(folder().string()).ok());
  log.log(LogLevel::error, "updater", "download failed:\nstatus 503\r\nretrying");
  auto in_file = lines_of(read_all(folder() / "Vorpin.log"));
  ASSERT_EQ(in_file.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(in_file[0], m, kLine)) << in_file[0];
  EXPECT_EQ(m[1], "updater");
  EXPECT_EQ(m[2], "ERROR");
  // Each line break character turns into one space: `\n` gives one, `\r\n` gives two. A record
  // thus stays on one line and can be read back line by line.
  EXPECT_EQ(m[3], "download failed: status 503  retrying");
  // Compares the entire capture, so anything else printed to standard output during this test
  // would fail it.
  EXPECT_EQ(captured(), in_file[0] + "\n");
}

TEST_F(LoggingTest, WithoutAFileStandardOutputStillGetsRecords) {
  LoggingPlugin log(LogLevel::info, "Vorpin.log");
  EXPECT_EQ(log.file_path(), "");
  log.warn("shell", "before the folder is known");
  EXPECT_NE(captured().find("[shell][WARN] before the folder is known\n"), std::string::npos);
}

TEST_F(LoggingTest, RecordsFromManyThreadsStayWhole) {
  LoggingPlugin log(LogLevel::info, "Vorpin.log", 8000);  // small, so threads also race the restart
  ASSERT_TRUE(log.open(folder().string()).ok());
  constexpr int kThreads = 8, kRecords = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kRecords; ++i) {
        std::string message = std::to_string(t) + ":" + std::to_string(i) + ":";
        // Lengths run from 100 to 220 characters in steps of 20, and the fill letter depends on
        // the thread. A piece of another thread's record inside a line therefore shows as a
        // foreign letter.
        message.resize(100 + (i % 7) * 20, static_cast<char>('a' + t));
        log.log(LogLevel::info, "thread" + std::to_string(t), message);
      }
    });
  }
  for (auto& th : threads) th.join();

  auto check_whole = [](const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, kLine)) << line.substr(0, 80);
      std::string message = m[3];
      // Cuts off the six letters of `thread`, leaving the number that the message must start with:
      // `thread3` goes with `3:17:ddd...`.
      std::string thread = std::string(m[1]).substr(6);
      ASSERT_EQ(message.substr(0, thread.size() + 1), thread + ":");
      // The fill is the writing thread's own letter, all the way to the end.
      char fill = static_cast<char>('a' + std::stoi(thread));
      // The fill starts after the last colon, since the fill letters themselves contain none.
      std::size_t tail = message.find_last_of(':') + 1;
      EXPECT_EQ(message.find_first_not_of(fill, tail), std::string::npos) << line.substr(0, 80);
    }
  };
  auto file_lines = lines_of(read_all(folder() / "Vorpin.log"));
  EXPECT_FALSE(file_lines.empty());
  EXPECT_LE(fs::file_size(folder() / "Vorpin.log"), 8000u);
  check_whole(file_lines);
  auto printed = lines_of(captured());
  // Standard output has no size limit, so all 8 * 150 = 1200 records must be there. The file keeps
  // just those since its last restart, hence the weaker check above.
  EXPECT_EQ(printed.size(), static_cast<std::size_t>(kThreads * kRecords));
  check_whole(printed);
}

TEST(LoggingFolder, StateFolderOfTheIdentifier) {
  auto folder = LoggingPlugin::state_folder("app.vorpin.desktop");
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(*folder, std::string(g_get_user_state_dir()) + "/app.vorpin.desktop/logs");
  // The identifier has to name one folder directly below the state directory: `..` would climb out
  // of it and `a/b` would add a level.
  for (const char* bad : {"", ".", "..", "../other", "a/b"}) EXPECT_FALSE(LoggingPlugin::state_folder(bad).ok()) << bad;
}

}  // namespace
}  // namespace vorpin
