/*
 * Runs one WebRTC connection as a GStreamer pipeline built around a webrtcbin element. Operations
 * take op_mu_, signal webrtcbin and, where it answers through a promise, wait for the reply. Its
 * callbacks arrive on GStreamer threads and go to the observer unless closed_ is set. Incoming
 * pads grow a decoding branch, and local media enters through encoder bins. graph_mu_ guards the
 * branches of received tracks, and state_mu_ the channels, tracks and senders. Where locks nest,
 * the order is op_mu_, graph_mu_, state_mu_. Closing is final and stops the threads before freeing
 * what they use.
 */
#include "shell/media/peer_connection.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <cmath>
#include <cstring>

#include "shell/media/local_source.h"
#include "shell/media/media_engine.h"
#include "shell/media/pipeline.h"

namespace vorpin::media {
namespace {

// These deleters let the early returns below release GLib and GStreamer objects. unique_ptr skips
// the deleter for a null pointer, so an error that was never set needs no check.
struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
struct PromiseUnref {
  void operator()(GstPromise* p) const { gst_promise_unref(p); }
};
using PromisePtr = std::unique_ptr<GstPromise, PromiseUnref>;
struct SdpFree {
  void operator()(GstSDPMessage* m) const { gst_sdp_message_free(m); }
};
using SdpPtr = std::unique_ptr<GstSDPMessage, SdpFree>;
struct ObjUnref {
  void operator()(gpointer o) const { gst_object_unref(o); }
};
struct CapsUnref {
  void operator()(GstCaps* c) const { gst_caps_unref(c); }
};
using CapsPtr = std::unique_ptr<GstCaps, CapsUnref>;

// Shared by add_transceiver and encoding_chain, so a transceiver made without a track and one made
// by a sender agree on payload type 96 for VP8.
const char* kVideoRtpCaps = "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000";
// Opus over RTP is declared with a 48000 clock and two channels even when the sound is mono, as
// add_sender's is. The (string) mark matters: without it the 2 would be parsed as an integer and
// not match the payloader's text field.
const char* kAudioRtpCaps =
    "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,encoding-params=(string)2";

GstWebRTCRTPTransceiverDirection to_gst(Direction d) {
  switch (d) {
    case Direction::sendrecv: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
    case Direction::sendonly: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY;
    case Direction::recvonly: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY;
    case Direction::inactive: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
  }
  return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
}

// GStreamer also has a "none" direction, used before anything is negotiated. It becomes nullopt
// here, which list_transceivers keeps for the current direction and turns into inactive for the
// wanted one.
std::optional<Direction> from_gst(GstWebRTCRTPTransceiverDirection d) {
  switch (d) {
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV: return Direction::sendrecv;
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY: return Direction::sendonly;
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY: return Direction::recvonly;
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE: return Direction::inactive;
    default: return std::nullopt;
  }
}

// The text of the error in a promise's reply, if it carries one.
std::optional<std::string> reply_error(const GstStructure* reply) {
  // A null reply counts as no error: setting a description succeeds with an empty reply. A caller
  // that needs data from the reply has to test for null itself.
  if (!reply || !gst_structure_has_field(reply, "error")) return std::nullopt;
  GError* err = nullptr;
  // gst_structure_get hands back a copy of the error, so it is ours to free. If the field holds
  // another type, err stays null and the text falls back to "unknown error".
  gst_structure_get(reply, "error", G_TYPE_ERROR, &err, nullptr);
  ErrorPtr owned(err);
  return std::string(err && err->message ? err->message : "unknown error");
}

std::string state_name(GstWebRTCPeerConnectionState s) {
  switch (s) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW: return "new";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING: return "connecting";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED: return "connected";
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED: return "disconnected";
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED: return "failed";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED: return "closed";
  }
  return "new";
}

std::string ice_state_name(GstWebRTCICEConnectionState s) {
  switch (s) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW: return "new";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING: return "checking";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED: return "connected";
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED: return "completed";
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED: return "failed";
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED: return "disconnected";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED: return "closed";
  }
  return "new";
}

std::string gathering_name(GstWebRTCICEGatheringState s) {
  switch (s) {
    case GST_WEBRTC_ICE_GATHERING_STATE_NEW: return "new";
    case GST_WEBRTC_ICE_GATHERING_STATE_GATHERING: return "gathering";
    case GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE: return "complete";
  }
  return "new";
}

// Turns one statistics value into JSON. A type not handled here, such as a nested structure,
// becomes null, and stats() leaves null values out of its report.
nlohmann::json value_json(const GValue* v) {
  GType t = G_VALUE_TYPE(v);
  if (t == G_TYPE_BOOLEAN) return bool(g_value_get_boolean(v));
  if (t == G_TYPE_INT) return g_value_get_int(v);
  if (t == G_TYPE_UINT) return g_value_get_uint(v);
  if (t == G_TYPE_INT64) return g_value_get_int64(v);
  if (t == G_TYPE_UINT64) return g_value_get_uint64(v);
  if (t == G_TYPE_DOUBLE) {
    double d = g_value_get_double(v);
    // JSON has no way to write NaN or infinity, so such a number becomes null and is left out like
    // an unhandled type.
    return std::isfinite(d) ? nlohmann::json(d) : nlohmann::json();
  }
  if (t == G_TYPE_STRING) {
    const char* s = g_value_get_string(v);
    return s ? nlohmann::json(std::string(s)) : nlohmann::json();
  }
  if (G_TYPE_IS_ENUM(t)) {
    // The class must be referenced while its value table is read, and the nick is copied before
    // the reference is dropped. A number the enum does not define is passed on as that number.
    GEnumClass* klass = G_ENUM_CLASS(g_type_class_ref(t));
    GEnumValue* ev = g_enum_get_value(klass, g_value_get_enum(v));
    nlohmann::json out = ev ? nlohmann::json(std::string(ev->value_nick)) : nlohmann::json(g_value_get_enum(v));
    g_type_class_unref(klass);
    return out;
  }
  return nullptr;
}

}  // namespace

const char* to_string(MediaKind kind) { return kind == MediaKind::audio ? "audio" : "video"; }

const char* to_string(Direction d) {
  switch (d) {
    case Direction::sendrecv: return "sendrecv";
    case Direction::sendonly: return "sendonly";
    case Direction::recvonly: return "recvonly";
    case Direction::inactive: return "inactive";
  }
  return "inactive";
}

// Compares with to_string's own output, so the two stay inverse when a name changes. The match is
// exact: "SendOnly" gives nullopt.
std::optional<Direction> direction_from(const std::string& name) {
  for (auto d : {Direction::sendrecv, Direction::sendonly, Direction::recvonly, Direction::inactive})
    if (name == to_string(d)) return d;
  return std::nullopt;
}

namespace {

// Parses and checks a description before webrtcbin sees it, and returns a message the caller owns.
// The size is tested first, so an oversized text costs no parsing and the length is bounded before
// it is narrowed to guint.
Result<SdpPtr> parse_sdp(const std::string& text) {
  const Error bad = fail("This session description isn't valid.");
  if (text.size() > kMaxSdpBytes) return fail("This session description is too large.");
  // An embedded NUL would cut short the C strings used further on, so what was checked and what is
  // applied could differ.
  if (text.empty() || text.find('\0') != std::string::npos) return bad;
  GstSDPMessage* raw = nullptr;
  if (gst_sdp_message_new(&raw) != GST_SDP_OK) return bad;
  SdpPtr msg(raw);
  if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(text.data()), guint(text.size()), msg.get()) !=
      GST_SDP_OK)
    return bad;
  // The parser skips what it cannot read, so a text that is no description still
  // "parses": require what every description of a call carries.
  const char* version = gst_sdp_message_get_version(msg.get());
  const GstSDPOrigin* origin = gst_sdp_message_get_origin(msg.get());
  if (!version || std::strcmp(version, "0") != 0 || !origin || !origin->sess_id) return bad;
  guint medias = gst_sdp_message_medias_len(msg.get());
  // A description without media sections gives a call nothing to negotiate, and the upper bound
  // limits how many sections one text can make webrtcbin set up.
  if (medias == 0 || medias > kMaxSdpMedia) return bad;
  for (guint i = 0; i < medias; ++i) {
    const GstSDPMedia* m = gst_sdp_message_get_media(msg.get(), i);
    const char* media = gst_sdp_media_get_media(m);
    const char* proto = gst_sdp_media_get_proto(m);
    if (!media || !proto) return bad;
    // strcmp gives nonzero for a difference, so this is true when the section matches none of the
    // three. One "m=text" section therefore rejects the whole description.
    if (std::strcmp(media, "audio") && std::strcmp(media, "video") && std::strcmp(media, "application")) return bad;
  }
  return msg;
}

}  // namespace

// Runs the same checks as set_description without needing a connection, so a text refused here
// would be refused there too.
Result<void> check_sdp(const std::string& sdp) {
  auto parsed = parse_sdp(sdp);
  if (!parsed) return Error{parsed.error()};
  return {};
}

// Ties a GStreamer data channel to the observer. The handlers receive a raw Channel pointer, which
// stays valid because channels_ holds the object until close() has stopped the threads and
// disconnected them.
struct PeerConnection::Channel {
  int id = 0;
  PeerConnection* pc = nullptr;
  GstWebRTCDataChannel* channel = nullptr;  // a reference of ours
  std::vector<gulong> handlers;
  // An open can be seen twice, through the signal and through on_remote_channel's own check.
  // Whoever sets this flag first reports it.
  std::atomic<bool> opened{false};
  ChannelInfo info;

