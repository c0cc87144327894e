#include "shell/media/peer_connection.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <cmath>
#include <cstring>

#include "shell/media/media_engine.h"

// GStreamer's own task pool parks its threads in GLib's shared pool after a call,
// where they idle for seconds; this one gives every streaming task a thread of its
// own, joined when the task stops, so a closed pipeline leaves no thread behind.
struct VorpinTaskPool {
  GstTaskPool parent;
};
struct VorpinTaskPoolClass {
  GstTaskPoolClass parent_class;
};
G_DEFINE_TYPE(VorpinTaskPool, vorpin_task_pool, GST_TYPE_TASK_POOL)

namespace {
struct TaskJob {
  GstTaskPoolFunction func;
  gpointer data;
};
gpointer run_task_job(gpointer p) {
  std::unique_ptr<TaskJob> job(static_cast<TaskJob*>(p));
  job->func(job->data);
  return nullptr;
}
}  // namespace

static void vorpin_task_pool_prepare(GstTaskPool*, GError**) {}
static void vorpin_task_pool_cleanup(GstTaskPool*) {}
static gpointer vorpin_task_pool_push(GstTaskPool*, GstTaskPoolFunction func, gpointer data, GError** error) {
  auto* job = new TaskJob{func, data};
  GThread* thread = g_thread_try_new("gst-task", run_task_job, job, error);
  if (!thread) delete job;
  return thread;
}
static void vorpin_task_pool_join(GstTaskPool*, gpointer id) {
  if (id) g_thread_join(static_cast<GThread*>(id));
}
// A task that ends without a join lets go of its thread here.
static void vorpin_task_pool_dispose_handle(GstTaskPool*, gpointer id) {
  if (id) g_thread_unref(static_cast<GThread*>(id));
}
static void vorpin_task_pool_class_init(VorpinTaskPoolClass* klass) {
  auto* pool = GST_TASK_POOL_CLASS(klass);
  pool->prepare = vorpin_task_pool_prepare;
  pool->cleanup = vorpin_task_pool_cleanup;
  pool->push = vorpin_task_pool_push;
  pool->join = vorpin_task_pool_join;
  pool->dispose_handle = vorpin_task_pool_dispose_handle;
}
static void vorpin_task_pool_init(VorpinTaskPool*) {}

