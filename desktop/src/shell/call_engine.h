#pragma once
// The call engine's commands and events: peer connections opened by a page, each owned
// by its window, their operations run off the UI thread in the order the page sent them,
// their events sent to the owning window only, and their decoded video sent on the page's
// frame channel, one frame per track per acknowledgement.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "framework/channel.h"
#include "framework/core/acl.h"
#include "framework/core/result.h"
#include "shell/media/local_source.h"
#include "shell/media/media_engine.h"
#include "shell/media/peer_connection.h"

namespace vorpin {

// Decoded pictures larger than this are dropped by the engine, never sent to a page.
inline constexpr int kMaxPageFrameWidth = 1280;
inline constexpr int kMaxPageFrameHeight = 720;

// Frame message on the page's channel, little-endian: track number (the N of the track
// id "remote-N"), width, height, frames of this track dropped since the previous message
// while the page had not acknowledged it (four u32), the presentation time in
// microseconds (i64, -1 unknown), then width x height RGBA pixels, rows from the top
// without padding.
inline constexpr size_t kFrameHeaderBytes = 24;

// A window's own sources (microphone, camera, screen) open at once.
inline constexpr size_t kMaxSourcesPerWindow = 6;
// The answer when the window's media-permission decision does not allow the device.
inline constexpr const char* kSourceNotAllowed = "Camera and microphone access is not allowed for this page.";

// True for the engine's commands: only the main window and call windows may call them.
bool engine_command(std::string_view name);
// Which windows may call the engine's commands, read like the framework's operation table.
const CommandPermissionTable& engine_permissions();
// Nothing when the window may call it; else the same refusal the framework gives.
Result<void> check_engine_caller(const std::string& command, const std::string& window_label);

// One engine command's arguments, read and checked before anything reaches the engine.
struct EngineCall {
  std::string command;
  std::string peer;
  media::PeerConfig config;             // media_open
  std::shared_ptr<Channel> frames;      // media_open
  media::SessionDescription description;
  unsigned mline = 0;
  std::string candidate;                // normalised, without "a="
  std::string label;
  media::ChannelOptions options;
  int channel = 0;
  std::string text;
  std::vector<uint8_t> bytes;
  media::MediaKind kind = media::MediaKind::video;
  media::Direction direction = media::Direction::sendrecv;
  int transceiver = 0;
  std::string track;
  std::string stream;
  std::string source;                   // a source id; empty: none (media_replace_source)
  media::SourceSpec spec;               // media_open_source
  double volume = 1;
  bool flag = false;                    // muted, active or enabled
  std::string device;                   // media_set_audio_output
};

// Reads the page's arguments of an engine command (after the contract's type check);
// the error is the page's answer.
Result<EngineCall> read_engine_call(const Invocation& inv);
// The page's connection settings: {iceServers?: [{urls, username?, credential?}],
// iceTransportPolicy?: "all" | "relay"}; absent or null for none.
Result<media::PeerConfig> read_peer_config(const Json* config);
// The page's data channel options: {ordered?, maxRetransmits?, maxPacketLifetime?,
// protocol?, negotiated?, id?}; absent or null for the defaults.
Result<media::ChannelOptions> read_channel_options(const Json* options);

// The frame message of one decoded RGBA picture; none when the picture is not whole.
std::optional<std::vector<uint8_t>> frame_message(const media::VideoFrame& frame, uint32_t track_number,
                                                  uint32_t skipped);

// Runs queued work on the blocking pool one item at a time, in the order it was queued.
class Strand : public std::enable_shared_from_this<Strand> {
 public:
  void post(Runtime& runtime, std::function<void()> work);

 private:
  void drain();
  std::mutex mu_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
};

class EnginePeer;
class EngineSource;

// Managed state: the engine, the connections' shell records, and whether test sources
// may be sent (test builds only).
class CallEngine {
 public:
  explicit CallEngine(bool test_sources) : test_sources_(test_sources) {}
  bool test_sources() const { return test_sources_; }
  media::MediaEngine& engine() { return engine_; }

  void add(const std::string& id, std::shared_ptr<EnginePeer> peer);
  // The record, only for the window that opened it.
  std::shared_ptr<EnginePeer> find(const std::string& id, const std::string& owner) const;
  void forget(const std::string& id);
  // Forgets every record of that window; the connections themselves are closed by the caller.
  void forget_window(const std::string& owner);
  // Forgets the window's records whose page has gone (reloaded or navigated: its frame
  // channel is closed), and gives their ids for the caller to close.
  std::vector<std::string> forget_gone_pages(const std::string& owner);
  size_t size() const;
  // The window's connections: the records whose connection is still open.
  std::vector<std::string> peers_of(const std::string& owner) const;

