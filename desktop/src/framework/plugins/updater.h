#pragma once
// Updates of the shell: the signed manifest is fetched from the web app's origin,
// and the package (on Linux the new executable itself) is verified against the
// compiled-in minisign key before it atomically replaces the installed program.
// Restarting into the new version is left to the process plugin.
#include <concepts>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/core/minisign.h"
#include "framework/core/semver.h"
#include "framework/core/update_manifest.h"
#include "framework/http_client.h"

namespace vorpin::updater {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // manifest addresses, tried in order
  std::string pubkey;                  // base64 of a minisign public-key file
  std::string target = "linux-x86_64";
  std::string install_path = {};       // empty: the running executable
};

using Progress = std::function<void(uint64_t done, std::optional<uint64_t> total)>;

class UpdaterPlugin : public Plugin {
 public:
  explicit UpdaterPlugin(UpdaterSettings settings);
  std::string name() const override { return "updater"; }
  // A key that does not parse stops start-up: it is compiled in, so that is a build fault.
  Result<void> init(App& app) override;
  // What init does with the application's name and version; usable without an App.
  Result<void> configure(const std::string& current_version, const std::string& product_name = "Vorpin");

  // Both block: call them on a worker. Nullopt: the offered version is not newer.
  Result<std::optional<UpdateInfo>> check(const CancelToken* cancel) const;
  // The package is verified in memory before anything is written; on failure
  // the installed program is untouched and nothing is left beside it.
  Result<void> download_and_install(const UpdateInfo& update, Progress progress, const CancelToken* cancel);

  const std::string& install_path() const { return install_path_; }
  // Limits of the two downloads; change them only before the first call.
  HttpOptions& manifest_options() { return manifest_options_; }
  HttpOptions& package_options() { return package_options_; }

 private:
  Result<std::optional<UpdateInfo>> check_endpoint(const std::string& endpoint, const CancelToken* cancel) const;

  UpdaterSettings settings_;
  std::optional<MinisignKey> key_;
  Version current_;
  std::string install_path_;
  HttpClient http_;
  HttpOptions manifest_options_;
  HttpOptions package_options_;
  std::mutex install_mu_;  // one replacement of the program at a time
};

}  // namespace vorpin::updater

namespace vorpin {
using updater::UpdaterPlugin;
using updater::UpdaterSettings;
}  // namespace vorpin
