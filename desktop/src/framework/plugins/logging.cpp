/*
 * Formats each record that passes the level check once and writes the same line to standard output
 * and, while one is open, to the log file. init derives the folder from the application's
 * identifier and opens the file; before that, or after a failed open, log uses standard output
 * alone. One mutex covers both writes, the file pointer and the failure flag.
 */
#include "framework/plugins/logging.h"

#include <glib.h>

#include <cstdio>

namespace vorpin {

LoggingPlugin::LoggingPlugin(LogLevel min_level, std::string file_name, std::size_t max_bytes)
    : min_level_(min_level), file_name_(std::move(file_name)), max_bytes_(max_bytes) {}

Result<std::string> LoggingPlugin::state_folder(const std::string& identifier) {
  if (identifier.empty() || identifier == "." || identifier == ".." || identifier.find('/') != std::string::npos)
    return fail("The application identifier is not a folder name: " + identifier);
  return std::string(g_get_user_state_dir()) + "/" + identifier + "/logs";
}

Result<void> LoggingPlugin::init(App& app) {
  auto folder = state_folder(app.context().identifier);
  // A bad identifier and a failed open end in the same message, and init succeeds either way.
  auto opened = folder ? open(*folder) : Result<void>(fail(folder.error()));
  if (!opened) std::fprintf(stderr, "The log stays on standard output: %s\n", opened.error().c_str());
  return {};
}

Result<void> LoggingPlugin::open(const std::string& folder) {
  auto file = LogFile::open(folder, file_name_, max_bytes_);
  if (!file) return fail(file.error());
  std::lock_guard lock(mu_);
  file_ = std::move(*file);
  file_failed_ = false;
  return {};
}

void LoggingPlugin::log(LogLevel level, std::string_view target, std::string_view message) {
  if (level < min_level_) return;
  std::string line = format_log_record(target, level, message);
  std::lock_guard lock(mu_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  if (!file_) return;
  auto written = file_->append(line);
  // Said once: a full disk would otherwise double every record on standard error.
  if (!written && !file_failed_) std::fprintf(stderr, "%s\n", written.error().c_str());
  // A successful append re-arms the message: fail, fail, success, fail prints twice.
  file_failed_ = !written;
}

std::string LoggingPlugin::file_path() const {
  std::lock_guard lock(mu_);
  return file_ ? file_->path() : std::string();
}

}  // namespace vorpin