namespace vorpin::media {
namespace {

std::atomic<int> g_live_pipelines{0};

GstTaskPool* task_pool() {
  static GstTaskPool* pool = [] {
    auto* p = GST_TASK_POOL(g_object_new(vorpin_task_pool_get_type(), nullptr));
    gst_object_ref_sink(p);
    return p;
  }();
  return pool;
}

void pipeline_freed(gpointer, GObject*) { g_live_pipelines.fetch_sub(1); }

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

const char* kVideoRtpCaps = "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000";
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
  if (!reply || !gst_structure_has_field(reply, "error")) return std::nullopt;
  GError* err = nullptr;
  gst_structure_get(reply, "error", G_TYPE_ERROR, &err, nullptr);
  ErrorPtr owned(err);
  return std::string(err && err->message ? err->message : "unknown error");
}

// Every element the engine makes comes from a fixed factory name; none is built from text.
GstElement* make(const char* factory) { return gst_element_factory_make(factory, nullptr); }

void set(GstElement* e, const char* name, const char* value) { gst_util_set_object_arg(G_OBJECT(e), name, value); }

bool add_and_link(GstElement* bin, std::initializer_list<GstElement*> chain) {
  for (auto* e : chain)
    if (!e) {
      for (auto* o : chain)
        if (o) gst_object_unref(o);
      return false;
    }
  for (auto* e : chain) gst_bin_add(GST_BIN(bin), e);
  GstElement* prev = nullptr;
  for (auto* e : chain) {
    if (prev && !gst_element_link(prev, e)) return false;
    prev = e;
  }
  return true;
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

nlohmann::json value_json(const GValue* v) {
  GType t = G_VALUE_TYPE(v);
  if (t == G_TYPE_BOOLEAN) return bool(g_value_get_boolean(v));
  if (t == G_TYPE_INT) return g_value_get_int(v);
  if (t == G_TYPE_UINT) return g_value_get_uint(v);
  if (t == G_TYPE_INT64) return g_value_get_int64(v);
  if (t == G_TYPE_UINT64) return g_value_get_uint64(v);
  if (t == G_TYPE_DOUBLE) {
    double d = g_value_get_double(v);
    return std::isfinite(d) ? nlohmann::json(d) : nlohmann::json();
  }
  if (t == G_TYPE_STRING) {
    const char* s = g_value_get_string(v);
    return s ? nlohmann::json(std::string(s)) : nlohmann::json();
  }
  if (G_TYPE_IS_ENUM(t)) {
    GEnumClass* klass = G_ENUM_CLASS(g_type_class_ref(t));
    GEnumValue* ev = g_enum_get_value(klass, g_value_get_enum(v));
    nlohmann::json out = ev ? nlohmann::json(std::string(ev->value_nick)) : nlohmann::json(g_value_get_enum(v));
    g_type_class_unref(klass);
    return out;
  }
  return nullptr;
}

}  // namespace

int live_pipelines() { return g_live_pipelines.load(); }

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

std::optional<Direction> direction_from(const std::string& name) {
  for (auto d : {Direction::sendrecv, Direction::sendonly, Direction::recvonly, Direction::inactive})
    if (name == to_string(d)) return d;
  return std::nullopt;
}

namespace {

Result<SdpPtr> parse_sdp(const std::string& text) {
  const Error bad = fail("This session description isn't valid.");
  if (text.size() > kMaxSdpBytes) return fail("This session description is too large.");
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
  if (medias == 0 || medias > kMaxSdpMedia) return bad;
  for (guint i = 0; i < medias; ++i) {
    const GstSDPMedia* m = gst_sdp_message_get_media(msg.get(), i);
    const char* media = gst_sdp_media_get_media(m);
    const char* proto = gst_sdp_media_get_proto(m);
    if (!media || !proto) return bad;
    if (std::strcmp(media, "audio") && std::strcmp(media, "video") && std::strcmp(media, "application")) return bad;
  }
  return msg;
}

}  // namespace

Result<void> check_sdp(const std::string& sdp) {
  auto parsed = parse_sdp(sdp);
  if (!parsed) return Error{parsed.error()};
  return {};
}

struct PeerConnection::Channel {
  int id = 0;
  PeerConnection* pc = nullptr;
  GstWebRTCDataChannel* channel = nullptr;  // a reference of ours
  std::vector<gulong> handlers;
  std::atomic<bool> opened{false};
  ChannelInfo info;

  static void on_open(GstWebRTCDataChannel*, gpointer data) {
    auto* c = static_cast<Channel*>(data);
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
    const void* p = bytes ? g_bytes_get_data(bytes, &n) : nullptr;
    if (n > kMaxMessageBytes) {
      c->pc->observer_->on_channel_error(c->id, "A message larger than the limit was dropped.");
      return;
    }
    c->pc->observer_->on_channel_binary(c->id, std::span<const uint8_t>(static_cast<const uint8_t*>(p), n));
  }
};

struct PeerConnection::Track {
  PeerConnection* pc = nullptr;
  TrackInfo info;
  std::atomic<uint64_t> frames{0};
  std::atomic<uint64_t> dropped{0};
  std::atomic<int> width{0}, height{0};

  static GstFlowReturn on_video_sample(GstAppSink* sink, gpointer data) {
    auto* t = static_cast<Track*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_EOS;
    if (!t->pc->closed_) t->deliver_video(sample);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }

