#pragma once
// Semantic Versioning 2.0.0 versions: strict parsing and precedence.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpin {

struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers, "rc.1" -> {"rc", "1"}
  std::string build;             // build metadata without '+', ignored by compare
};

// "1.2.3-rc.1+build.5"; no leading "v", no leading zeros, no spaces.
std::optional<Version> parse_version(std::string_view text);
// Negative, zero or positive as a has lower, equal or higher precedence than b.
int compare(const Version& a, const Version& b);

}  // namespace vorpin
