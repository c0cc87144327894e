#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"

namespace vorpin {

// What a test build of the shell changes: its web files, and commands of its own
// that are tried before the shell's.
struct RunHooks {
  const EmbeddedFiles* files = nullptr;
  std::function<bool(App&, const InvocationPtr&)> invoke;
  bool mock_capture_devices = false;  // WebKit's synthetic camera and microphone
  bool media_test_sources = false;    // the call engine may send its test picture and tone
  std::function<void(App&)> on_setup;  // after the shell's own setup, main window made
  // How long a browser sign-in waits for the browser; none: the product's 300 seconds.
  std::optional<std::chrono::milliseconds> sign_in_wait;
  // The web engine's settings; none: the shell's own choice for this machine.
  std::optional<EngineSettings> engine;
};

// Builds the application and runs its user-interface loop; never returns.
[[noreturn]] void run();
[[noreturn]] void run_with(const RunHooks& hooks);

// Brings the main window to the front: shown, unminimised, focused.
void show(App& app);
void handle_tray_menu(App& app, const std::string& id);
void on_second_instance(App& app, const std::vector<std::string>& argv, const std::string& cwd);

}  // namespace vorpin
