#pragma once
// The shell's compiled-in configuration: fixed at build time, read-only after start.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/core/acl.h"
#include "framework/core/semver.h"
#include "framework/plugins/updater.h"

namespace vorpin {

struct WindowDefinition {
  std::string label;  // "main"
  std::string url;    // an app path on the private origin
  std::string title;
  Size size;
  Size min_size;
  bool file_drop = false;  // drops reach the page as ordinary drag and drop
};

struct AppManifest {
  std::string product_name;
  std::string version;
  Version parsed_version;
  std::string identifier;
  std::string description;
  std::string package_name;
  std::vector<std::string> authors;
  std::vector<WindowDefinition> windows;
  std::string content_policy;  // the fixed text; hashes and nonces are added per page
  UpdaterSettings updater;
  std::vector<std::string> link_schemes;
  std::string web_origin;
  std::string dev_server;  // build only: the web client's development server
  std::vector<uint8_t> default_window_icon;  // 32 x 32 RGBA, rows from the top
  nlohmann::json plugin_settings;            // deep-link and updater, as the plugins read them
  CommandPermissionTable permissions;        // framework operations the pages may call
  const EmbeddedFiles* files = nullptr;
};

// Built once at start; fails only if its own fixed texts do not parse.
AppManifest build_manifest();

// The framework's view of the manifest; it points into `m`, which must outlive it.
AppContext app_context(const AppManifest& m);

}  // namespace vorpin
