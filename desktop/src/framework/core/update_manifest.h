#pragma once
// The update manifest the web app's origin publishes: the newest version and,
// per platform, where its package is and the package's minisign signature.
#include <string>
#include <string_view>

#include "framework/core/result.h"
#include "framework/core/semver.h"

namespace vorpin {

struct UpdateInfo {
  std::string version;
  Version parsed_version;
  std::string notes;     // empty when the manifest has none
  std::string pub_date;  // as published (RFC 3339), empty when absent
  std::string url;       // the package: for Linux, the new executable itself
  std::string signature; // the .minisig file text, already decoded from base64
};

// `target` names the platform entry, e.g. "linux-x86_64".
Result<UpdateInfo> parse_update_manifest(std::string_view json, std::string_view target);
// False also when `offered` is not a version at all.
bool is_newer(const Version& current, std::string_view offered);

}  // namespace vorpin
