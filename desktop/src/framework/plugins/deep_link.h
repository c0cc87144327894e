#pragma once
// Links of our schemes that start the application or reach it while it runs,
// and the desktop's registration of this executable as their handler.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"

namespace vorpin {

// What the desktop is told about the program that opens our links.
struct SchemeHandler {
  std::string identifier;    // the entry is <XDG data home>/applications/<identifier>.desktop
  std::string product_name;
  std::string executable;    // absolute path
  std::vector<std::string> schemes;
};

// Writes the desktop entry and makes it the default for x-scheme-handler/<scheme>
// of every scheme (in the XDG config home's mimeapps.list).
Result<void> register_scheme_handler(const SchemeHandler& handler);

class DeepLinkPlugin : public Plugin {
 public:
  explicit DeepLinkPlugin(std::vector<std::string> schemes);
  std::string name() const override { return "deep-link"; }
  // The link this process was started with, if it was started with one.
  Result<void> init(App& app) override;

  // The last link: the one of the start or of a later launch; nullopt before any.
  std::optional<std::vector<std::string>> current() const;
  // Another launch's arguments (argv[0] first): a link becomes current and is
  // sent to every window as "deep-link://new-url" with payload [link].
  void handle_second_launch(const std::vector<std::string>& argv);
  // Registers /proc/self/exe for our schemes under the application's identifier.
  Result<void> register_schemes();
  // A link the program was started with has been opened in this run: the restarted
  // program starts without it.
  void before_restart(std::vector<std::string>& argv) override;

  const std::vector<std::string>& schemes() const { return schemes_; }

 private:
  const std::vector<std::string> schemes_;
  App* app_ = nullptr;  // the application owns this plugin
  mutable std::mutex mu_;  // commands read the link from worker threads
  std::optional<std::vector<std::string>> current_;
};

}  // namespace vorpin