  void deliver_video(GstSample* sample) {
    GstVideoInfo vinfo;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer || !gst_video_info_from_caps(&vinfo, caps)) return;
    int w = GST_VIDEO_INFO_WIDTH(&vinfo), h = GST_VIDEO_INFO_HEIGHT(&vinfo);
    if (w <= 0 || h <= 0 || w > pc->config_.max_frame_width || h > pc->config_.max_frame_height) {
      dropped.fetch_add(1);
      return;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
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

  void deliver_audio(GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    int rate = 0, channels = 0;
    if (!buffer || !s || !gst_structure_get_int(s, "rate", &rate) || !gst_structure_get_int(s, "channels", &channels) ||
        channels <= 0)
      return;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
    std::span<const int16_t> samples(reinterpret_cast<const int16_t*>(map.data), map.size / sizeof(int16_t));
    double sum = 0;
    for (int16_t v : samples) sum += double(v) * double(v);
    float rms = samples.empty() ? 0.f : float(std::sqrt(sum / double(samples.size())) / 32768.0);
    frames.fetch_add(1);
    AudioChunk chunk{info.id, rate, channels, samples, rms};
    pc->observer_->on_audio(chunk);
    gst_buffer_unmap(buffer, &map);
  }
};

PeerConnection::PeerConnection(const PeerConfig& config, std::shared_ptr<PeerObserver> observer)
    : config_(config), observer_(std::move(observer)) {}

Result<std::unique_ptr<PeerConnection>> PeerConnection::create(const PeerConfig& config,
                                                               std::shared_ptr<PeerObserver> observer) {
  if (auto ready = engine_available(); !ready.ok) return fail(ready.message);
  if (config.max_frame_width < 16 || config.max_frame_height < 16 || config.max_frame_width > 7680 ||
      config.max_frame_height > 4320)
    return fail("The largest frame size isn't valid.");
  if (!observer) observer = std::make_shared<PeerObserver>();
  std::unique_ptr<PeerConnection> pc(new PeerConnection(config, std::move(observer)));
  if (auto started = pc->start(); !started) return Error{started.error()};
  return pc;
}

Result<void> PeerConnection::start() {
  auto ice = ice_setup(config_.ice_servers);
  if (!ice) return Error{ice.error()};
  pipeline_ = gst_pipeline_new(nullptr);
  webrtc_ = make("webrtcbin");
  if (!pipeline_ || !webrtc_) {
    if (webrtc_) gst_object_unref(webrtc_);
    if (pipeline_) gst_object_unref(pipeline_);
    pipeline_ = webrtc_ = nullptr;
    closed_ = true;
    return fail("The call engine could not start.");
  }
  gst_object_ref_sink(pipeline_);
  g_live_pipelines.fetch_add(1);
  g_object_weak_ref(G_OBJECT(pipeline_), pipeline_freed, nullptr);
  gst_bin_add(GST_BIN(pipeline_), webrtc_);
  set(webrtc_, "bundle-policy", "max-bundle");
  if (config_.relay_only) set(webrtc_, "ice-transport-policy", "relay");
  if (ice->stun) g_object_set(webrtc_, "stun-server", ice->stun->c_str(), nullptr);
  for (const auto& turn : ice->turn) {
    gboolean added = FALSE;
    g_signal_emit_by_name(webrtc_, "add-turn-server", turn.c_str(), &added);
    if (!added) {
      close();
      return fail("This ICE server address isn't valid.");
    }
  }
  g_signal_connect(webrtc_, "on-ice-candidate", G_CALLBACK(on_ice_candidate), this);
  g_signal_connect(webrtc_, "on-negotiation-needed", G_CALLBACK(on_negotiation_needed), this);
  g_signal_connect(webrtc_, "notify::connection-state", G_CALLBACK(on_state_notify), this);
  g_signal_connect(webrtc_, "notify::ice-connection-state", G_CALLBACK(on_state_notify), this);
  g_signal_connect(webrtc_, "notify::ice-gathering-state", G_CALLBACK(on_state_notify), this);
  g_signal_connect(webrtc_, "on-data-channel", G_CALLBACK(on_remote_channel), this);
  g_signal_connect(webrtc_, "pad-added", G_CALLBACK(on_pad_added), this);

  // Nobody pops this bus: errors are passed on as they are posted and every message is dropped.
  GstBus* bus = gst_element_get_bus(pipeline_);
  gst_bus_set_sync_handler(
      bus,
      [](GstBus*, GstMessage* msg, gpointer data) -> GstBusSyncReply {
        auto* self = static_cast<PeerConnection*>(data);
        if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_STREAM_STATUS) {
          // Posted on the creating thread before a streaming task starts: its pool can still be chosen.
          GstStreamStatusType type;
          GstElement* owner = nullptr;
          gst_message_parse_stream_status(msg, &type, &owner);
          const GValue* v = gst_message_get_stream_status_object(msg);
          if (type == GST_STREAM_STATUS_TYPE_CREATE && v && G_VALUE_HOLDS(v, GST_TYPE_TASK))
            gst_task_set_pool(GST_TASK(g_value_get_object(v)), task_pool());
        }
        if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR && !self->closed_) {
          GError* err = nullptr;
          gst_message_parse_error(msg, &err, nullptr);
          ErrorPtr owned(err);
          self->observer_->on_error(err && err->message ? err->message : "media error");
        }
        // A handler that drops a message owns it (each one holds its sender).
        gst_message_unref(msg);
        return GST_BUS_DROP;
      },
      this, nullptr);
  gst_object_unref(bus);

  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    close();
    return fail("The call engine could not start.");
  }
  return {};
}

