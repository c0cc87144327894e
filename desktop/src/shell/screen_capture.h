#pragma once
// Capture sessions, each owned by the window whose page started it.
#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vorpin {

struct Session {
  const std::string owner;  // label of the window that started the capture
  std::atomic<size_t> audio_credits{4};
  std::atomic<bool> stop{false};
  std::atomic<bool> ready{true};
  explicit Session(std::string owner_label) : owner(std::move(owner_label)) {}
};

class Captures {
 public:
  static constexpr size_t kMaxSessions = 2;

  // Asks every session of that window to stop; each session's thread removes itself.
  void stop_window(const std::string& label);
  size_t size() const;

  // Held only to count, insert, look up and remove; never while capturing.
  mutable std::mutex mu;
  std::map<std::string, std::shared_ptr<Session>> sessions;
};

}  // namespace vorpin