  static void on_open(GstWebRTCDataChannel*, gpointer data) {
    auto* c = static_cast<Channel*>(data);
    // exchange returns the earlier value, so the second arrival reads true and stops here.
    if (c->pc->closed_ || c->opened.exchange(true)) return;
    c->pc->observer_->on_channel_open(c->id);
  }
  static void on_close(GstWebRTCDataChannel*, gpointer data) {
    auto* c = static_cast<Channel*>(data);
    if (c->pc->closed_) return;
    c->pc->observer_->on_channel_close(c->id);
  }
  static void on_error(GstWebRTCDataChannel*, GError* error, gpointer data) {
    auto* c = static_cast<Channel*>(data);
    if (c->pc->closed_) return;
    c->pc->observer_->on_channel_error(c->id, error && error->message ? error->message : "data channel error");
  }
  static void on_text(GstWebRTCDataChannel*, gchar* text, gpointer data) {
    auto* c = static_cast<Channel*>(data);
    if (c->pc->closed_ || !text) return;
    size_t n = std::strlen(text);
    // An oversized message is reported as an error on its channel and not delivered. The channel
    // stays open for later ones.
    if (n > kMaxMessageBytes) {
      c->pc->observer_->on_channel_error(c->id, "A message larger than the limit was dropped.");
      return;
    }
    c->pc->observer_->on_channel_text(c->id, std::string(text, n));
  }
  static void on_data(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
    auto* c = static_cast<Channel*>(data);
    if (c->pc->closed_) return;
    gsize n = 0;
    // An empty message may come as null bytes or as bytes without data. Both give n = 0 and an
    // empty span, so the observer still hears of it.
    const void* p = bytes ? g_bytes_get_data(bytes, &n) : nullptr;
    if (n > kMaxMessageBytes) {
      c->pc->observer_->on_channel_error(c->id, "A message larger than the limit was dropped.");
      return;
    }
    // The span points into bytes owned by the signal's sender, so the observer must copy what it
    // wants to keep before it returns.
    c->pc->observer_->on_channel_binary(c->id, std::span<const uint8_t>(static_cast<const uint8_t*>(p), n));
  }
};

// One received track and the handlers on its decoding branch. GStreamer holds raw pointers to it,
// so it must outlive the pipeline, and close() clears tracks_ last for that reason. The counters
// are atomic because streaming threads write them while track_stats reads them.
struct PeerConnection::Track {
  PeerConnection* pc = nullptr;
  TrackInfo info;
  std::atomic<uint64_t> frames{0};
  std::atomic<uint64_t> dropped{0};
  std::atomic<int> width{0}, height{0};
  // Sound: the volume the page sets and the speaker after it, both owned by the pipeline
  // (changed only under graph_mu_).
  GstElement* volume = nullptr;
  GstElement* resample = nullptr;
  GstElement* output = nullptr;
  std::atomic<bool> audible{false};
  // set_track_audio may run before add_sound has built the volume element. The wish waits here and
  // is applied when the branch is made. Both sides hold graph_mu_, so neither value can be missed
  // in between.
  double want_volume = 1.0;  // what the page asked for before the sound was decoded
  bool want_muted = true;
  std::atomic<uint64_t> played{0};
  std::atomic<float> played_level{0};

  // Sits on the pad after the volume element, so the level it stores already reflects volume and
  // mute. Buffers are counted while the track is audible, and each one passes on unchanged
  // whatever happens here.
  static GstPadProbeReturn on_played(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* t = static_cast<Track*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer || !t->audible) return GST_PAD_PROBE_OK;
    float level = 0.f;
    if (sample_level(buffer, level)) {
      t->played_level = level;
      t->played.fetch_add(1);
    }
    return GST_PAD_PROBE_OK;
  }

  static GstFlowReturn on_video_sample(GstAppSink* sink, gpointer data) {
    auto* t = static_cast<Track*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    // No sample means the sink has stopped or reached the end of the stream, so the flow ends too.
    if (!sample) return GST_FLOW_EOS;
    if (!t->pc->closed_) t->deliver_video(sample);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }

  // Checks a decoded picture, maps its memory and lends it to the observer. A picture without caps
  // or a buffer, or one that cannot be mapped, is passed over without being counted.
  void deliver_video(GstSample* sample) {
    GstVideoInfo vinfo;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer || !gst_video_info_from_caps(&vinfo, caps)) return;
    int w = GST_VIDEO_INFO_WIDTH(&vinfo), h = GST_VIDEO_INFO_HEIGHT(&vinfo);
    // The remote side chooses the picture size, so it is tested before the pixels are mapped. With
    // a limit of 1280x720, a 1280x800 picture adds one to dropped and goes no further.
    if (w <= 0 || h <= 0 || w > pc->config_.max_frame_width || h > pc->config_.max_frame_height) {
      dropped.fetch_add(1);
      return;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
    // The layout comes from the caps and the memory from the buffer, so the buffer must be at
    // least as large as the layout says, or a plane offset could point past its end. I420 at
    // 640x360 needs 345600 bytes, with strides 640, 320 and 320 and offsets 0, 230400 and 288000.
    if (map.size >= GST_VIDEO_INFO_SIZE(&vinfo)) {
      int planes = int(GST_VIDEO_INFO_N_PLANES(&vinfo));
      std::array<int, 3> stride{};
      std::array<size_t, 3> offset{};
      for (int i = 0; i < planes && i < 3; ++i) {
        stride[size_t(i)] = GST_VIDEO_INFO_PLANE_STRIDE(&vinfo, i);
        offset[size_t(i)] = GST_VIDEO_INFO_PLANE_OFFSET(&vinfo, i);
      }
      width = w;
      height = h;
      frames.fetch_add(1);
      GstClockTime pts = GST_BUFFER_PTS(buffer);
      // The frame borrows the mapped memory, which is unmapped as soon as on_video_frame returns,
      // so an observer that keeps a picture must copy it. GStreamer's nanoseconds become
      // microseconds, 33333333 giving 33333, and -1 marks a picture without a time.
      VideoFrame frame{info.id, pc->config_.frame_format, w, h, std::min(planes, 3), stride, offset,
                       std::span<const uint8_t>(map.data, GST_VIDEO_INFO_SIZE(&vinfo)),
                       GST_CLOCK_TIME_IS_VALID(pts) ? int64_t(pts / 1000) : -1};
      pc->observer_->on_video_frame(frame);
    }
    gst_buffer_unmap(buffer, &map);
  }

  static GstFlowReturn on_audio_sample(GstAppSink* sink, gpointer data) {
    auto* t = static_cast<Track*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_EOS;
    if (!t->pc->closed_) t->deliver_audio(sample);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }

  // Relies on the capsfilter in add_sound, which fixes the samples to interleaved S16LE. The rate
  // and the channel count are read from the caps of each sample.
  void deliver_audio(GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    int rate = 0, channels = 0;
    if (!buffer || !s || !gst_structure_get_int(s, "rate", &rate) || !gst_structure_get_int(s, "channels", &channels) ||
        channels <= 0)
      return;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
    // The span counts the samples of all channels together: 20 ms of stereo at 48000 is 960 × 2 =
    // 1920 samples in 3840 bytes.
    std::span<const int16_t> samples(reinterpret_cast<const int16_t*>(map.data), map.size / sizeof(int16_t));
    double sum = 0;
    for (int16_t v : samples) sum += double(v) * double(v);
    // The root mean square as a share of full scale: samples that all have the size 16384 give
    // 0.5. An empty buffer gives 0 and avoids dividing by zero. The sum is a double because the
    // squares of two full-scale samples would already overflow a 32-bit int.
    float rms = samples.empty() ? 0.f : float(std::sqrt(sum / double(samples.size())) / 32768.0);
    frames.fetch_add(1);
    AudioChunk chunk{info.id, rate, channels, samples, rms};
    pc->observer_->on_audio(chunk);
    gst_buffer_unmap(buffer, &map);
  }
};

PeerConnection::PeerConnection(const PeerConfig& config, std::shared_ptr<PeerObserver> observer)
    : config_(config), observer_(std::move(observer)) {}

// engine_available comes first because it also initialises GStreamer, which start() needs. The
// object is handed out once its pipeline is running, and on failure the unique_ptr destroys it.
Result<std::unique_ptr<PeerConnection>> PeerConnection::create(const PeerConfig& config,
                                                               std::shared_ptr<PeerObserver> observer) {
  if (auto ready = engine_available(); !ready.ok) return fail(ready.message);
  if (config.max_frame_width < 16 || config.max_frame_height < 16 || config.max_frame_width > 7680 ||
      config.max_frame_height > 4320)
    return fail("The largest frame size isn't valid.");
  // A plain PeerObserver stands in for a null one, so the callbacks can use observer_ without
  // testing it.
  if (!observer) observer = std::make_shared<PeerObserver>();
  std::unique_ptr<PeerConnection> pc(new PeerConnection(config, std::move(observer)));
  if (auto started = pc->start(); !started) return Error{started.error()};
  return pc;
}

