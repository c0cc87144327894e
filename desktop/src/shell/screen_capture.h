#pragma once
// Capture sessions: a screen or window streamed to the page that asked for it as JPEG
// frames on a channel, one frame per acknowledgement, each session on its own thread
// and owned by the window whose page started it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/channel.h"
#include "framework/core/result.h"
#include "framework/oneshot.h"

namespace vorpin {

struct Session {
  const std::string owner;  // label of the window that started the capture
  std::atomic<size_t> audio_credits{4};
  std::atomic<bool> stop{false};
  std::atomic<bool> ready{true};
  explicit Session(std::string owner_label) : owner(std::move(owner_label)) {}
};

inline constexpr size_t kMaxAudioCredits = 4;

// How a session paces itself.
struct Pacing {
  std::chrono::milliseconds pass{83};          // sleep at the end of every pass
  std::chrono::milliseconds idle_limit{20'000};  // more than this without a frame ends it
  std::chrono::milliseconds start_wait{15'000};  // how long start waits for the thread
};

// One frame message of the source, or none when capturing or encoding failed.
using FrameTaker = std::function<std::optional<std::vector<uint8_t>>()>;
// The source a session captures, looked up once on its thread; none when there is no such source.
using FindSource = std::function<std::optional<FrameTaker>(const std::string& kind, uint32_t id)>;

struct CaptureRequest {
  std::string kind;
  uint32_t source_id = 0;
  std::shared_ptr<Channel> frames;
  std::shared_ptr<Channel> audio;
  bool share_audio = false;
  std::string owner;  // the calling window's label
};

struct CaptureEnv {
  FindSource find;
  std::function<void(const std::string& id)> ended;  // announces the end; any thread
  Pacing pacing;
};

// What the capture thread hands back once: nothing when it started, else the error text.
using StartResult = std::optional<std::string>;

// A session inserted and its thread running, not yet known to have started.
struct Starting {
  std::string id;
  std::shared_ptr<Session> session;
  OneShotReceiver<StartResult> started;
  bool share_audio = false;
};

// Created empty at start-up (always through make_shared: the session threads keep it alive).
class Captures : public std::enable_shared_from_this<Captures> {
 public:
  static constexpr size_t kMaxSessions = 2;

  // Checks the kind and the limit, inserts the session and starts its thread.
  Result<Starting> begin(CaptureRequest request, CaptureEnv env);
  // Blocks until the thread says it started, at most `wait`: the capture id or the error text.
  static Result<std::string> await_start(Starting& starting, std::chrono::milliseconds wait);

  // Each acts only on a session of the calling window; anything else is ignored.
  void stop(const std::string& id, const std::string& caller);
  void acknowledge(const std::string& id, const std::string& caller);
  void acknowledge_audio(const std::string& id, const std::string& caller);
  // Asks every session of that window to stop; each session's thread removes itself.
  void stop_window(const std::string& label);
  size_t size() const;

  // Held only to count, insert, look up and remove; never while capturing.
  mutable std::mutex mu;
  std::map<std::string, std::shared_ptr<Session>> sessions;

 private:
  std::shared_ptr<Session> find_owned(const std::string& id, const std::string& caller) const;
  void remove(const std::string& id);
  static void run(std::shared_ptr<Captures> self, std::shared_ptr<Session> session, std::string id,
                  CaptureRequest request, CaptureEnv env, OneShotSender<StartResult> started);
};

// The sound of a source: not available on this platform, so it always fails with
// the page's sentence, letting go of what it was given.
std::optional<std::string> start_audio(const std::string& kind, uint32_t source_id, std::shared_ptr<Session> session,
                                       std::shared_ptr<Channel> audio);

// The commands.
void start_capture(App& app, const InvocationPtr& inv);
void stop_capture(App& app, const InvocationPtr& inv);
void acknowledge_capture(App& app, const InvocationPtr& inv);
void acknowledge_capture_audio(App& app, const InvocationPtr& inv);

}  // namespace vorpin
