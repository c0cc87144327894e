#pragma once
// The shell's log: records at or above a level go to standard output and to one
// size-limited file in the application's XDG state folder.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/core/log_file.h"

namespace vorpin {

class LoggingPlugin : public Plugin {
 public:
  LoggingPlugin(LogLevel min_level, std::string file_name, std::size_t max_bytes = 40000);
  std::string name() const override { return "log"; }
  // A log folder that cannot be made is reported on standard error and leaves
  // standard output as the only sink: it never keeps the application from starting.
  Result<void> init(App& app) override;
  // Opens <folder>/<file name>; init does this with the state folder.
  Result<void> open(const std::string& folder);
  // "<XDG state folder>/<identifier>/logs"
  static Result<std::string> state_folder(const std::string& identifier);

  void log(LogLevel level, std::string_view target, std::string_view message);
  void warn(std::string_view target, std::string_view message) { log(LogLevel::warn, target, message); }
  std::string file_path() const;  // empty while no file is open

 private:
  const LogLevel min_level_;
  const std::string file_name_;
  const std::size_t max_bytes_;
  mutable std::mutex mu_;  // one order of records for both sinks
  std::unique_ptr<LogFile> file_;
  bool file_failed_ = false;
};

}  // namespace vorpin