// The ICE servers are checked before anything is built, so a bad list leaves nothing to undo. From
// the moment webrtcbin is in the pipeline, a failure goes through close().
Result<void> PeerConnection::start() {
  auto ice = ice_setup(config_.ice_servers);
  if (!ice) return Error{ice.error()};
  // Errors are passed on as they are posted, from whichever thread posts them.
  pipeline_ = new_pipeline([this](const std::string& message) {
    if (!closed_) observer_->on_error(message);
  });
  webrtc_ = make("webrtcbin");
  if (!pipeline_ || !webrtc_) {
    // A new element carries a floating reference. Sinking it makes that reference ours, so the
    // unref that follows really frees it.
    if (webrtc_) gst_object_unref(gst_object_ref_sink(webrtc_));
    free_pipeline(pipeline_);
    pipeline_ = webrtc_ = nullptr;
    closed_ = true;
    return fail("The call engine could not start.");
  }
  // The bin takes over the element's reference. From here webrtc_ is a borrowed pointer, valid
  // until free_pipeline, which is why close() resets both together.
  gst_bin_add(GST_BIN(pipeline_), webrtc_);
  set(webrtc_, "bundle-policy", "max-bundle");
  if (config_.relay_only) set(webrtc_, "ice-transport-policy", "relay");
  if (ice->stun) g_object_set(webrtc_, "stun-server", ice->stun->c_str(), nullptr);
  for (const auto& turn : ice->turn) {
    gboolean added = FALSE;
    g_signal_emit_by_name(webrtc_, "add-turn-server", turn.c_str(), &added);
    // The signal answers whether webrtcbin accepted the address. One refused TURN server fails the
    // whole start, so the caller hears of it now and does not get a connection with fewer servers
    // than it asked for.
    if (!added) {
      close();
      return fail("This ICE server address isn't valid.");
    }
  }
  // Connected before the pipeline starts, so no early state change is missed. All of them carry
  // this as their data, which lets close() remove them in one call.
  g_signal_connect(webrtc_, "on-ice-candidate", G_CALLBACK(on_ice_candidate), this);
  g_signal_connect(webrtc_, "on-negotiation-needed", G_CALLBACK(on_negotiation_needed), this);
  g_signal_connect(webrtc_, "notify::connection-state", G_CALLBACK(on_state_notify), this);
  g_signal_connect(webrtc_, "notify::ice-connection-state", G_CALLBACK(on_state_notify), this);
  g_signal_connect(webrtc_, "notify::ice-gathering-state", G_CALLBACK(on_state_notify), this);
  g_signal_connect(webrtc_, "on-data-channel", G_CALLBACK(on_remote_channel), this);
  g_signal_connect(webrtc_, "pad-added", G_CALLBACK(on_pad_added), this);

  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    close();
    return fail("The call engine could not start.");
  }
  return {};
}

PeerConnection::~PeerConnection() { close(); }

// Shuts down in an order that keeps each object alive while a thread can still touch it. Setting
// the pipeline to NULL waits for the streaming threads, so a GStreamer callback must not call
// this: it would wait for itself. A second call finds no pipeline and returns.
void PeerConnection::close() {
  std::lock_guard op(op_mu_);
  if (!pipeline_) {
    closed_ = true;
    return;
  }
  {
    // Taking the lock waits for a pad callback that is building a branch. One that arrives later
    // sees closing_ and leaves the pipeline alone.
    std::lock_guard g(graph_mu_);
    closing_ = true;
  }
  closed_ = true;
  // The sources push into this pipeline from their own threads: they stop first.
  std::map<int, Sender> senders;
  {
    std::lock_guard s(state_mu_);
    // Swapped out under the lock and worked on after it, so detaching a source does not hold up
    // threads that need state_mu_.
    senders.swap(senders_);
  }
  for (auto& [index, sender] : senders) {
    if (sender.source) sender.source->detach(sender.input.get());
    sender.input->close();
  }
  // Joins every streaming thread and webrtcbin's own; no callback runs after this.
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  std::map<int, std::shared_ptr<Channel>> channels;
  {
    std::lock_guard s(state_mu_);
    channels.swap(channels_);
  }
  for (auto& [id, c] : channels) {
    // The handlers go before the Channel objects they point to. The Channel has no destructor for
    // its GStreamer reference, so it is dropped by hand.
    for (gulong h : c->handlers) g_signal_handler_disconnect(c->channel, h);
    c->handlers.clear();
    gst_object_unref(c->channel);
    c->channel = nullptr;
  }
  g_signal_handlers_disconnect_by_data(webrtc_, this);
  free_pipeline(pipeline_);
  pipeline_ = webrtc_ = nullptr;
  {
    std::lock_guard s(state_mu_);
    // The appsink callbacks and the pad probes hold raw Track pointers, so the tracks are freed
    // after the pipeline that could call them.
    tracks_.clear();
  }
  release_idle_threads();
}

// ---- callbacks (GStreamer threads)

void PeerConnection::on_ice_candidate(GstElement*, unsigned mline, char* candidate, void* data) {
  auto* self = static_cast<PeerConnection*>(data);
  if (self->closed_ || !candidate) return;
  self->observer_->on_ice_candidate(mline, candidate);
}

void PeerConnection::on_negotiation_needed(GstElement*, void* data) {
  auto* self = static_cast<PeerConnection*>(data);
  if (!self->closed_) self->observer_->on_negotiation_needed();
}

// One handler serves three properties, and the name in pspec tells which one changed. The value is
// read at the time of the call, so two quick changes may both report the newer state.
void PeerConnection::on_state_notify(void* object, void* pspec, void* data) {
  auto* self = static_cast<PeerConnection*>(data);
  if (self->closed_) return;
  const char* name = static_cast<GParamSpec*>(pspec)->name;
  if (std::strcmp(name, "connection-state") == 0) {
    GstWebRTCPeerConnectionState s;
    g_object_get(object, "connection-state", &s, nullptr);
    self->observer_->on_connection_state(state_name(s));
  } else if (std::strcmp(name, "ice-connection-state") == 0) {
    GstWebRTCICEConnectionState s;
    g_object_get(object, "ice-connection-state", &s, nullptr);
    self->observer_->on_ice_connection_state(ice_state_name(s));
  } else if (std::strcmp(name, "ice-gathering-state") == 0) {
    GstWebRTCICEGatheringState s;
    g_object_get(object, "ice-gathering-state", &s, nullptr);
    self->observer_->on_ice_gathering_state(gathering_name(s));
  }
}

// Registers a channel opened by the other side, announces it, and then looks at its state. It may
// have opened before our handler was connected, in which case the signal is gone and on_open is
// called by hand. A channel over the limit is not announced.
void PeerConnection::on_remote_channel(GstElement*, GstWebRTCDataChannel* channel, void* data) {
  auto* self = static_cast<PeerConnection*>(data);
  if (self->closed_ || !channel) return;
  Channel* c = self->register_channel(channel, true);
  if (!c) return;
  self->observer_->on_data_channel(c->info);
  GstWebRTCDataChannelState state;
  g_object_get(channel, "ready-state", &state, nullptr);
  if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) Channel::on_open(channel, c);
}

// Wraps a channel in our record and connects its signals. It takes a reference of its own, so the
// caller keeps and releases the one it holds. Returns null when the connection has its full number
// of channels.
PeerConnection::Channel* PeerConnection::register_channel(GstWebRTCDataChannel* channel, bool remote) {
  auto c = std::make_shared<Channel>();
  c->pc = this;
  c->channel = GST_WEBRTC_DATA_CHANNEL(gst_object_ref(channel));
  gchar* label = nullptr;
  gchar* protocol = nullptr;
  gboolean ordered = TRUE;
  g_object_get(channel, "label", &label, "protocol", &protocol, "ordered", &ordered, nullptr);
  c->info.label = label ? std::string(label).substr(0, kMaxLabelBytes) : "";
  c->info.protocol = protocol ? std::string(protocol).substr(0, kMaxLabelBytes) : "";
  g_free(label);
  g_free(protocol);
  c->info.ordered = ordered;
  c->info.remote = remote;
  {
    std::lock_guard s(state_mu_);
    // Tested under the same lock as the insertion. A remote channel can arrive after
    // create_data_channel has made its own check, so that earlier check is not enough.
    if (channels_.size() >= kMaxChannels) {
      gst_object_unref(c->channel);
      return nullptr;
    }
    // The id is a counter of our own and not the SCTP stream number, so it exists before the
    // channel has been negotiated.
    c->id = c->info.id = next_channel_++;
    channels_[c->id] = c;
  }
  // The handler numbers are kept so that close() can disconnect exactly these. The raw pointer is
  // covered by the entry just placed in channels_.
  c->handlers.push_back(g_signal_connect(channel, "on-open", G_CALLBACK(Channel::on_open), c.get()));
  c->handlers.push_back(g_signal_connect(channel, "on-close", G_CALLBACK(Channel::on_close), c.get()));
  c->handlers.push_back(g_signal_connect(channel, "on-error", G_CALLBACK(Channel::on_error), c.get()));
  c->handlers.push_back(g_signal_connect(channel, "on-message-string", G_CALLBACK(Channel::on_text), c.get()));
  c->handlers.push_back(g_signal_connect(channel, "on-message-data", G_CALLBACK(Channel::on_data), c.get()));
  return c.get();
}

// Returns a shared pointer, so the record survives after the lock is gone. The GStreamer channel
// inside is cleared by close(), so a user of it must hold op_mu_ and test closed_.
std::shared_ptr<PeerConnection::Channel> PeerConnection::find_channel(int id) {
  std::lock_guard s(state_mu_);
  auto it = channels_.find(id);
  return it == channels_.end() ? nullptr : it->second;
}

