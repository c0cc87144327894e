#pragma once
// The engine's own sources: the microphone, the camera, a screen or window, or the
// test tone and picture. Each runs a pipeline of its own and hands its raw buffers to
// the senders it is attached to (any number, in any connections), and its pictures,
// one per request, to the page that shows it.
//
// Threads: open() waits for the first buffer, so call it off the UI thread; the
// observer is called from the source's streaming thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "framework/core/result.h"
#include "shell/media/peer_connection.h"

typedef struct _GstElement GstElement;
typedef struct _GstSample GstSample;
typedef struct _GstCaps GstCaps;
typedef struct _GstBuffer GstBuffer;
typedef struct _GstVideoConverter GstVideoConverter;

namespace vorpin::media {

enum class SourceKind { microphone, camera, screen };

// The fixed texts a source fails with; the page turns them into its standard errors.
inline constexpr const char* kDeviceNotFound = "Requested device not found";
inline constexpr const char* kDeviceNotReadable = "The device could not be started.";
inline constexpr const char* kNotCaptured = "The screen or window could not be captured.";

// One picture of a screen or window: 4 bytes a pixel, rows packed top to bottom.
struct RawPicture {
  int width = 0;
  int height = 0;
  bool bgra = true;  // blue first (as X servers hand it out), else red first
  std::vector<uint8_t> pixels;
};
using PictureGrab = std::function<std::optional<RawPicture>()>;

struct SourceSpec {
  SourceKind kind = SourceKind::camera;
  std::string device;  // an id from list_devices(); empty: the system's default
  bool test = false;   // the test tone or picture in place of any device
  // Pictures are scaled into this size (borders keep the picture's shape) and rate.
  int width = 640;
  int height = 360;
  int fps = 30;
  // A screen or window: one picture per call, taken on the source's own thread at
  // `fps`; an empty answer means it is gone.
  PictureGrab grab;
  // The page's own picture of the source at most this size (0: the source's) and rate.
  int preview_width = 0;
  int preview_height = 0;
  int preview_fps = 15;
};

struct DeviceInfo {
  std::string kind;  // "audioinput", "videoinput" or "audiooutput"
  std::string id;    // stable for the device while it is plugged in
  std::string label;
};

// The machine's microphones, cameras and speakers; with test sources on, the test
// tone and picture instead. Starts GStreamer's device monitor: call it off the UI thread.
std::vector<DeviceInfo> list_devices(bool test_sources);
// The element for a speaker of list_devices() (nullptr: none with that id).
GstElement* make_output(const std::string& device_id);

struct SourceSettings {
  MediaKind kind = MediaKind::video;
  std::string device;  // the id it was opened with ("" for the default)
  std::string label;
  int width = 0, height = 0, fps = 0;  // video
  int rate = 0, channels = 0;          // audio
};

// A sender's end: the source pushes its raw buffers into the sender's pipeline here.
class SourceInput {
 public:
  explicit SourceInput(GstElement* appsrc);  // takes a reference
  ~SourceInput();
  SourceInput(const SourceInput&) = delete;
  SourceInput& operator=(const SourceInput&) = delete;

  // A copy of the buffer, stamped by the sender's own clock; from a source's thread.
  void push(GstSample* sample);
  // An inactive sender (no layer wanted) takes nothing.
  void set_active(bool active);
  // Nothing is pushed once this returns.
  void close();
  uint64_t pushed() const { return pushed_.load(); }

 private:
  std::mutex mu_;
  GstElement* appsrc_ = nullptr;
  GstCaps* caps_ = nullptr;  // the caps the appsrc was last given
  bool active_ = true;
  std::atomic<uint64_t> pushed_{0};
};

class SourceObserver {
 public:
  virtual ~SourceObserver() = default;
  // Asked once per picture: whether the page takes this one (then on_frame follows).
  virtual bool wants_frame() { return false; }
  virtual void on_frame(const VideoFrame& /*rgba*/) {}
  virtual void on_level(float /*rms*/) {}
  // The device went away or failed; the source sends nothing more.
  virtual void on_ended(const std::string& /*why*/) {}
};

class LocalSource {
 public:
  // Starts the source and waits (at most a few seconds) for its first buffer.
  static Result<std::shared_ptr<LocalSource>> open(const SourceSpec& spec, std::shared_ptr<SourceObserver> observer);
  ~LocalSource();
  LocalSource(const LocalSource&) = delete;
  LocalSource& operator=(const LocalSource&) = delete;

  const SourceSettings& settings() const { return settings_; }
  MediaKind kind() const { return settings_.kind; }
  // Disabled, it sends black pictures or silence, as a disabled track does.
  void set_enabled(bool enabled) { enabled_ = enabled; }
  bool enabled() const { return enabled_; }
  void attach(const std::shared_ptr<SourceInput>& input);
  // Nothing more reaches the input once this returns.
  void detach(const SourceInput* input);
  uint64_t buffers() const { return buffers_.load(); }
  bool ended() const { return ended_.load(); }

  // Ends the pipeline and its threads; safe to call twice.
  void close();

 private:
  LocalSource(const SourceSpec& spec, std::shared_ptr<SourceObserver> observer);
  Result<void> start(const SourceSpec& spec);
  void grab_pictures(PictureGrab grab, int fps);
  void push_picture(RawPicture picture);
  static int on_sample(void* sink, void* self);  // GstFlowReturn
  static void on_eos(void* sink, void* self);
  void deliver(GstSample* sample);
  void preview(GstSample* sample);
  void end(const std::string& why);

  std::shared_ptr<SourceObserver> observer_;
  SourceSettings settings_;
  GstElement* pipeline_ = nullptr;
  std::atomic<bool> enabled_{true};
  std::atomic<bool> closed_{false};
  std::atomic<bool> ended_{false};
  std::atomic<uint64_t> buffers_{0};
  int preview_width_ = 0, preview_height_ = 0;
  int64_t preview_gap_us_ = 1'000'000 / 15;

  // A screen's pictures go into the pipeline from a thread of the source's own.
  GstElement* appsrc_ = nullptr;  // a reference of ours
  std::thread grabber_;
  std::atomic<bool> stop_grabbing_{false};
  int picture_w_ = 0, picture_h_ = 0;
  bool picture_bgra_ = true;

  std::mutex close_mu_;
  std::mutex inputs_mu_;
  std::vector<std::shared_ptr<SourceInput>> inputs_;

  // The first buffer, or the failure, that open() waits for.
  std::mutex start_mu_;
  std::condition_variable start_cv_;
  std::atomic<bool> started_{false};
  std::string start_error_;

  // Only the streaming thread touches these.
  GstBuffer* blank_ = nullptr;  // black picture or silence of the current size
  size_t blank_size_ = 0;
  GstVideoConverter* converter_ = nullptr;
  int converter_w_ = 0, converter_h_ = 0;
  std::vector<uint8_t> rgba_;
  int64_t last_preview_us_ = -1;
};

}  // namespace vorpin::media
