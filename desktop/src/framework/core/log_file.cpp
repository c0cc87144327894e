/*
 * Formats log records and appends them to a single file of limited size. Opening checks the limit
 * and the name, makes the folders and hands the descriptor to a LogFile, which closes it when
 * destroyed. Each append cuts the record to fit, then, under the mutex, measures the file, empties
 * it if needed and writes.
 */
#include "framework/core/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace vorpin {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

void append_one_line(std::string& out, std::string_view text) {
  for (char c : text) out.push_back(c == '\n' || c == '\r' ? ' ' : c);
}

// Makes every missing folder on the way; folders that exist keep their mode.
Result<void> make_folders(const std::string& folder) {
  if (folder.empty()) return fail("The log folder is empty");
  // Starts at 1 so that the leading slash of an absolute path never yields an empty part: "/a/b"
  // makes "/a", then "/a/b".
  for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos != folder.size() && folder[pos] != '/') continue;
    std::string part = folder.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return fail("Cannot create the log folder " + part + ": " + errno_text(errno));
  }
  // mkdir also reports EEXIST for a plain file, so the last part is checked to be a folder.
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail("The log folder " + folder + " is not a folder");
  return {};
}

// Leaves at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view cut_utf8(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte left out; while it continues a sequence, the cut moves back to
  // that sequence's lead byte. With "a\xC3\xA9" and a limit of 2, the cut moves from 2 to 1 and
  // leaves "a".
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // write may take only part of the data, so the loop drops what was written and goes on with
    // the rest.
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("Cannot write the log file: " + errno_text(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::trace: return "TRACE";
    case LogLevel::debug: return "DEBUG";
    case LogLevel::info: return "INFO";
    case LogLevel::warn: return "WARN";
    case LogLevel::error: return "ERROR";
  }
  return "INFO";
}

std::string format_log_record(const std::tm& local_time, std::string_view target, LogLevel level,
                              std::string_view message) {
  char stamp[32];
  std::size_t n = std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &local_time);
  std::string out(stamp, n);
  out.reserve(n + target.size() + message.size() + 12);
  out += '[';
  append_one_line(out, target);
  out += "][";
  out += log_level_name(level);
  out += "] ";
  append_one_line(out, message);
  out += '\n';
  return out;
}

std::string format_log_record(std::string_view target, LogLevel level, std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return format_log_record(local, target, level, message);
}

Result<std::unique_ptr<LogFile>> LogFile::open(const std::string& folder, const std::string& file_name,
                                               std::size_t max_bytes) {
  // append takes one byte off the limit for the newline, which would wrap around at zero.
  if (max_bytes == 0) return fail("The log size limit is zero");
  if (file_name.empty() || file_name == "." || file_name == ".." || file_name.find('/') != std::string::npos)
    return fail("The log file name is not a plain file name: " + file_name);
  if (auto r = make_folders(folder); !r) return fail(r.error());
  std::string path = folder + "/" + file_name;
  // Close-on-exec: a restart replaces the process image and must not inherit it.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return fail("Cannot open the log file " + path + ": " + errno_text(errno));
  // The constructor is private, so std::make_unique can't reach it.
  return std::unique_ptr<LogFile>(new LogFile(fd, std::move(path), max_bytes));
}

LogFile::LogFile(int fd, std::string path, std::size_t max_bytes)
    : fd_(fd), path_(std::move(path)), max_bytes_(max_bytes) {}

LogFile::~LogFile() { ::close(fd_); }

Result<void> LogFile::append(std::string_view record) {
  // The newline is set aside before the cut, so a shortened record still ends its line.
  bool newline = !record.empty() && record.back() == '\n';
  std::string_view body = newline ? record.substr(0, record.size() - 1) : record;
  std::string data(cut_utf8(body, max_bytes_ - (newline ? 1 : 0)));
  if (newline) data += '\n';

  // Held over the size check, the emptying and the write, so no other thread's record on this
  // object gets in between.
  std::lock_guard lock(mu_);
  // The size on disk, not a count of our own: the file may have been emptied or
  // grown by someone else since the last record.
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return fail("Cannot read the log file size: " + errno_text(errno));
  auto size = static_cast<std::size_t>(st.st_size);
  // Emptying in place keeps one file at every instant, whenever the process dies.
  if (size + data.size() > max_bytes_ && ::ftruncate(fd_, 0) != 0)
    return fail("Cannot empty the log file: " + errno_text(errno));
  // O_APPEND places each write at the current end, which is offset 0 after emptying. With a limit
  // of 100 and 90 bytes in the file, a record of 10 is added, while one of 11 empties the file
  // first.
  return write_all(fd_, data);
}

}  // namespace vorpin
