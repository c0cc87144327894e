#pragma once
// What a page may share: the screens and windows of the desktop as its picker lists
// them, and `Target`, a handle on one of them that takes the pictures of a capture.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/core/result.h"
#include "shell/frame_image.h"

namespace vorpin {

struct Source {
  std::string kind;  // "screen" or "window"
  uint32_t id = 0;
  std::string name;
  bool audio_available = false;  // no source offers its sound on this platform
};

// {kind, id, name, audio_available}, in that order.
Json source_json(const Source& source);

struct MonitorInfo {
  uint32_t id = 0;
  std::optional<std::string> name;  // none when it cannot be read
};

struct WindowSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// The platform's screen and window capture facility. Each query may fail on its own.
class CaptureFacility {
 public:
  virtual ~CaptureFacility() = default;
  virtual std::optional<std::vector<MonitorInfo>> monitors() = 0;
  virtual std::optional<std::vector<uint32_t>> windows() = 0;  // top-level windows
  virtual std::optional<bool> minimized(uint32_t window) = 0;
  virtual std::optional<WindowSize> size(uint32_t window) = 0;
  virtual std::optional<std::string> title(uint32_t window) = 0;
  virtual std::optional<std::string> app_name(uint32_t window) = 0;
  virtual std::optional<Picture> grab_monitor(uint32_t id) = 0;
  virtual std::optional<Picture> grab_window(uint32_t id) = 0;
};

// This desktop's facility (X11); nullptr when no display can be reached.
std::unique_ptr<CaptureFacility> open_capture_facility();

// Screens first, then the windows worth offering. Without a facility the screens
// cannot be listed.
Result<std::vector<Source>> list_sources(CaptureFacility* facility);

// True for "" and for text made only of Unicode white space.
bool blank_title(const std::string& title);

class Target {
 public:
  enum class Kind { monitor, window };

  // The screen or window with that id, found afresh (minimised windows too); none for
  // another kind, a failed listing or no match.
  static std::optional<Target> find(const std::string& kind, uint32_t id);
  static std::optional<Target> find(std::shared_ptr<CaptureFacility> facility, const std::string& kind, uint32_t id);
  // One picture of it as a frame message; none when capturing or encoding fails.
  static std::optional<std::vector<uint8_t>> jpeg(Target& target);
  // One picture of it as it was taken; none when capturing fails (it is gone).
  static std::optional<Picture> picture(Target& target);

  Kind kind() const { return kind_; }
  uint32_t id() const { return id_; }

 private:
  Target(std::shared_ptr<CaptureFacility> facility, Kind kind, uint32_t id)
      : facility_(std::move(facility)), kind_(kind), id_(id) {}
  std::shared_ptr<CaptureFacility> facility_;
  Kind kind_;
  uint32_t id_;
};

// The command: the list on the blocking pool, answered as a JSON array.
void capture_sources(App& app, const InvocationPtr& inv);

}  // namespace vorpin