PeerConnection::~PeerConnection() { close(); }

void PeerConnection::close() {
  std::lock_guard op(op_mu_);
  if (!pipeline_) {
    closed_ = true;
    return;
  }
  {
    std::lock_guard g(graph_mu_);
    closing_ = true;
  }
  closed_ = true;
  // Joins every streaming thread and webrtcbin's own; no callback runs after this.
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  std::map<int, std::shared_ptr<Channel>> channels;
  {
    std::lock_guard s(state_mu_);
    channels.swap(channels_);
  }
  for (auto& [id, c] : channels) {
    for (gulong h : c->handlers) g_signal_handler_disconnect(c->channel, h);
    c->handlers.clear();
    gst_object_unref(c->channel);
    c->channel = nullptr;
  }
  g_signal_handlers_disconnect_by_data(webrtc_, this);
  GstBus* bus = gst_element_get_bus(pipeline_);
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  gst_object_unref(pipeline_);
  pipeline_ = webrtc_ = nullptr;
  {
    std::lock_guard s(state_mu_);
    tracks_.clear();
  }
  // Elements run some work on GLib's shared pool, whose threads idle on for seconds
  // after it; with the last call gone, they end now.
  if (g_live_pipelines.load() == 0) g_thread_pool_stop_unused_threads();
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
    if (channels_.size() >= kMaxChannels) {
      gst_object_unref(c->channel);
      return nullptr;
    }
    c->id = c->info.id = next_channel_++;
    channels_[c->id] = c;
  }
  c->handlers.push_back(g_signal_connect(channel, "on-open", G_CALLBACK(Channel::on_open), c.get()));
  c->handlers.push_back(g_signal_connect(channel, "on-close", G_CALLBACK(Channel::on_close), c.get()));
  c->handlers.push_back(g_signal_connect(channel, "on-error", G_CALLBACK(Channel::on_error), c.get()));
  c->handlers.push_back(g_signal_connect(channel, "on-message-string", G_CALLBACK(Channel::on_text), c.get()));
  c->handlers.push_back(g_signal_connect(channel, "on-message-data", G_CALLBACK(Channel::on_data), c.get()));
  return c.get();
}

std::shared_ptr<PeerConnection::Channel> PeerConnection::find_channel(int id) {
  std::lock_guard s(state_mu_);
  auto it = channels_.find(id);
  return it == channels_.end() ? nullptr : it->second;
}