  // Sources: an id for a new one (counted against the window's limit), then the source.
  Result<std::string> reserve_source(const std::string& owner);
  void add_source(const std::string& id, std::shared_ptr<EngineSource> source);
  std::shared_ptr<EngineSource> find_source(const std::string& id, const std::string& owner) const;
  std::shared_ptr<EngineSource> take_source(const std::string& id, const std::string& owner);
  // Every source of that window, or (page gone) of its earlier pages, for the caller to close.
  std::vector<std::shared_ptr<EngineSource>> take_window_sources(const std::string& owner, bool only_gone_pages);
  size_t sources() const;

  // The speaker the window's page chose; "" for the default.
  void set_output(const std::string& owner, const std::string& device);
  std::string output(const std::string& owner) const;

 private:
  const bool test_sources_;
  media::MediaEngine engine_;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<EnginePeer>> peers_;
  std::map<std::string, std::shared_ptr<EngineSource>> sources_;
  std::map<std::string, std::string> reserved_;  // id -> owner, while opening
  std::map<std::string, std::string> outputs_;
  uint64_t next_source_ = 1;
};

// One source of a page: its pictures go on the page's channel, one per acknowledgement.
class EngineSource : public media::SourceObserver {
 public:
  using Emit = std::function<void(const std::string& event, Json payload)>;
  EngineSource(std::string id, std::string owner, std::shared_ptr<Channel> frames, Emit emit);
  const std::string& id() const { return id_; }
  const std::string& owner() const { return owner_; }
  bool page_gone() const { return !frames_ || frames_->closed(); }
  void acknowledge() { ready_ = true; }
  void close();

  std::shared_ptr<media::LocalSource> source;  // set once open

  bool wants_frame() override;
  void on_frame(const media::VideoFrame& frame) override;
  void on_ended(const std::string& why) override;

 private:
  const std::string id_;
  const std::string owner_;
  const std::shared_ptr<Channel> frames_;
  const Emit emit_;
  std::atomic<bool> ready_{true};
  std::atomic<uint32_t> skipped_since_{0};
};

// The observer of one connection: turns its callbacks into events for the owning window
// and its decoded video into frame messages.
class EnginePeer : public media::PeerObserver {
 public:
  struct TrackPump {
    uint32_t number = 0;
    std::atomic<bool> ready{true};
    std::atomic<uint32_t> skipped_since{0};
    std::atomic<uint64_t> sent{0};
    std::atomic<uint64_t> skipped{0};
  };
  using Emit = std::function<void(const std::string& event, Json payload)>;

  EnginePeer(std::string owner, std::shared_ptr<Channel> frames, Emit emit);
  const std::string& owner() const { return owner_; }
  bool page_gone() const { return !frames_ || frames_->closed(); }
  Strand& strand() { return *strand_; }

  // Events before the id is known wait for it; then they go out, in order.
  void set_id(const std::string& id);
  std::string id() const;
  void acknowledge(const std::string& track);
  std::shared_ptr<TrackPump> pump(const std::string& track) const;

  void on_ice_candidate(unsigned mline, const std::string& candidate) override;
  void on_negotiation_needed() override;
  void on_connection_state(const std::string& state) override;
  void on_ice_connection_state(const std::string& state) override;
  void on_ice_gathering_state(const std::string& state) override;
  void on_data_channel(const media::ChannelInfo& info) override;
  void on_channel_open(int id) override;
  void on_channel_close(int id) override;
  void on_channel_text(int id, const std::string& text) override;
  void on_channel_binary(int id, std::span<const uint8_t> bytes) override;
  void on_channel_error(int id, const std::string& message) override;
  void on_track(const media::TrackInfo& track) override;
  void on_video_frame(const media::VideoFrame& frame) override;
  void on_error(const std::string& message) override;

 private:
  void send(const std::string& event, Json payload);

  const std::string owner_;
  const std::shared_ptr<Channel> frames_;
  const Emit emit_;
  const std::shared_ptr<Strand> strand_ = std::make_shared<Strand>();
  mutable std::mutex mu_;
  std::string id_;
  std::vector<std::pair<std::string, Json>> early_;
  std::map<std::string, std::shared_ptr<TrackPump>> tracks_;
};

// Closes every connection of a window (destroyed): off the UI thread, except while the
// application quits, when they are closed before the loop ends.
void close_engine_window(App& app, const std::string& label);

// The commands: one body for all of them.
void engine_command_body(App& app, const InvocationPtr& inv);

}  // namespace vorpin
