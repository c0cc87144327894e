#pragma once
// The shell's log: one record a line, in one file kept under a size limit by
// starting it anew, so a long-running client never fills the disk with logs.
#include <cstddef>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "framework/core/result.h"

namespace vorpin {

enum class LogLevel { trace, debug, info, warn, error };

std::string_view log_level_name(LogLevel level);  // "TRACE" ... "ERROR"

// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message\n"; line breaks inside the
// target or the message become spaces, so a record never spans two lines.
std::string format_log_record(const std::tm& local_time, std::string_view target, LogLevel level,
                              std::string_view message);
std::string format_log_record(std::string_view target, LogLevel level, std::string_view message);

class LogFile {
 public:
  // Creates the folder and its missing parents (owner only) and opens the file to append.
  static Result<std::unique_ptr<LogFile>> open(const std::string& folder, const std::string& file_name,
                                               std::size_t max_bytes);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // A record that would take the file past the limit empties it first; one
  // longer than the limit on its own is cut to fit. Safe from any thread.
  Result<void> append(std::string_view record);
  const std::string& path() const { return path_; }
  std::size_t max_bytes() const { return max_bytes_; }

 private:
  LogFile(int fd, std::string path, std::size_t max_bytes);
  std::mutex mu_;
  int fd_;
  std::string path_;
  std::size_t max_bytes_;
};

}  // namespace vorpin