void PeerConnection::on_pad_added(GstElement*, void* pad_ptr, void* data) {
  auto* self = static_cast<PeerConnection*>(data);
  auto* pad = static_cast<GstPad*>(pad_ptr);
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  std::lock_guard g(self->graph_mu_);
  if (self->closing_) return;
  CapsPtr caps(gst_pad_get_current_caps(pad));
  if (!caps) caps.reset(gst_pad_query_caps(pad, nullptr));
  const GstStructure* s = caps && !gst_caps_is_empty(caps.get()) ? gst_caps_get_structure(caps.get(), 0) : nullptr;
  const char* media = s ? gst_structure_get_string(s, "media") : nullptr;
  auto track = std::make_unique<Track>();
  track->pc = self;
  track->info.kind = media && std::strcmp(media, "audio") == 0 ? MediaKind::audio : MediaKind::video;
  GstWebRTCRTPTransceiver* trans = nullptr;
  g_object_get(pad, "transceiver", &trans, nullptr);
  if (trans) {
    gchar* mid = nullptr;
    g_object_get(trans, "mid", &mid, nullptr);
    track->info.mid = mid ? mid : "";
    g_free(mid);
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
  Track* raw = track.get();
  {
    std::lock_guard st(self->state_mu_);
    track->info.id = "remote-" + std::to_string(self->next_track_++);
    self->tracks_.push_back(std::move(track));
  }
  g_signal_connect(decode, "pad-added", G_CALLBACK(on_decoded_pad), raw);
  gst_bin_add_many(GST_BIN(self->pipeline_), queue, decode, nullptr);
  gst_element_sync_state_with_parent(queue);
  gst_element_sync_state_with_parent(decode);
  gst_element_link(queue, decode);
  GstPad* sink = gst_element_get_static_pad(queue, "sink");
  gst_pad_link(pad, sink);
  gst_object_unref(sink);
  self->observer_->on_track(raw->info);
}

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
    const char* format = self->config_.frame_format == FrameFormat::rgba ? "RGBA" : "I420";
    GstCaps* want = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, format, nullptr);
    if (filter) g_object_set(filter, "caps", want, nullptr);
    gst_caps_unref(want);
    sink = make("appsink");
    chain = {make("queue"), make("videoconvert"), filter, sink};
  } else if (g_str_has_prefix(name, "audio/x-raw")) {
    GstElement* filter = make("capsfilter");
    GstCaps* want = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                                        "interleaved", "rate", G_TYPE_INT, 48000, nullptr);
    if (filter) g_object_set(filter, "caps", want, nullptr);
    gst_caps_unref(want);
    sink = make("appsink");
    chain = {make("queue"), make("audioconvert"), make("audioresample"), filter, sink};
  } else {
    chain = {make("fakesink")};
  }
  for (auto* e : chain)
    if (!e) {
      for (auto* o : chain)
        if (o) gst_object_unref(o);
      return;
    }
  if (sink) {
    g_object_set(sink, "sync", FALSE, "max-buffers", 2u, "drop", TRUE, "enable-last-sample", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = g_str_has_prefix(name, "video/") ? Track::on_video_sample : Track::on_audio_sample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, track, nullptr);
  }
  for (auto* e : chain) gst_bin_add(GST_BIN(self->pipeline_), e);
  for (size_t i = 1; i < chain.size(); ++i) gst_element_link(chain[i - 1], chain[i]);
  for (auto* e : chain) gst_element_sync_state_with_parent(e);
  GstPad* in = gst_element_get_static_pad(chain.front(), "sink");
  gst_pad_link(pad, in);
  gst_object_unref(in);
}

// ---- operations