// Builds the first half of a receiving branch, a queue and a decodebin, for a new RTP stream.
// on_decoded_pad adds the rest once decodebin knows the format.
void PeerConnection::on_pad_added(GstElement*, void* pad_ptr, void* data) {
  auto* self = static_cast<PeerConnection*>(data);
  auto* pad = static_cast<GstPad*>(pad_ptr);
  // webrtcbin also adds the sink pads that attach_sending_bin requests. Those carry our own media
  // and need no branch.
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  std::lock_guard g(self->graph_mu_);
  if (self->closing_) return;
  CapsPtr caps(gst_pad_get_current_caps(pad));
  // A pad may not have fixed caps yet, so what it could carry is asked for instead.
  if (!caps) caps.reset(gst_pad_query_caps(pad, nullptr));
  const GstStructure* s = caps && !gst_caps_is_empty(caps.get()) ? gst_caps_get_structure(caps.get(), 0) : nullptr;
  const char* media = s ? gst_structure_get_string(s, "media") : nullptr;
  auto track = std::make_unique<Track>();
  track->pc = self;
  // Whatever does not say "audio" is treated as video.
  track->info.kind = media && std::strcmp(media, "audio") == 0 ? MediaKind::audio : MediaKind::video;
  GstWebRTCRTPTransceiver* trans = nullptr;
  g_object_get(pad, "transceiver", &trans, nullptr);
  if (trans) {
    gchar* mid = nullptr;
    g_object_get(trans, "mid", &mid, nullptr);
    track->info.mid = mid ? mid : "";
    g_free(mid);
    // The position in webrtcbin's list, the same number that set_direction and replace_source
    // take, so the page can match a received track with its transceiver.
    track->info.transceiver = self->transceiver_index(trans);
    gst_object_unref(trans);
  }
  GstElement* queue = make("queue");
  GstElement* decode = make("decodebin");
  if (!queue || !decode) {
    if (queue) gst_object_unref(queue);
    if (decode) gst_object_unref(decode);
    return;
  }
  // The Track itself does not move when its unique_ptr does, so this pointer stays good while
  // tracks_ grows.
  Track* raw = track.get();
  {
    std::lock_guard st(self->state_mu_);
    track->info.id = "remote-" + std::to_string(self->next_track_++);
    self->tracks_.push_back(std::move(track));
  }
  g_signal_connect(decode, "pad-added", G_CALLBACK(on_decoded_pad), raw);
  // Both elements are in the pipeline and running before the RTP pad is linked to them. Linked
  // earlier, the first packets could meet a queue that is not accepting data.
  gst_bin_add_many(GST_BIN(self->pipeline_), queue, decode, nullptr);
  gst_element_sync_state_with_parent(queue);
  gst_element_sync_state_with_parent(decode);
  gst_element_link(queue, decode);
  GstPad* sink = gst_element_get_static_pad(queue, "sink");
  gst_pad_link(pad, sink);
  gst_object_unref(sink);
  // graph_mu_ is still held here, so the observer must not call set_track_audio from on_track: the
  // mutex is not recursive.
  self->observer_->on_track(raw->info);
}

// Completes a branch by the decoded format: pictures go through a converter to an appsink, sound
// goes to add_sound, and anything else is thrown away.
void PeerConnection::on_decoded_pad(GstElement*, void* pad_ptr, void* data) {
  auto* track = static_cast<Track*>(data);
  PeerConnection* self = track->pc;
  auto* pad = static_cast<GstPad*>(pad_ptr);
  std::lock_guard g(self->graph_mu_);
  if (self->closing_) return;
  CapsPtr caps(gst_pad_get_current_caps(pad));
  if (!caps) caps.reset(gst_pad_query_caps(pad, nullptr));
  const char* name = caps && !gst_caps_is_empty(caps.get()) ? gst_structure_get_name(gst_caps_get_structure(caps.get(), 0)) : "";
  std::vector<GstElement*> chain;
  GstElement* sink = nullptr;
  if (g_str_has_prefix(name, "video/x-raw")) {
    GstElement* filter = make("capsfilter");
    // The observer is promised one pixel format for the whole connection, so videoconvert
    // translates whatever the decoder produced into the one this filter asks for.
    const char* format = self->config_.frame_format == FrameFormat::rgba ? "RGBA" : "I420";
    GstCaps* want = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, format, nullptr);
    if (filter) g_object_set(filter, "caps", want, nullptr);
    gst_caps_unref(want);
    sink = make("appsink");
    chain = {make("queue"), make("videoconvert"), filter, sink};
  } else if (g_str_has_prefix(name, "audio/x-raw")) {
    self->add_sound(pad, track);
    return;
  } else {
    // A pad left unlinked would return a not-linked error upstream, so unknown data is given a
    // sink that discards it.
    chain = {make("fakesink")};
  }
  for (auto* e : chain)
    if (!e) {
      // If one element is missing, those that were made are released. They are still floating, so
      // they are sunk first.
      for (auto* o : chain)
        if (o) gst_object_unref(gst_object_ref_sink(o));
      return;
    }
  if (sink) {
    // Pictures are handed over as soon as they are decoded, without waiting for the clock. At most
    // two wait, and a third pushes out the oldest, so a slow observer sees recent pictures and not
    // a growing delay.
    g_object_set(sink, "sync", FALSE, "max-buffers", 2u, "drop", TRUE, "enable-last-sample", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = Track::on_video_sample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, track, nullptr);
  }
  for (auto* e : chain) gst_bin_add(GST_BIN(self->pipeline_), e);
  for (size_t i = 1; i < chain.size(); ++i) gst_element_link(chain[i - 1], chain[i]);
  for (auto* e : chain) gst_element_sync_state_with_parent(e);
  GstPad* in = gst_element_get_static_pad(chain.front(), "sink");
  // The decoder's pad is linked last, when the chain behind it is complete and running.
  gst_pad_link(pad, in);
  gst_object_unref(in);
}

// Decoded sound splits in two: one branch the statistics (and the observer) read, one
// through the track's volume to the speaker. Called with graph_mu_ held.
void PeerConnection::add_sound(GstPad* pad, Track* track) {
  GstElement* filter = make("capsfilter");
  // This is the layout deliver_audio reads the bytes as. The channel count is left open and taken
  // from the caps there.
  set_caps(filter, gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                                       "interleaved", "rate", G_TYPE_INT, 48000, nullptr));
  GstElement* tee = make("tee");
  GstElement* stats_queue = make("queue");
  GstElement* sink = make("appsink");
  GstElement* play_queue = make("queue");
  GstElement* volume = make("volume");
  GstElement* resample = make("audioresample");
  // speaker() takes state_mu_ while graph_mu_ is held, which fits the lock order of this class.
  GstElement* output = speaker();
  GstElement* head = make("queue");
  // The positions matter: the links below use all[0] to all[2] for the way to the filter and
  // all[9] for the second audioconvert, the one after volume. An element inserted before those has
  // to change the indices too.
  std::vector<GstElement*> all = {head,   make("audioconvert"), make("audioresample"), filter, tee, stats_queue, sink,
                                  play_queue, volume, make("audioconvert"), resample, output};
  for (auto* e : all)
    if (!e) {
      for (auto* o : all)
        if (o) gst_object_unref(gst_object_ref_sink(o));
      return;
    }
  g_object_set(sink, "sync", FALSE, "max-buffers", 2u, "drop", TRUE, "enable-last-sample", FALSE, nullptr);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = Track::on_audio_sample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, track, nullptr);
  // Silent until the page plays the track; late sound is dropped, never queued up.
  g_object_set(volume, "volume", track->want_volume, "mute", gboolean(track->want_muted), nullptr);
  // Volume 0 counts as silent just like mute, so played stands still in both cases.
  track->audible = !track->want_muted && track->want_volume > 0;
  set(play_queue, "leaky", "downstream");
  set(play_queue, "max-size-time", "200000000");
  set(play_queue, "max-size-buffers", "0");
  set(play_queue, "max-size-bytes", "0");
  for (auto* e : all) gst_bin_add(GST_BIN(pipeline_), e);
  gst_element_link_many(all[0], all[1], all[2], filter, tee, nullptr);
  // Each branch after the tee starts with a queue and so has its own thread. Without them, a
  // speaker that waits would also stop the statistics branch.
  gst_element_link_many(tee, stats_queue, sink, nullptr);
  // The play queue's limits are 200000000 ns, or 200 ms, with its buffer and byte limits turned
  // off. When it is full it lets go of the oldest sound, which bounds the delay the listener can
  // build up.
  gst_element_link_many(tee, play_queue, volume, all[9], resample, output, nullptr);
  GstPad* played = gst_element_get_static_pad(volume, "src");
  gst_pad_add_probe(played, GST_PAD_PROBE_TYPE_BUFFER, Track::on_played, track, nullptr);
  gst_object_unref(played);
  // Set under graph_mu_ once the links exist. From here set_track_audio changes the element
  // directly, and set_audio_output can replace the speaker.
  track->volume = volume;
  track->resample = resample;
  track->output = output;
  for (auto* e : all) gst_element_sync_state_with_parent(e);
  GstPad* in = gst_element_get_static_pad(head, "sink");
  gst_pad_link(pad, in);
  gst_object_unref(in);
}

