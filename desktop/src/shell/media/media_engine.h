#pragma once
// The call engine: whether this machine can run calls in the shell (GStreamer and the
// plugins it needs), and the peer connections open in it, each owned by one window.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/core/result.h"
#include "shell/media/peer_connection.h"

namespace vorpin::media {

struct Availability {
  bool ok = false;
  std::string message;               // why not, when not
  std::vector<std::string> missing;  // element factories that are not installed
  std::string version;               // GStreamer's
};

// Initialises GStreamer once and looks for every element the engine builds with.
const Availability& engine_available();

class MediaEngine {
 public:
  static constexpr size_t kMaxConnectionsPerWindow = 4;

  MediaEngine() = default;
  ~MediaEngine();  // closes every connection
  MediaEngine(const MediaEngine&) = delete;
  MediaEngine& operator=(const MediaEngine&) = delete;

  Result<std::string> open(const std::string& owner, const PeerConfig& config, std::shared_ptr<PeerObserver> observer);
  // The connection, only for the window that opened it.
  std::shared_ptr<PeerConnection> find(const std::string& id, const std::string& owner) const;
  Result<void> close(const std::string& id, const std::string& owner);
  void close_window(const std::string& owner);
  void close_all();
  size_t size() const;

 private:
  struct Entry {
    std::string owner;
    std::shared_ptr<PeerConnection> pc;
  };
  mutable std::mutex mu_;
  std::map<std::string, Entry> connections_;
  uint64_t next_ = 1;
};

}  // namespace vorpin::media
