#pragma once
// A peer connection on GStreamer's webrtcbin: offer and answer, trickle ICE, data
// channels, transceivers, local test sources (VP8 and Opus) and remote tracks decoded
// to raw frames and samples. One pipeline per connection, gone when it closes.
//
// Threads: every method blocks until webrtcbin has done the work, so call them off the
// UI thread. The observer is called from GStreamer's threads and must not call back
// into the connection (hand the event to another thread instead); close() and the
// destructor must never run on one of those threads.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/result.h"
#include "shell/media/ice_input.h"
#include "shell/media/pipeline.h"

typedef struct _GstElement GstElement;
typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;
typedef struct _GstPad GstPad;

namespace vorpin::media {

class LocalSource;
class SourceInput;

inline constexpr size_t kMaxSdpBytes = 256 * 1024;
inline constexpr size_t kMaxSdpMedia = 64;
inline constexpr size_t kMaxMessageBytes = 64 * 1024;
inline constexpr size_t kMaxLabelBytes = 256;
inline constexpr size_t kMaxChannels = 64;
inline constexpr size_t kMaxTransceivers = 32;

enum class MediaKind { audio, video };
enum class Direction { sendrecv, sendonly, recvonly, inactive };
enum class SdpType { offer, answer };
enum class FrameFormat { rgba, i420 };

const char* to_string(MediaKind kind);
const char* to_string(Direction direction);
std::optional<Direction> direction_from(const std::string& name);

struct SessionDescription {
  SdpType type = SdpType::offer;
  std::string sdp;
};

struct PeerConfig {
  std::vector<IceServer> ice_servers;
  bool relay_only = false;
  // Decoded video larger than this is dropped, not delivered.
  int max_frame_width = 1920;
  int max_frame_height = 1080;
  FrameFormat frame_format = FrameFormat::rgba;
  // Remote sound goes to this speaker (an id of list_devices(); empty: the default one),
  // or, for test runs, to a sink that only counts what it was given.
  std::string audio_output;
  bool counted_audio_output = false;
};

// A sender's transceiver: what it sends comes from a local source given later.
struct SenderInit {
  MediaKind kind = MediaKind::video;
  Direction direction = Direction::sendonly;
  // Written into the descriptions as the section's msid, so the room can tell the tracks apart.
  std::string stream_id;
  std::string track_id;
};

// What a test source makes; ranges are checked.
struct TestSource {
  int width = 320;
  int height = 180;
  int fps = 15;
  double frequency = 440.0;  // audio tone
};

struct ChannelOptions {
  bool ordered = true;
  int max_retransmits = -1;      // -1: not set
  int max_packet_lifetime = -1;  // milliseconds; -1: not set
  std::string protocol;
  int negotiated_id = -1;        // an SCTP stream id agreed out of band; -1: in-band
};

struct ChannelInfo {
  int id = 0;  // this connection's handle, not the SCTP stream id
  std::string label;
  std::string protocol;
  bool ordered = true;
  bool remote = false;  // opened by the other side
};

struct TransceiverInfo {
  int index = 0;
  std::string mid;  // empty until negotiated
  MediaKind kind = MediaKind::video;
  Direction direction = Direction::sendrecv;
  std::optional<Direction> current_direction;
};

struct TrackInfo {
  std::string id;
  MediaKind kind = MediaKind::video;
  std::string mid;
  int transceiver = -1;
};

struct TrackStats {
  std::string id;
  MediaKind kind = MediaKind::video;
  uint64_t frames = 0;   // video frames or audio buffers delivered
  uint64_t dropped = 0;  // too large to deliver
  int width = 0, height = 0;
  uint64_t played = 0;   // audio buffers handed to the speaker while audible
  float played_level = 0;  // root mean square of the last of them, 0..1
};

struct SenderStats {
  int transceiver = 0;
  MediaKind kind = MediaKind::video;
  uint64_t pushed = 0;  // raw buffers its source gave it
  bool active = true;
};

// One decoded picture, valid only during the callback.
struct VideoFrame {
  const std::string& track;
  FrameFormat format;
  int width, height;
  int planes;
  std::array<int, 3> stride;
  std::array<size_t, 3> offset;
  std::span<const uint8_t> data;
  int64_t pts_us;
};

// Decoded sound (interleaved signed 16-bit at 48 kHz), valid only during the callback.
struct AudioChunk {
  const std::string& track;
  int rate, channels;
  std::span<const int16_t> samples;
  float rms;  // 0..1
};

class PeerObserver {
 public:
  virtual ~PeerObserver() = default;
  virtual void on_ice_candidate(unsigned /*mline*/, const std::string& /*candidate*/) {}
  virtual void on_negotiation_needed() {}
  virtual void on_connection_state(const std::string& /*state*/) {}
  virtual void on_ice_connection_state(const std::string& /*state*/) {}
  virtual void on_ice_gathering_state(const std::string& /*state*/) {}
  virtual void on_data_channel(const ChannelInfo& /*info*/) {}
  virtual void on_channel_open(int /*id*/) {}
  virtual void on_channel_close(int /*id*/) {}
  virtual void on_channel_text(int /*id*/, const std::string& /*text*/) {}
  virtual void on_channel_binary(int /*id*/, std::span<const uint8_t> /*bytes*/) {}
  virtual void on_channel_error(int /*id*/, const std::string& /*message*/) {}
  virtual void on_track(const TrackInfo& /*track*/) {}
  virtual void on_video_frame(const VideoFrame& /*frame*/) {}
  virtual void on_audio(const AudioChunk& /*chunk*/) {}
  virtual void on_error(const std::string& /*message*/) {}
};

// Parses a description with GStreamer's SDP code and checks its size and shape; nothing else
// of the text is used. Exposed for the tests of hostile input.
Result<void> check_sdp(const std::string& sdp);

class PeerConnection {
 public:
  // Fails when GStreamer or one of the plugins the engine needs is missing.
  static Result<std::unique_ptr<PeerConnection>> create(const PeerConfig& config,
                                                        std::shared_ptr<PeerObserver> observer);
  ~PeerConnection();
  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;