// The speaker element: the chosen device, else the sound server's default, else (no
// sound server at all) a sink that plays to nobody, so the call itself still runs.
GstElement* PeerConnection::speaker() {
  GstElement* out = nullptr;
  // Used to count sound without playing it. With sync on, the sink takes buffers at the clock's
  // pace, as a real device would, so the counts grow in real time.
  if (config_.counted_audio_output) {
    out = make("fakesink");
    if (out) g_object_set(out, "sync", TRUE, "enable-last-sample", FALSE, nullptr);
    return out;
  }
  std::string device;
  {
    // Copied under the lock, since set_audio_output can change the string while a streaming thread
    // is building a track's branch.
    std::lock_guard st(state_mu_);
    device = config_.audio_output;
  }
  if (!device.empty()) out = make_output(device);
  // The desktop's sound server (PulseAudio, or PipeWire's PulseAudio service).
  if (!out) out = make("pulsesink");
  // Going to READY makes the sink open its device or reach the sound server, so a missing one
  // shows up here and not after the branch is linked. A failed element goes back to NULL before it
  // is released, as GStreamer requires.
  if (out && gst_element_set_state(out, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
    gst_element_set_state(out, GST_STATE_NULL);
    gst_object_unref(gst_object_ref_sink(out));
    out = nullptr;
  }
  if (!out) {
    out = make("fakesink");
    if (out) g_object_set(out, "sync", TRUE, "enable-last-sample", FALSE, nullptr);
  }
  return out;
}

// ---- operations

int PeerConnection::transceiver_index(void* transceiver) {
  // Finds a transceiver by its address in webrtcbin's list. The pointer is compared and not
  // followed, -1 means it is not there, and the returned array is ours to release.
  GArray* all = nullptr;
  g_signal_emit_by_name(webrtc_, "get-transceivers", &all);
  int found = -1;
  if (all) {
    for (guint i = 0; i < all->len; ++i)
      if (g_array_index(all, GstWebRTCRTPTransceiver*, i) == transceiver) found = int(i);
    g_array_unref(all);
  }
  return found;
}

// Asks webrtcbin for an offer or answer and returns it as text without applying it: the caller
// still has to pass it to set_local_description. It blocks until webrtcbin's own thread replies,
// so calling it from a callback on that thread would wait without end.
Result<SessionDescription> PeerConnection::create_description(bool offer) {
  std::lock_guard op(op_mu_);
  if (closed_) return fail("The connection is closed.");
  PromisePtr promise(gst_promise_new());
  g_signal_emit_by_name(webrtc_, offer ? "create-offer" : "create-answer", nullptr, promise.get());
  // Anything but REPLIED means the promise was interrupted or expired, and then there is no reply
  // to read.
  if (gst_promise_wait(promise.get()) != GST_PROMISE_RESULT_REPLIED)
    return fail(offer ? "The offer could not be made." : "The answer could not be made.");
  const GstStructure* reply = gst_promise_get_reply(promise.get());
  if (auto err = reply_error(reply)) return fail(*err);
  GstWebRTCSessionDescription* desc = nullptr;
  // The reply belongs to the promise, but gst_structure_get copies the description out of it. The
  // copy can be edited below and is freed here.
  if (!reply || !gst_structure_get(reply, offer ? "offer" : "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc,
                                   nullptr) ||
      !desc)
    return fail(offer ? "The offer could not be made." : "The answer could not be made.");
  // Done before the text is made, so what the page sends to the other side names its own streams
  // and tracks.
  amend_description(desc->sdp, offer);
  gchar* text = gst_sdp_message_as_text(desc->sdp);
  SessionDescription out{offer ? SdpType::offer : SdpType::answer, text ? text : ""};
  g_free(text);
  gst_webrtc_session_description_free(desc);
  return out;
}

Result<SessionDescription> PeerConnection::create_offer() { return create_description(true); }
Result<SessionDescription> PeerConnection::create_answer() { return create_description(false); }

namespace {

// Key frames are asked for with picture loss indications only: a full intra request is
// what this engine's decoders would send when the other side offers it, and a room may
// forward the one and not the other, leaving a picture that never starts.
void drop_full_intra_requests(GstSDPMessage* sdp) {
  for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
    auto* m = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, i));
    // Walked from the end, because removing an attribute moves those after it down by one, and a
    // forward loop would step over the next.
    for (guint a = gst_sdp_media_attributes_len(m); a-- > 0;) {
      const GstSDPAttribute* attr = gst_sdp_media_get_attribute(m, a);
      // The value begins with a payload type, as in "96 ccm fir", hence the leading space in the
      // search. "96 nack pli" does not match and stays.
      if (attr->key && attr->value && std::strcmp(attr->key, "rtcp-fb") == 0 && std::strstr(attr->value, " ccm fir"))
        gst_sdp_media_remove_attribute(m, a);
    }
  }
}

}  // namespace

// Parses the text before taking the lock, so a bad one is refused without waiting for another
// operation. Like create_description, it then blocks until webrtcbin replies.
Result<void> PeerConnection::set_description(const SessionDescription& description, bool local) {
  auto parsed = parse_sdp(description.sdp);
  if (!parsed) return Error{parsed.error()};
  // Applied to the remote side alone. It decides which feedback our decoders may send.
  if (!local) drop_full_intra_requests(parsed->get());
  std::lock_guard op(op_mu_);
  if (closed_) return fail("The connection is closed.");
  // The new description takes over the parsed message, so release() gives up our pointer and
  // freeing desc frees both.
  GstWebRTCSessionDescription* desc = gst_webrtc_session_description_new(
      description.type == SdpType::offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER,
      parsed->release());
  PromisePtr promise(gst_promise_new());
  g_signal_emit_by_name(webrtc_, local ? "set-local-description" : "set-remote-description", desc, promise.get());
  gst_webrtc_session_description_free(desc);
  if (gst_promise_wait(promise.get()) != GST_PROMISE_RESULT_REPLIED)
    return fail("The session description could not be applied.");
  if (auto err = reply_error(gst_promise_get_reply(promise.get()))) return fail(*err);
  return {};
}

Result<void> PeerConnection::set_local_description(const SessionDescription& d) { return set_description(d, true); }
Result<void> PeerConnection::set_remote_description(const SessionDescription& d) { return set_description(d, false); }

Result<void> PeerConnection::add_ice_candidate(unsigned mline, const std::string& candidate) {
  auto line = check_candidate(candidate);
  if (!line) return Error{line.error()};
  std::lock_guard op(op_mu_);
  if (closed_) return fail("The connection is closed.");
  GstWebRTCSessionDescription* remote = nullptr;
  // g_object_get returns a copy, which is needed just to count the media sections and is freed at
  // once.
  g_object_get(webrtc_, "remote-description", &remote, nullptr);
  if (!remote) return fail("There is no remote description yet.");
  guint medias = gst_sdp_message_medias_len(remote->sdp);
  gst_webrtc_session_description_free(remote);
  // The index names a section of the remote description: with two sections, 0 and 1 are valid and
  // 2 is refused.
  if (mline >= medias) return fail("This ICE candidate isn't valid.");
  // The end of candidates has no signal in webrtcbin; there is nothing to pass on.
  if (line->empty()) return {};
  g_signal_emit_by_name(webrtc_, "add-ice-candidate", mline, line->c_str());
  return {};
}

// Checks the options, creates the channel in webrtcbin and returns our own id for it. The label
// and protocol are passed on as C strings, so an embedded NUL is refused and cannot shorten them
// unnoticed.
Result<int> PeerConnection::create_data_channel(const std::string& label, const ChannelOptions& options) {
  if (label.size() > kMaxLabelBytes || options.protocol.size() > kMaxLabelBytes || !g_utf8_validate(label.data(), gssize(label.size()), nullptr) ||
      !g_utf8_validate(options.protocol.data(), gssize(options.protocol.size()), nullptr) ||
      label.find('\0') != std::string::npos || options.protocol.find('\0') != std::string::npos)
    return fail("This data channel's label isn't valid.");
  // A negative number means the option is not set. Retransmits and lifetime exclude each other in
  // WebRTC: 3 with -1 passes, 3 with 500 is refused. Stream ids end at 65534 because 65535 is
  // reserved.
  if ((options.max_retransmits >= 0 && options.max_packet_lifetime >= 0) || options.max_retransmits > 65535 ||
      options.max_packet_lifetime > 65535 || options.negotiated_id > 65534)
    return fail("These data channel options aren't valid.");
  std::lock_guard op(op_mu_);
  if (closed_) return fail("The connection is closed.");
  {
    std::lock_guard s(state_mu_);
    // Tested before webrtcbin makes the channel, which register_channel would otherwise have to
    // turn away. The lock is released again because register_channel takes it.
    if (channels_.size() >= kMaxChannels) return fail("There are too many data channels.");
  }
  GstStructure* opts = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, gboolean(options.ordered), "protocol",
                                         G_TYPE_STRING, options.protocol.c_str(), nullptr);
  if (options.max_retransmits >= 0) gst_structure_set(opts, "max-retransmits", G_TYPE_INT, options.max_retransmits, nullptr);
  if (options.max_packet_lifetime >= 0)
    gst_structure_set(opts, "max-packet-lifetime", G_TYPE_INT, options.max_packet_lifetime, nullptr);
  // A negotiated channel is not announced to the other side. Both ends create it themselves with
  // the same id.
  if (options.negotiated_id >= 0)
    gst_structure_set(opts, "negotiated", G_TYPE_BOOLEAN, TRUE, "id", G_TYPE_INT, options.negotiated_id, nullptr);
  GstWebRTCDataChannel* channel = nullptr;
  g_signal_emit_by_name(webrtc_, "create-data-channel", label.c_str(), opts, &channel);
  gst_structure_free(opts);
  if (!channel) return fail("The data channel could not be made.");
  Channel* c = register_channel(channel, false);
  // register_channel holds a reference of its own, so the one returned by the signal is dropped,
  // also when registration failed.
  gst_object_unref(channel);
  if (!c) return fail("There are too many data channels.");
  return c->id;
}

