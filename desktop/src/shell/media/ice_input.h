#pragma once
// Checks of what the page and the room hand the media engine before any of it
// reaches GStreamer: ICE server lists and trickled candidates. Plain C++, no GStreamer.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/result.h"

namespace vorpin::media {

inline constexpr size_t kMaxCandidateBytes = 1024;
inline constexpr size_t kMaxIceServers = 8;
inline constexpr size_t kMaxIceUrls = 8;
inline constexpr size_t kMaxIceUrlBytes = 512;
inline constexpr size_t kMaxIceCredentialBytes = 512;

struct IceServer {
  std::vector<std::string> urls;
  std::string username;
  std::string credential;
};

// What webrtcbin is given: one STUN server (it takes only one) and any number of TURN servers.
struct IceSetup {
  std::optional<std::string> stun;  // stun://host:port
  std::vector<std::string> turn;    // turn(s)://user:pass@host:port[?transport=tcp]
};

// Turns the page's list into webrtcbin's URIs; any malformed entry refuses the whole list.
Result<IceSetup> ice_setup(const std::vector<IceServer>& servers);

// A trickled candidate line ("candidate:..." with or without "a="), checked field by field;
// the normalised line without "a=" on success. An empty line is the end of candidates.
Result<std::string> check_candidate(const std::string& line);

}  // namespace vorpin::media