  Result<SessionDescription> create_offer();
  Result<SessionDescription> create_answer();
  Result<void> set_local_description(const SessionDescription& description);
  Result<void> set_remote_description(const SessionDescription& description);
  Result<void> add_ice_candidate(unsigned mline, const std::string& candidate);

  Result<int> create_data_channel(const std::string& label, const ChannelOptions& options);
  Result<void> send_text(int channel, const std::string& text);
  Result<void> send_binary(int channel, std::span<const uint8_t> bytes);
  Result<void> close_channel(int channel);

  // A transceiver without a local source (to receive, or to be given one later).
  Result<int> add_transceiver(MediaKind kind, Direction direction);
  Result<void> set_direction(int transceiver, Direction direction);
  // A local test source sent on a new transceiver; its index.
  Result<int> add_test_track(MediaKind kind, Direction direction, const TestSource& source);
  std::vector<TransceiverInfo> transceivers();

  // A transceiver that sends what a local source gives it; its index.
  Result<int> add_sender(const SenderInit& init);
  // What the sender sends from now on; none: nothing (the source stays open).
  Result<void> replace_source(int transceiver, std::shared_ptr<LocalSource> source);
  // An inactive sender (nobody wants its layer) encodes nothing.
  Result<void> set_sender_active(int transceiver, bool active);
  std::vector<SenderStats> sender_stats();

  // Remote sound: each track's volume (0..1) and whether it is muted; every track
  // starts muted, so nothing is heard until the page plays it.
  Result<void> set_track_audio(const std::string& track, double volume, bool muted);
  // The speaker for this connection's sound, now and for tracks to come.
  void set_audio_output(const std::string& device);

  // webrtcbin's statistics: report id -> its fields.
  Result<nlohmann::json> stats();
  std::vector<TrackStats> track_stats();
  std::string connection_state();

  // Ends the pipeline and every thread it runs; safe to call twice.
  void close();
  bool closed() const { return closed_; }

  struct Channel;
  struct Track;
  struct Sender {
    MediaKind kind = MediaKind::video;
    std::string stream_id, track_id;
    std::string transceiver_name;  // webrtcbin's name for it, as its descriptions write it
    GstElement* bin = nullptr;     // owned by the pipeline
    std::shared_ptr<SourceInput> input;
    std::shared_ptr<LocalSource> source;
    bool active = true;
  };

 private:
  PeerConnection(const PeerConfig& config, std::shared_ptr<PeerObserver> observer);
  Result<void> start();
  Result<void> set_description(const SessionDescription& description, bool local);
  Result<SessionDescription> create_description(bool offer);
  // Our own additions to a description webrtcbin made (msids, bundled sections).
  void amend_description(void* sdp_message, bool offer);  // a GstSDPMessage
  GstElement* speaker();
  void add_sound(GstPad* pad, Track* track);
  Channel* register_channel(GstWebRTCDataChannel* channel, bool remote);  // takes a reference
  std::shared_ptr<Channel> find_channel(int id);
  int transceiver_index(void* transceiver);
  // Links a sending bin that ends in `last` into webrtcbin: its transceiver's index (and
  // name), or -1 with the bin taken out again. Called with op_mu_ held.
  int attach_sending_bin(GstElement* bin, GstElement* last, Direction direction, const char* msid, std::string* name);
  std::vector<TransceiverInfo> list_transceivers();  // with op_mu_ held

  static void on_ice_candidate(GstElement*, unsigned mline, char* candidate, void* self);
  static void on_negotiation_needed(GstElement*, void* self);
  static void on_state_notify(void* object, void* pspec, void* self);
  static void on_remote_channel(GstElement*, GstWebRTCDataChannel* channel, void* self);
  static void on_pad_added(GstElement*, void* pad, void* self);
  static void on_decoded_pad(GstElement*, void* pad, void* track);

  PeerConfig config_;
  std::shared_ptr<PeerObserver> observer_;
  GstElement* pipeline_ = nullptr;
  GstElement* webrtc_ = nullptr;  // owned by the pipeline

  std::mutex op_mu_;     // one operation at a time, and none during close
  std::mutex graph_mu_;  // held while elements are added from a streaming thread
  bool closing_ = false;
  std::atomic<bool> closed_{false};

  std::mutex state_mu_;  // channels and tracks
  int next_channel_ = 1;
  std::map<int, std::shared_ptr<Channel>> channels_;
  std::list<std::unique_ptr<Track>> tracks_;
  std::map<int, Sender> senders_;
  int next_track_ = 1;
  int local_sources_ = 0;

  friend struct ChannelAccess;
};

}  // namespace vorpin::media