Result<void> PeerConnection::send_text(int id, const std::string& text) {
  if (text.size() > kMaxMessageBytes) return fail("This message is too large.");
  // The text goes out as a C string, so a NUL would cut it, and a data channel's text messages
  // must be UTF-8.
  if (text.find('\0') != std::string::npos || !g_utf8_validate(text.data(), gssize(text.size()), nullptr))
    return fail("This message isn't valid text.");
  std::lock_guard op(op_mu_);
  auto c = find_channel(id);
  // op_mu_ is held from the lookup to the send, so close() cannot clear c->channel in between.
  if (!c || closed_) return fail("There is no such data channel.");
  GError* err = nullptr;
  if (!gst_webrtc_data_channel_send_string_full(c->channel, text.c_str(), &err)) {
    ErrorPtr owned(err);
    return fail(err && err->message ? err->message : "The message could not be sent.");
  }
  return {};
}

Result<void> PeerConnection::send_binary(int id, std::span<const uint8_t> bytes) {
  if (bytes.size() > kMaxMessageBytes) return fail("This message is too large.");
  std::lock_guard op(op_mu_);
  auto c = find_channel(id);
  if (!c || closed_) return fail("There is no such data channel.");
  // g_bytes_new copies the data, so the caller may reuse its buffer as soon as this returns.
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GError* err = nullptr;
  gboolean ok = gst_webrtc_data_channel_send_data_full(c->channel, data, &err);
  g_bytes_unref(data);
  if (!ok) {
    ErrorPtr owned(err);
    return fail(err && err->message ? err->message : "The message could not be sent.");
  }
  return {};
}

Result<void> PeerConnection::close_channel(int id) {
  std::lock_guard op(op_mu_);
  auto c = find_channel(id);
  if (!c || closed_) return fail("There is no such data channel.");
  // This asks for the close, and the observer hears of the end through on_channel_close. The entry
  // stays in channels_ until the connection closes, so it still counts towards kMaxChannels.
  gst_webrtc_data_channel_close(c->channel);
  return {};
}

Result<int> PeerConnection::add_transceiver(MediaKind kind, Direction direction) {
  std::lock_guard op(op_mu_);
  if (closed_) return fail("The connection is closed.");
  // list_transceivers is used and not transceivers(), which would take op_mu_ a second time and
  // block.
  if (list_transceivers().size() >= kMaxTransceivers) return fail("There are too many transceivers.");
  CapsPtr caps(gst_caps_from_string(kind == MediaKind::video ? kVideoRtpCaps : kAudioRtpCaps));
  GstWebRTCRTPTransceiver* trans = nullptr;
  g_signal_emit_by_name(webrtc_, "add-transceiver", to_gst(direction), caps.get(), &trans);
  if (!trans) return fail("The transceiver could not be made.");
  int index = transceiver_index(trans);
  gst_object_unref(trans);
  return index;
}

// Sets the wanted direction, which takes effect through the next offer and answer. A negative
// index skips the lookup and ends as "no such transceiver".
Result<void> PeerConnection::set_direction(int index, Direction direction) {
  std::lock_guard op(op_mu_);
  if (closed_) return fail("The connection is closed.");
  GstWebRTCRTPTransceiver* trans = nullptr;
  if (index >= 0) g_signal_emit_by_name(webrtc_, "get-transceiver", index, &trans);
  if (!trans) return fail("There is no such transceiver.");
  g_object_set(trans, "direction", to_gst(direction), nullptr);
  gst_object_unref(trans);
  return {};
}

std::vector<TransceiverInfo> PeerConnection::transceivers() {
  std::lock_guard op(op_mu_);
  return list_transceivers();
}

// The shared body for callers that already hold op_mu_. Gives an empty list once the connection is
// closed.
std::vector<TransceiverInfo> PeerConnection::list_transceivers() {
  std::vector<TransceiverInfo> out;
  if (!webrtc_ || closed_) return out;
  GArray* all = nullptr;
  g_signal_emit_by_name(webrtc_, "get-transceivers", &all);
  if (!all) return out;
  for (guint i = 0; i < all->len; ++i) {
    auto* t = g_array_index(all, GstWebRTCRTPTransceiver*, i);
    TransceiverInfo info;
    info.index = int(i);
    gchar* mid = nullptr;
    // A transceiver whose kind webrtcbin does not know yet is reported as video.
    GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
    GstWebRTCRTPTransceiverDirection dir, current;
    g_object_get(t, "mid", &mid, "kind", &kind, "direction", &dir, "current-direction", &current, nullptr);
    info.mid = mid ? mid : "";
    g_free(mid);
    info.kind = kind == GST_WEBRTC_KIND_AUDIO ? MediaKind::audio : MediaKind::video;
    info.direction = from_gst(dir).value_or(Direction::inactive);
    // Stays empty until a negotiation has settled it, which the page can tell from inactive.
    info.current_direction = from_gst(current);
    out.push_back(std::move(info));
  }
  g_array_unref(all);
  return out;
}

namespace {

// What every sent track goes through: the encoder with real-time settings (a call cannot
// wait for a better picture), the payloader, and the RTP caps webrtcbin negotiates. A
// nonzero `ssrc` names the stream before its first packet.
std::vector<GstElement*> encoding_chain(MediaKind kind, guint ssrc) {
  const bool video = kind == MediaKind::video;
  GstElement* enc = make(video ? "vp8enc" : "opusenc");
  GstElement* pay = make(video ? "rtpvp8pay" : "rtpopuspay");
  GstElement* rtp = make("capsfilter");
  // VP8 runs at its fastest, at a constant 800000 bits a second and without looking ahead, since
  // each frame held back would add delay. A key frame comes at least every 60 frames, which is 2
  // seconds at 30 frames a second, so a picture can recover without a request.
  if (enc && video) {
    set(enc, "deadline", "1");
    set(enc, "cpu-used", "8");
    set(enc, "end-usage", "cbr");
    set(enc, "target-bitrate", "800000");
    set(enc, "keyframe-max-dist", "60");
    set(enc, "lag-in-frames", "0");
    set(enc, "error-resilient", "default");
    set(enc, "threads", "2");
  } else if (enc) {
    set(enc, "audio-type", "voice");
    set(enc, "bitrate", "48000");
    set(enc, "frame-size", "20");
    set(enc, "inband-fec", "true");
  }
  // Packets stay within 1200 bytes, which leaves room for the SRTP, UDP and IP headers on a common
  // 1500-byte path. An ssrc of 0 leaves the choice to the payloader.
  if (pay) {
    if (video) set(pay, "picture-id-mode", "15-bit");
    set(pay, "mtu", "1200");
    if (ssrc) g_object_set(pay, "ssrc", ssrc, nullptr);
  }
  if (rtp) {
    GstCaps* caps = gst_caps_from_string(video ? kVideoRtpCaps : kAudioRtpCaps);
    // The ssrc goes into the caps as well as the payloader. webrtcbin reads it from the caps, so
    // the two must be equal.
    if (ssrc) gst_caps_set_simple(caps, "ssrc", G_TYPE_UINT, ssrc, nullptr);
    set_caps(rtp, caps);
  }
  return {enc, pay, rtp};
}

}  // namespace

// Sends a generated picture or tone through the same encoding chain as a real track. Unlike
// add_sender, it keeps no Sender entry, so replace_source and sender_stats do not know this track.
Result<int> PeerConnection::add_test_track(MediaKind kind, Direction direction, const TestSource& source) {
  if (direction == Direction::recvonly || direction == Direction::inactive)
    return fail("A track needs a direction that sends.");
  // Odd sizes are refused because 4:2:0 video halves both dimensions for its colour: 640x360
  // passes, 641x360 does not. The frequency test is written as a negated range so that NaN, which
  // fails both comparisons, is refused too.
  if (source.width < 16 || source.height < 16 || source.width > 1920 || source.height > 1080 || source.width % 2 ||
      source.height % 2 || source.fps < 1 || source.fps > 60 || !(source.frequency >= 20 && source.frequency <= 20000))
    return fail("This test source isn't valid.");
  std::lock_guard op(op_mu_);
  if (closed_) return fail("The connection is closed.");
  if (list_transceivers().size() >= kMaxTransceivers) return fail("There are too many transceivers.");
  GstElement* bin = gst_bin_new(nullptr);
  std::vector<GstElement*> chain;
  if (kind == MediaKind::video) {
    GstElement* src = make("videotestsrc");
    GstElement* raw = make("capsfilter");
    if (src) {
      set(src, "is-live", "true");
      set(src, "pattern", "ball");
    }
    if (raw) {
      GstCaps* caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, source.width, "height", G_TYPE_INT,
                                          source.height, "framerate", GST_TYPE_FRACTION, source.fps, 1, nullptr);
      g_object_set(raw, "caps", caps, nullptr);
      gst_caps_unref(caps);
    }
    chain = {src, make("videoconvert"), raw, make("queue")};
  } else {
    GstElement* src = make("audiotestsrc");
    GstElement* raw = make("capsfilter");
    if (src) {
      set(src, "is-live", "true");
      set(src, "wave", "sine");
      set(src, "volume", "0.3");
      g_object_set(src, "freq", source.frequency, nullptr);
    }
    if (raw) {
      GstCaps* caps = gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, 48000, "channels", G_TYPE_INT, 2, nullptr);
      g_object_set(raw, "caps", caps, nullptr);
      gst_caps_unref(caps);
    }
    chain = {src, make("audioconvert"), make("audioresample"), raw};
  }
  auto encoding = encoding_chain(kind, 0);
  chain.insert(chain.end(), encoding.begin(), encoding.end());
  if (!add_and_link(bin, chain)) {
    gst_object_unref(bin);
    return fail("The test source could not be made.");
  }
  const int index = attach_sending_bin(bin, chain.back(), direction, nullptr, nullptr);
  // No release of the bin here: the pipeline owned it, and attach_sending_bin has already taken it
  // out again.
  if (index < 0) return fail("The test source could not be made.");
  ++local_sources_;
  return index;
}