int PeerConnection::transceiver_index(void* transceiver) {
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

Result<SessionDescription> PeerConnection::create_description(bool offer) {
  std::lock_guard op(op_mu_);
  if (closed_) return fail("The connection is closed.");
  PromisePtr promise(gst_promise_new());
  g_signal_emit_by_name(webrtc_, offer ? "create-offer" : "create-answer", nullptr, promise.get());
  if (gst_promise_wait(promise.get()) != GST_PROMISE_RESULT_REPLIED)
    return fail(offer ? "The offer could not be made." : "The answer could not be made.");
  const GstStructure* reply = gst_promise_get_reply(promise.get());
  if (auto err = reply_error(reply)) return fail(*err);
  GstWebRTCSessionDescription* desc = nullptr;
  if (!reply || !gst_structure_get(reply, offer ? "offer" : "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc,
                                   nullptr) ||
      !desc)
    return fail(offer ? "The offer could not be made." : "The answer could not be made.");
  gchar* text = gst_sdp_message_as_text(desc->sdp);
  SessionDescription out{offer ? SdpType::offer : SdpType::answer, text ? text : ""};
  g_free(text);
  gst_webrtc_session_description_free(desc);
  return out;
}

Result<SessionDescription> PeerConnection::create_offer() { return create_description(true); }
Result<SessionDescription> PeerConnection::create_answer() { return create_description(false); }

Result<void> PeerConnection::set_description(const SessionDescription& description, bool local) {
  auto parsed = parse_sdp(description.sdp);
  if (!parsed) return Error{parsed.error()};
  std::lock_guard op(op_mu_);
  if (closed_) return fail("The connection is closed.");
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
  g_object_get(webrtc_, "remote-description", &remote, nullptr);
  if (!remote) return fail("There is no remote description yet.");
  guint medias = gst_sdp_message_medias_len(remote->sdp);
  gst_webrtc_session_description_free(remote);
  if (mline >= medias) return fail("This ICE candidate isn't valid.");
  // The end of candidates has no signal in webrtcbin; there is nothing to pass on.
  if (line->empty()) return {};
  g_signal_emit_by_name(webrtc_, "add-ice-candidate", mline, line->c_str());
  return {};
}

Result<int> PeerConnection::create_data_channel(const std::string& label, const ChannelOptions& options) {
  if (label.size() > kMaxLabelBytes || options.protocol.size() > kMaxLabelBytes || !g_utf8_validate(label.data(), gssize(label.size()), nullptr) ||
      !g_utf8_validate(options.protocol.data(), gssize(options.protocol.size()), nullptr) ||
      label.find('\0') != std::string::npos || options.protocol.find('\0') != std::string::npos)
    return fail("This data channel's label isn't valid.");
  if ((options.max_retransmits >= 0 && options.max_packet_lifetime >= 0) || options.max_retransmits > 65535 ||
      options.max_packet_lifetime > 65535 || options.negotiated_id > 65534)
    return fail("These data channel options aren't valid.");
  std::lock_guard op(op_mu_);
  if (closed_) return fail("The connection is closed.");
  {
    std::lock_guard s(state_mu_);
    if (channels_.size() >= kMaxChannels) return fail("There are too many data channels.");
  }
  GstStructure* opts = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, gboolean(options.ordered), "protocol",
                                         G_TYPE_STRING, options.protocol.c_str(), nullptr);
  if (options.max_retransmits >= 0) gst_structure_set(opts, "max-retransmits", G_TYPE_INT, options.max_retransmits, nullptr);
  if (options.max_packet_lifetime >= 0)
    gst_structure_set(opts, "max-packet-lifetime", G_TYPE_INT, options.max_packet_lifetime, nullptr);
  if (options.negotiated_id >= 0)
    gst_structure_set(opts, "negotiated", G_TYPE_BOOLEAN, TRUE, "id", G_TYPE_INT, options.negotiated_id, nullptr);
  GstWebRTCDataChannel* channel = nullptr;
  g_signal_emit_by_name(webrtc_, "create-data-channel", label.c_str(), opts, &channel);
  gst_structure_free(opts);
  if (!channel) return fail("The data channel could not be made.");
  Channel* c = register_channel(channel, false);
  gst_object_unref(channel);
  if (!c) return fail("There are too many data channels.");
  return c->id;
}

Result<void> PeerConnection::send_text(int id, const std::string& text) {
  if (text.size() > kMaxMessageBytes) return fail("This message is too large.");
  if (text.find('\0') != std::string::npos || !g_utf8_validate(text.data(), gssize(text.size()), nullptr))
    return fail("This message isn't valid text.");
  std::lock_guard op(op_mu_);
  auto c = find_channel(id);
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
  gst_webrtc_data_channel_close(c->channel);
  return {};
}

Result<int> PeerConnection::add_transceiver(MediaKind kind, Direction direction) {
  std::lock_guard op(op_mu_);
  if (closed_) return fail("The connection is closed.");
  if (list_transceivers().size() >= kMaxTransceivers) return fail("There are too many transceivers.");
  CapsPtr caps(gst_caps_from_string(kind == MediaKind::video ? kVideoRtpCaps : kAudioRtpCaps));
  GstWebRTCRTPTransceiver* trans = nullptr;
  g_signal_emit_by_name(webrtc_, "add-transceiver", to_gst(direction), caps.get(), &trans);
  if (!trans) return fail("The transceiver could not be made.");
  int index = transceiver_index(trans);
  gst_object_unref(trans);
  return index;
}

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
    GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
    GstWebRTCRTPTransceiverDirection dir, current;
    g_object_get(t, "mid", &mid, "kind", &kind, "direction", &dir, "current-direction", &current, nullptr);
    info.mid = mid ? mid : "";
    g_free(mid);
    info.kind = kind == GST_WEBRTC_KIND_AUDIO ? MediaKind::audio : MediaKind::video;
    info.direction = from_gst(dir).value_or(Direction::inactive);
    info.current_direction = from_gst(current);
    out.push_back(std::move(info));
  }
  g_array_unref(all);
  return out;
}