// Puts a finished encoder bin into the pipeline, links it to webrtcbin and returns the
// transceiver's index, or -1 with the bin removed. When name is given, it receives the
// transceiver's object name, by which amend_description later finds the sender.
int PeerConnection::attach_sending_bin(GstElement* bin, GstElement* last, Direction direction, const char* msid,
                                       std::string* name) {
  GstPad* out = gst_element_get_static_pad(last, "src");
  // The bin needs a pad of its own, because a link cannot reach an element inside it directly.
  gst_element_add_pad(bin, gst_ghost_pad_new("src", out));
  gst_object_unref(out);
  // The bin joins the pipeline before it is linked, since GStreamer links pads only between
  // elements under a common parent.
  gst_bin_add(GST_BIN(pipeline_), bin);
  // A requested sink pad comes with a transceiver, which is read back from the pad below to set
  // its direction and learn its index.
  GstPad* sink = gst_element_request_pad_simple(webrtc_, "sink_%u");
  GstPad* bin_src = gst_element_get_static_pad(bin, "src");
  bool ok = sink && gst_pad_link(bin_src, sink) == GST_PAD_LINK_OK;
  gst_object_unref(bin_src);
  int index = -1;
  if (ok) {
    if (msid) g_object_set(sink, "msid", msid, nullptr);
    GstWebRTCRTPTransceiver* trans = nullptr;
    g_object_get(sink, "transceiver", &trans, nullptr);
    if (trans) {
      g_object_set(trans, "direction", to_gst(direction), nullptr);
      index = transceiver_index(trans);
      if (name) {
        gchar* n = gst_object_get_name(GST_OBJECT(trans));
        *name = n ? n : "";
        g_free(n);
      }
      gst_object_unref(trans);
    }
  }
  if (sink) gst_object_unref(sink);
  // Started last, when the way to webrtcbin is complete. On failure the bin goes to NULL before it
  // is removed, because removal may drop its last reference and a running element must not be
  // freed.
  if (!ok || index < 0 || !gst_element_sync_state_with_parent(bin)) {
    gst_element_set_state(bin, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(pipeline_), bin);
    return -1;
  }
  return index;
}

namespace {

// An msid's stream or track id as the page names them: a short token, nothing that could
// start another attribute.
bool msid_token(const std::string& s) {
  // Both ids are written into one SDP line with a space between them, so a space or a line break
  // inside an id would change how the line is read.
  if (s.empty() || s.size() > 64) return false;
  for (char ch : s)
    if (!g_ascii_isalnum(ch) && !std::strchr("-_.{}|~+", ch)) return false;
  return true;
}

}  // namespace

// Makes a sender that has an encoder and a transceiver but no source yet. replace_source connects
// a camera or microphone later and can swap it without changing the encoder or negotiating again.
Result<int> PeerConnection::add_sender(const SenderInit& init) {
  if (init.direction != Direction::sendonly && init.direction != Direction::sendrecv)
    return fail("A track needs a direction that sends.");
  if (!msid_token(init.stream_id) || !msid_token(init.track_id)) return fail("This track's name isn't valid.");
  std::lock_guard op(op_mu_);
  if (closed_) return fail("The connection is closed.");
  if (list_transceivers().size() >= kMaxTransceivers) return fail("There are too many transceivers.");
  const bool video = init.kind == MediaKind::video;
  GstElement* bin = gst_bin_new(nullptr);
  GstElement* src = make("appsrc");
  GstElement* queue = make("queue");
  if (src) {
    // Buffers are stamped as they arrive, and a push does not wait. At most three are held, and
    // when they are full the oldest gives way, so a source thread is not stopped by a slow call.
    g_object_set(src, "format", GST_FORMAT_TIME, "is-live", TRUE, "do-timestamp", TRUE, "block", FALSE, "min-latency",
                 gint64(0), "max-buffers", guint64(3), nullptr);
    set(src, "leaky-type", "downstream");
    // The format is stated before any source is attached, so the chain does not start without
    // caps: I420 at 640x360 and 30 frames, or mono S16LE at 48000.
    GstCaps* caps = video ? gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, 640,
                                                "height", G_TYPE_INT, 360, "framerate", GST_TYPE_FRACTION, 30, 1, nullptr)
                          : gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout",
                                                G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, 48000, "channels",
                                                G_TYPE_INT, 1, nullptr);
    g_object_set(src, "caps", caps, nullptr);
    gst_caps_unref(caps);
  }
  if (queue) {
    // A slow encoder drops pictures rather than falling behind the call.
    set(queue, "leaky", "downstream");
    set(queue, "max-size-buffers", "3");
    set(queue, "max-size-time", "0");
    set(queue, "max-size-bytes", "0");
  }
  // A fixed ssrc, known to webrtcbin before the first packet, so every description
  // names the sender's stream.
  const guint ssrc = g_random_int_range(1, G_MAXINT32);
  std::vector<GstElement*> chain = {src, queue};
  if (video) {
    chain.push_back(make("videoconvert"));
  } else {
    chain.push_back(make("audioconvert"));
    chain.push_back(make("audioresample"));
  }
  auto encoding = encoding_chain(init.kind, ssrc);
  chain.insert(chain.end(), encoding.begin(), encoding.end());
  if (!add_and_link(bin, chain)) {
    // Not in a pipeline yet, so the bin is still floating and is sunk before it is released.
    gst_object_unref(gst_object_ref_sink(bin));
    return fail("The track could not be sent.");
  }
  std::string name;
  const int index = attach_sending_bin(bin, chain.back(), init.direction, init.stream_id.c_str(), &name);
  if (index < 0) return fail("The track could not be sent.");
  Sender s;
  s.kind = init.kind;
  s.stream_id = init.stream_id;
  s.track_id = init.track_id;
  s.transceiver_name = std::move(name);
  s.bin = bin;
  // The handle through which sources push. It is shared, so a source that was given it can hold it
  // independently of the Sender entry.
  s.input = std::make_shared<SourceInput>(src);
  {
    std::lock_guard st(state_mu_);
    senders_[index] = std::move(s);
  }
  ++local_sources_;
  return index;
}

// Connects another source to a sender, or none when source is null. A source of the wrong kind is
// refused before the present one is detached, so a failed call leaves the sender as it was.
Result<void> PeerConnection::replace_source(int transceiver, std::shared_ptr<LocalSource> source) {
  std::lock_guard op(op_mu_);
  if (closed_) return fail("The connection is closed.");
  std::lock_guard st(state_mu_);
  auto it = senders_.find(transceiver);
  if (it == senders_.end()) return fail("There is no such sender.");
  Sender& s = it->second;
  if (source && source->kind() != s.kind) return fail("This track is of another kind than its sender.");
  // Detaching and attaching the same source again would interrupt it for nothing. This also covers
  // null replacing null.
  if (s.source == source) return {};
  if (s.source) s.source->detach(s.input.get());
  s.source = std::move(source);
  if (s.source) s.source->attach(s.input);
  return {};
}

// Separate from the transceiver's direction: it acts on the input, so it needs no new negotiation.
// The flag is kept in the Sender as well, for sender_stats.
Result<void> PeerConnection::set_sender_active(int transceiver, bool active) {
  std::lock_guard op(op_mu_);
  if (closed_) return fail("The connection is closed.");
  std::lock_guard st(state_mu_);
  auto it = senders_.find(transceiver);
  if (it == senders_.end()) return fail("There is no such sender.");
  it->second.active = active;
  it->second.input->set_active(active);
  return {};
}

std::vector<SenderStats> PeerConnection::sender_stats() {
  std::vector<SenderStats> out;
  // Takes state_mu_ alone, so reading the counts does not queue behind an operation that holds
  // op_mu_ while it waits for webrtcbin. After close() the list is empty.
  std::lock_guard st(state_mu_);
  for (const auto& [index, s] : senders_) out.push_back(SenderStats{index, s.kind, s.input->pushed(), s.active});
  return out;
}

// Rewrites the stream and track names that webrtcbin put into a description to the ones the page
// chose, so the other side sees the page's ids.
void PeerConnection::amend_description(void* sdp_message, bool offer) {
  auto* sdp = static_cast<GstSDPMessage*>(sdp_message);
  // Which sender a section belongs to: webrtcbin names its transceiver in the section's
  // ssrc lines, and a negotiated section carries the transceiver's mid.
  std::map<std::string, const Sender*> by_name, by_mid;
  // Held to the end of the function, because both maps point into senders_.
  std::lock_guard st(state_mu_);
  for (const auto& [index, s] : senders_) {
    by_name[s.transceiver_name] = &s;
    GstWebRTCRTPTransceiver* trans = nullptr;
    g_signal_emit_by_name(webrtc_, "get-transceiver", index, &trans);
    if (!trans) continue;
    gchar* mid = nullptr;
    g_object_get(trans, "mid", &mid, nullptr);
    // A transceiver has no mid before its first negotiation. Until then the sender can be found by
    // name alone.
    if (mid) by_mid[mid] = &s;
    g_free(mid);
    gst_object_unref(trans);
  }
  const guint medias = gst_sdp_message_medias_len(sdp);
  for (guint i = 0; i < medias; ++i) {
    auto* m = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, i));
    // A room may read port 0 as a refused section, bundled or not.
    if (offer && gst_sdp_media_get_port(m) == 0) {
      for (guint a = 0; a < gst_sdp_media_attributes_len(m); ++a) {
        const GstSDPAttribute* attr = gst_sdp_media_get_attribute(m, a);
        if (attr->key && std::strcmp(attr->key, "bundle-only") == 0) gst_sdp_media_set_port_info(m, 9, 1);
      }
    }
    const Sender* sender = nullptr;
    for (guint a = 0; a < gst_sdp_media_attributes_len(m) && !sender; ++a) {
      const GstSDPAttribute* attr = gst_sdp_media_get_attribute(m, a);
      if (!attr->key || !attr->value || std::strcmp(attr->key, "ssrc") != 0) continue;
      // The transceiver's name is the last word: "1234 msid:s1 webrtctransceiver0" gives
      // webrtctransceiver0, which is then looked up in by_name.
      const char* last = std::strrchr(attr->value, ' ');
      if (!last || !std::strstr(attr->value, " msid:")) continue;
      if (auto it = by_name.find(last + 1); it != by_name.end()) sender = it->second;
    }
    if (!sender) {
      if (const char* mid = gst_sdp_media_get_attribute_val(m, "mid"))
        if (auto it = by_mid.find(mid); it != by_mid.end()) sender = it->second;
    }
    // Data channels, receive-only sections and test tracks have no Sender, and their lines stay as
    // webrtcbin wrote them.
    if (!sender) continue;
    const std::string msid = sender->stream_id + " " + sender->track_id;
    // Backwards, since removals shift the later attributes. Old msid lines are removed here, and
    // one new line is added after the loop.
    for (guint a = gst_sdp_media_attributes_len(m); a-- > 0;) {
      const GstSDPAttribute* attr = gst_sdp_media_get_attribute(m, a);
      if (attr->key && std::strcmp(attr->key, "msid") == 0) {
        gst_sdp_media_remove_attribute(m, a);
      } else if (attr->key && attr->value && std::strcmp(attr->key, "ssrc") == 0 && std::strstr(attr->value, " msid:")) {
        // The ssrc is the text before the first space, which exists because " msid:" was just
        // found. With stream s1 and track t1, "1234 msid:s1 webrtctransceiver0" becomes "1234
        // msid:s1 t1".
        const std::string ssrc(attr->value, size_t(std::strchr(attr->value, ' ') - attr->value));
        GstSDPAttribute fresh;
        gst_sdp_attribute_set(&fresh, "ssrc", (ssrc + " msid:" + msid).c_str());
        gst_sdp_media_replace_attribute(m, a, &fresh);
      }
    }
    gst_sdp_media_add_attribute(m, "msid", msid.c_str());
  }
}

Result<void> PeerConnection::set_track_audio(const std::string& track, double volume, bool muted) {
  // Written as a negated range so that NaN is refused along with values outside 0 to 1.
  if (!(volume >= 0 && volume <= 1)) return fail("This volume isn't valid.");
  // Keeps the volume element from appearing or going away meanwhile. op_mu_ is not taken, so a
  // volume change does not wait for a running negotiation.
  std::lock_guard g(graph_mu_);
  if (closing_) return fail("The connection is closed.");
  std::lock_guard st(state_mu_);
  for (auto& t : tracks_) {
    if (t->info.id != track) continue;
    if (t->info.kind != MediaKind::audio) return fail("This track has no sound.");
    t->want_volume = volume;
    t->want_muted = muted;
    // Without a volume element the sound has not been decoded yet, and add_sound will apply the
    // stored wish.
    if (t->volume) g_object_set(t->volume, "volume", volume, "mute", gboolean(muted), nullptr);
    t->audible = !muted && volume > 0;
    return {};
  }
  return fail("There is no such track.");
}

namespace {
// What the pad probe needs to change a speaker, gathered in one object because a C callback takes
// a single pointer. The probe owns it, and its destroy function deletes it. fresh is set to null
// once the pipeline has taken that element.
struct OutputSwap {
  std::mutex* graph_mu;
  bool* closing;
  GstElement* pipeline;
  GstElement** slot;  // the track's output
  GstElement* resample;
  GstElement* fresh;
};
}  // namespace

void PeerConnection::set_audio_output(const std::string& device) {
  // Held throughout: the connection cannot close while its speakers change.
  std::lock_guard op(op_mu_);
  if (closed_ || config_.counted_audio_output) return;
  {
    std::lock_guard st(state_mu_);
    // The new name is stored even when nothing is playing, so a track decoded later starts on the
    // chosen device.
    if (config_.audio_output == device) return;
    config_.audio_output = device;
  }
  std::vector<Track*> playing;
  {
    // The tracks are collected under the locks and used after them. The pointers stay valid
    // because tracks_ is cleared in close(), which has to wait for op_mu_.
    std::lock_guard g(graph_mu_);
    std::lock_guard st(state_mu_);
    for (auto& t : tracks_)
      if (t->output && t->resample) playing.push_back(t.get());
  }
  // The probe may run at once, on this thread, and takes graph_mu_ itself.
  for (Track* t : playing) {
    GstElement* fresh = speaker();
    // Without a new speaker the track keeps its present one.
    if (!fresh) continue;
    // The speaker is changed between two buffers, on the thread that feeds it.
    auto* swap = new OutputSwap{&graph_mu_, &closing_, pipeline_, &t->output, t->resample, fresh};
    GstPad* pad = gst_element_get_static_pad(t->resample, "src");
    // An idle probe runs when no buffer is passing the pad: at once if it is idle now, otherwise
    // on the streaming thread after the current buffer. Unlinking in the middle of a push could
    // lose data or fail the stream.
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_IDLE,
        [](GstPad*, GstPadProbeInfo*, gpointer data) -> GstPadProbeReturn {
          auto* s = static_cast<OutputSwap*>(data);
          std::lock_guard lock(*s->graph_mu);
          // The second test keeps the swap from being done twice. When closing stops it, fresh is
          // still set, and the destroy function releases it.
          if (*s->closing || !s->fresh) return GST_PAD_PROBE_REMOVE;
          GstElement* old = *s->slot;
          gst_element_unlink(s->resample, old);
          // The old speaker is stopped before it is removed, because the bin may hold its last
          // reference.
          gst_element_set_state(old, GST_STATE_NULL);
          gst_bin_remove(GST_BIN(s->pipeline), old);
          // Added, linked, then started, so the speaker takes on the pipeline's state with its
          // input already in place.
          gst_bin_add(GST_BIN(s->pipeline), s->fresh);
          gst_element_link(s->resample, s->fresh);
          gst_element_sync_state_with_parent(s->fresh);
          *s->slot = s->fresh;
          s->fresh = nullptr;
          return GST_PAD_PROBE_REMOVE;
        },
        swap,
        [](gpointer data) {
          auto* s = static_cast<OutputSwap*>(data);
          // Reached with fresh still set when the swap did not happen. The element is floating
          // then, as no bin has taken it.
          if (s->fresh) gst_object_unref(gst_object_ref_sink(s->fresh));
          delete s;
        });
    gst_object_unref(pad);
  }
}

// Waits for webrtcbin's report and turns it into one JSON object, with an entry for each report
// structure under its field name. It blocks like create_description and shares its rule about
// webrtcbin's own thread.
Result<nlohmann::json> PeerConnection::stats() {
  std::lock_guard op(op_mu_);
  if (closed_) return fail("The connection is closed.");
  PromisePtr promise(gst_promise_new());
  g_signal_emit_by_name(webrtc_, "get-stats", nullptr, promise.get());
  if (gst_promise_wait(promise.get()) != GST_PROMISE_RESULT_REPLIED) return fail("The statistics could not be read.");
  const GstStructure* reply = gst_promise_get_reply(promise.get());
  if (!reply) return fail("The statistics could not be read.");
  nlohmann::json out = nlohmann::json::object();
  int n = gst_structure_n_fields(reply);
  for (int i = 0; i < n; ++i) {
    const char* field = gst_structure_nth_field_name(reply, guint(i));
    const GValue* v = gst_structure_get_value(reply, field);
    // The reply can hold fields that are not reports of their own, and those are passed over.
    if (!v || G_VALUE_TYPE(v) != GST_TYPE_STRUCTURE) continue;
    const GstStructure* report = gst_value_get_structure(v);
    nlohmann::json entry = nlohmann::json::object();
    int m = gst_structure_n_fields(report);
    for (int j = 0; j < m; ++j) {
      const char* key = gst_structure_nth_field_name(report, guint(j));
      auto value = value_json(gst_structure_get_value(report, key));
      if (!value.is_null()) entry[key] = std::move(value);
    }
    out[field] = std::move(entry);
  }
  return out;
}

std::vector<TrackStats> PeerConnection::track_stats() {
  std::vector<TrackStats> out;
  // The lock keeps the list steady but not the counters, which the streaming threads go on
  // changing. Two values of one track may therefore be from slightly different moments.
  std::lock_guard s(state_mu_);
  for (const auto& t : tracks_)
    out.push_back(TrackStats{t->info.id, t->info.kind, t->frames.load(), t->dropped.load(), t->width.load(),
                             t->height.load(), t->played.load(), t->played_level.load()});
  return out;
}

std::string PeerConnection::connection_state() {
  std::lock_guard op(op_mu_);
  // A closed connection has no webrtcbin left to ask, so the answer is given here.
  if (closed_ || !webrtc_) return "closed";
  GstWebRTCPeerConnectionState s;
  g_object_get(webrtc_, "connection-state", &s, nullptr);
  return state_name(s);
}

}  // namespace vorpin::media