Result<int> PeerConnection::add_test_track(MediaKind kind, Direction direction, const TestSource& source) {
  if (direction == Direction::recvonly || direction == Direction::inactive)
    return fail("A track needs a direction that sends.");
  if (source.width < 16 || source.height < 16 || source.width > 1920 || source.height > 1080 || source.width % 2 ||
      source.height % 2 || source.fps < 1 || source.fps > 60 || !(source.frequency >= 20 && source.frequency <= 20000))
    return fail("This test source isn't valid.");
  std::lock_guard op(op_mu_);
  if (closed_) return fail("The connection is closed.");
  if (list_transceivers().size() >= kMaxTransceivers) return fail("There are too many transceivers.");
  GstElement* bin = gst_bin_new(nullptr);
  GstElement* last = nullptr;
  bool linked = false;
  if (kind == MediaKind::video) {
    GstElement* src = make("videotestsrc");
    GstElement* raw = make("capsfilter");
    GstElement* enc = make("vp8enc");
    GstElement* pay = make("rtpvp8pay");
    GstElement* rtp = make("capsfilter");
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
    if (enc) {
      // Real-time settings: a call cannot wait for a better picture.
      set(enc, "deadline", "1");
      set(enc, "cpu-used", "8");
      set(enc, "keyframe-max-dist", std::to_string(source.fps * 2).c_str());
      set(enc, "target-bitrate", "400000");
    }
    if (pay) set(pay, "picture-id-mode", "15-bit");
    if (rtp) {
      CapsPtr caps(gst_caps_from_string(kVideoRtpCaps));
      g_object_set(rtp, "caps", caps.get(), nullptr);
    }
    linked = add_and_link(bin, {src, make("videoconvert"), raw, make("queue"), enc, pay, rtp});
    last = rtp;
  } else {
    GstElement* src = make("audiotestsrc");
    GstElement* raw = make("capsfilter");
    GstElement* rtp = make("capsfilter");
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
    if (rtp) {
      CapsPtr caps(gst_caps_from_string(kAudioRtpCaps));
      g_object_set(rtp, "caps", caps.get(), nullptr);
    }
    linked = add_and_link(bin, {src, make("audioconvert"), make("audioresample"), raw, make("opusenc"),
                                make("rtpopuspay"), rtp});
    last = rtp;
  }
  if (!linked) {
    gst_object_unref(bin);
    return fail("The test source could not be made.");
  }
  GstPad* out = gst_element_get_static_pad(last, "src");
  gst_element_add_pad(bin, gst_ghost_pad_new("src", out));
  gst_object_unref(out);
  gst_bin_add(GST_BIN(pipeline_), bin);
  GstPad* sink = gst_element_request_pad_simple(webrtc_, "sink_%u");
  GstPad* bin_src = gst_element_get_static_pad(bin, "src");
  bool ok = sink && gst_pad_link(bin_src, sink) == GST_PAD_LINK_OK;
  gst_object_unref(bin_src);
  int index = -1;
  if (ok) {
    GstWebRTCRTPTransceiver* trans = nullptr;
    g_object_get(sink, "transceiver", &trans, nullptr);
    if (trans) {
      g_object_set(trans, "direction", to_gst(direction), nullptr);
      index = transceiver_index(trans);
      gst_object_unref(trans);
    }
  }
  if (sink) gst_object_unref(sink);
  if (!ok || index < 0 || !gst_element_sync_state_with_parent(bin)) {
    gst_element_set_state(bin, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(pipeline_), bin);
    return fail("The test source could not be made.");
  }
  ++local_sources_;
  return index;
}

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
  std::lock_guard s(state_mu_);
  for (const auto& t : tracks_)
    out.push_back(TrackStats{t->info.id, t->info.kind, t->frames.load(), t->dropped.load(), t->width.load(),
                             t->height.load()});
  return out;
}

std::string PeerConnection::connection_state() {
  std::lock_guard op(op_mu_);
  if (closed_ || !webrtc_) return "closed";
  GstWebRTCPeerConnectionState s;
  g_object_get(webrtc_, "connection-state", &s, nullptr);
  return state_name(s);
}

}  // namespace vorpin::media
