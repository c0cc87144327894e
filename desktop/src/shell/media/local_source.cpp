/*
 * Lists capture and playback devices and runs one GStreamer pipeline per opened source, whose raw
 * buffers fan out to the attached senders. LocalSource::open() checks the spec, and start() picks
 * a source element, links it to an appsink, sets it playing and waits for the first buffer. From
 * then on the streaming thread pulls samples, swaps in a blank while the source is disabled,
 * pushes them to the SourceInputs, and then hands the observer a preview picture or a sound level.
 * Screens differ in that a second thread grabs pictures and feeds them in through an appsrc.
 * close() stops the threads before it frees what they use.
 */
#include "shell/media/local_source.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "shell/media/media_engine.h"
#include "shell/media/pipeline.h"

namespace vorpin::media {
namespace {

// Bounds the wait for the first buffer in start(); when it runs out, open() closes the source and
// fails with kDeviceNotReadable.
constexpr auto kStartWait = std::chrono::seconds(8);
// The page's own picture of a source (the self view, the device preview) needs no more.
constexpr int kAudioRate = 48000;

// A screen would come out as a video source here, but start() handles screens before it looks for
// a device, so the callers pass a microphone or a camera.
const char* device_class(SourceKind kind) { return kind == SourceKind::microphone ? "Audio/Source" : "Video/Source"; }

// A device's id: a digest of what names it to the system, so the page never handles a path.
std::string device_id(GstDevice* device) {
  GString* key = g_string_new(nullptr);
  gchar* klass = gst_device_get_device_class(device);
  gchar* name = gst_device_get_display_name(device);
  g_string_append_printf(key, "%s|%s", klass ? klass : "", name ? name : "");
  g_free(klass);
  g_free(name);
  if (GstStructure* props = gst_device_get_properties(device)) {
    for (const char* field : {"device.path", "api.v4l2.path", "device.name", "node.name", "object.path", "udev-id",
                              "sysfs.path", "device.bus_path"}) {
      // Fields that are absent or not strings are skipped, so the key holds just what this
      // device's provider sets. The order of the list is part of the key: reordering or extending
      // it can change the ids the page already has.
      if (const char* v = gst_structure_get_string(props, field)) g_string_append_printf(key, "|%s=%s", field, v);
    }
    gst_structure_free(props);
  }
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, key->str, gssize(key->len));
  // Keeps 32 of the 64 hex digits, which is 128 bits of the digest.
  std::string id(digest ? digest : "", 0, 32);
  g_free(digest);
  g_string_free(key, TRUE);
  return id;
}

// Owns one listing of the devices in the given classes. If the engine isn't available both members
// stay null, and the lookups then find nothing instead of failing.
struct Monitor {
  GstDeviceMonitor* monitor = nullptr;
  GList* devices = nullptr;
  explicit Monitor(std::initializer_list<const char*> classes) {
    if (!engine_available().ok) return;
    monitor = gst_device_monitor_new();
    for (const char* c : classes) gst_device_monitor_add_filter(monitor, c, nullptr);
    // Listing needs no running monitor: each provider probes once.
    devices = gst_device_monitor_get_devices(monitor);
  }
  ~Monitor() {
    // The list holds a reference on each device, so these go together with the list nodes; a null
    // list is fine here.
    g_list_free_full(devices, gst_object_unref);
    if (monitor) gst_object_unref(monitor);
  }
  // A new element of the device with that id and class, or nullptr.
  GstElement* element(const std::string& id, const char* klass) const {
    for (GList* l = devices; l; l = l->next) {
      auto* d = GST_DEVICE(l->data);
      // Ids aren't stored anywhere: the digest is worked out again for each candidate, after the
      // cheaper class test. The new element has a floating reference, which the bin it is added to
      // takes over.
      if (gst_device_has_classes(d, klass) && device_id(d) == id) return gst_device_create_element(d, nullptr);
    }
    return nullptr;
  }
  std::string label(const std::string& id) const {
    for (GList* l = devices; l; l = l->next) {
      auto* d = GST_DEVICE(l->data);
      if (device_id(d) != id) continue;
      gchar* name = gst_device_get_display_name(d);
      std::string out = name ? name : "";
      g_free(name);
      return out;
    }
    return "";
  }
};

// Square pixels are fixed on purpose: otherwise videoscale could keep the shape by changing the
// pixel aspect ratio instead of adding borders. The caller owns the returned caps.
GstCaps* raw_video_caps(int w, int h, int fps) {
  return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, w, "height",
                             G_TYPE_INT, h, "framerate", GST_TYPE_FRACTION, fps, 1, "pixel-aspect-ratio",
                             GST_TYPE_FRACTION, 1, 1, nullptr);
}

GstCaps* raw_audio_caps(int channels) {
  return gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING, "interleaved",
                             "rate", G_TYPE_INT, kAudioRate, "channels", G_TYPE_INT, channels, nullptr);
}

// No row stride is given, so GStreamer assumes its default, width * 4 for these formats, which is
// how RawPicture packs its rows.
GstCaps* picture_caps(const RawPicture& p, int fps) {
  return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, p.bgra ? "BGRA" : "RGBA", "width", G_TYPE_INT,
                             p.width, "height", G_TYPE_INT, p.height, "framerate", GST_TYPE_FRACTION, fps, 1, nullptr);
}

// Takes over the caller's reference to the caps and drops it even when there is no appsrc; the
// appsrc keeps its own.
void set_caps_of(GstElement* appsrc, GstCaps* caps) {
  if (appsrc && caps) gst_app_src_set_caps(GST_APP_SRC(appsrc), caps);
  if (caps) gst_caps_unref(caps);
}

// The page's form of a picture: RGBA of that size, at the same rate.
GstVideoInfo rgba_info(const GstVideoInfo& in, int width, int height) {
  GstVideoInfo out;
  gst_video_info_set_format(&out, GST_VIDEO_FORMAT_RGBA, guint(width), guint(height));
  // The converter does not change frame rates and wants both sides equal, while setting the format
  // leaves a default rate, so the input's rate is carried over.
  GST_VIDEO_INFO_FPS_N(&out) = GST_VIDEO_INFO_FPS_N(&in);
  GST_VIDEO_INFO_FPS_D(&out) = GST_VIDEO_INFO_FPS_D(&in);
  return out;
}

}  // namespace

std::vector<DeviceInfo> list_devices(bool test_sources) {
  std::vector<DeviceInfo> out;
  // Returns before a Monitor exists, so test mode probes no hardware and the three ids are the
  // same on each machine.
  if (test_sources) {
    out.push_back({"audioinput", "test-microphone", "Test tone"});
    out.push_back({"videoinput", "test-camera", "Test picture"});
    out.push_back({"audiooutput", "test-speaker", "Test speaker"});
    return out;
  }
  Monitor m({"Audio/Source", "Video/Source", "Audio/Sink"});
  for (GList* l = m.devices; l; l = l->next) {
    auto* d = GST_DEVICE(l->data);
    // The order of the tests decides for a device that reports several classes: a sound device
    // that both records and plays is listed once, as an input.
    const char* kind = gst_device_has_classes(d, "Audio/Source")  ? "audioinput"
                       : gst_device_has_classes(d, "Video/Source") ? "videoinput"
                       : gst_device_has_classes(d, "Audio/Sink")   ? "audiooutput"
                                                                   : nullptr;
    if (!kind) continue;
    gchar* name = gst_device_get_display_name(d);
    std::string label = name ? name : "";
    g_free(name);
    // A name that isn't valid UTF-8 is dropped whole; the device is still listed, with its id and
    // an empty label.
    if (!g_utf8_validate(label.data(), gssize(label.size()), nullptr)) label.clear();
    out.push_back({kind, device_id(d), label.substr(0, 200)});
  }
  return out;
}

// Probes the speakers afresh on each call. The element outlives the local Monitor, but its
// reference is floating, so the caller has to sink it or add it to a bin.
GstElement* make_output(const std::string& device_id) {
  Monitor m({"Audio/Sink"});
  return m.element(device_id, "Audio/Sink");
}

// ---- SourceInput

SourceInput::SourceInput(GstElement* appsrc) : appsrc_(GST_ELEMENT(gst_object_ref(appsrc))) {}

SourceInput::~SourceInput() { close(); }

// Runs under the same lock as set_active() and close(), so neither can return while a buffer is
// halfway into the appsrc.
void SourceInput::push(GstSample* sample) {
  std::lock_guard g(mu_);
  if (!appsrc_ || !active_) return;
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (!caps || !buffer) return;
  // True for the first sample, when caps_ is null, and after a change of format. The caps must be
  // set before the buffer is pushed, because the appsrc applies them to the buffers that follow.
  if (!caps_ || !gst_caps_is_equal(caps, caps_)) {
    gst_caps_replace(&caps_, caps);
    gst_app_src_set_caps(GST_APP_SRC(appsrc_), caps);
  }
  // The memory is shared, not copied; the sender's clock stamps it.
  GstBuffer* copy = gst_buffer_copy(buffer);
  // These times count from the source pipeline's start and mean nothing in the sender's pipeline,
  // so all three are cleared.
  GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(copy) = GST_CLOCK_TIME_NONE;
  // The appsrc takes over the copy whatever it answers, so there is no unref here; refused buffers
  // are left out of the count.
  if (gst_app_src_push_buffer(GST_APP_SRC(appsrc_), copy) == GST_FLOW_OK) pushed_.fetch_add(1);
}

void SourceInput::set_active(bool active) {
  std::lock_guard g(mu_);
  active_ = active;
}

// A null appsrc_ is the mark of a closed input: later pushes return at once and a second close
// finds nothing to release.
void SourceInput::close() {
  std::lock_guard g(mu_);
  if (appsrc_) gst_object_unref(appsrc_);
  appsrc_ = nullptr;
  gst_caps_replace(&caps_, nullptr);
}

// ---- LocalSource

LocalSource::LocalSource(const SourceSpec&, std::shared_ptr<SourceObserver> observer)
    : observer_(observer ? std::move(observer) : std::make_shared<SourceObserver>()) {}

LocalSource::~LocalSource() { close(); }

// The size limits apply to microphones too, whose specs pass with the default 640x360 at 30. Sizes
// must be even because I420 stores its chroma at half width and half height, so 641x360 is
// refused.
Result<std::shared_ptr<LocalSource>> LocalSource::open(const SourceSpec& spec, std::shared_ptr<SourceObserver> observer) {
  if (auto ready = engine_available(); !ready.ok) return fail(ready.message);
  if (spec.width < 16 || spec.height < 16 || spec.width > 1920 || spec.height > 1080 || spec.width % 2 ||
      spec.height % 2 || spec.fps < 1 || spec.fps > 30)
    return fail("These source settings aren't valid.");
  std::shared_ptr<LocalSource> source(new LocalSource(spec, std::move(observer)));
  if (auto started = source->start(spec); !started) {
    // start() can fail with the pipeline already running, so close() stops it and frees whatever
    // was set up by then.
    source->close();
    return Error{started.error()};
  }
  return source;
}

// Works in three stages: choose the source element, build and link the chain for its kind, then
// play and wait. Failures return a fixed text and leave the clean-up of the members to open().
Result<void> LocalSource::start(const SourceSpec& spec) {
  const bool video = spec.kind != SourceKind::microphone;
  settings_.kind = video ? MediaKind::video : MediaKind::audio;
  settings_.device = spec.test ? "" : spec.device;
  GstElement* src = nullptr;
  std::optional<RawPicture> first;
  int out_w = spec.width, out_h = spec.height;
  preview_width_ = spec.preview_width;
  preview_height_ = spec.preview_height;
  // Least time between two preview pictures, in microseconds: 15 a second gives 66,666, 0 is
  // raised to 1 and gives 1,000,000, and 60 is lowered to 30 and gives 33,333.
  preview_gap_us_ = 1'000'000 / std::clamp(spec.preview_fps, 1, 30);
  // The test flag has no effect on a screen, which goes on to the grab below.
  if (spec.test && spec.kind != SourceKind::screen) {
    if (video) {
      src = make("videotestsrc");
      if (src) {
        set(src, "is-live", "true");
        // Bars that move, so every picture differs from the one before.
        set(src, "pattern", "smpte");
        set(src, "horizontal-speed", "4");
      }
      settings_.label = "Test picture";
    } else {
      // At 48000 samples a second, 960 samples a buffer make 20 ms of sound.
      src = make("audiotestsrc");
      if (src) {
        set(src, "is-live", "true");
        set(src, "wave", "sine");
        set(src, "volume", "0.3");
        set(src, "samplesperbuffer", "960");
        // This property is a double and g_object_set() takes untyped arguments, so the value has
        // to be written as 440.0; a plain 440 would be read wrongly.
        g_object_set(src, "freq", 440.0, nullptr);
      }
      settings_.label = "Test tone";
    }
  } else if (spec.kind == SourceKind::screen) {
    // The shell's own capture of the screen or window, one picture at a time.
    first = spec.grab ? spec.grab() : std::nullopt;
    // The buffer will point straight at these pixels, so a short vector would be read past its
    // end. The product is taken in size_t to keep it from overflowing int; 1920x1080 needs
    // 8,294,400 bytes.
    if (!first || first->width <= 0 || first->height <= 0 ||
        first->pixels.size() < size_t(first->width) * size_t(first->height) * 4)
      return fail(kNotCaptured);
    src = make("appsrc");
    if (src) {
      picture_w_ = first->width;
      picture_h_ = first->height;
      picture_bgra_ = first->bgra;
      // The queue holds two pictures and drops the oldest when full, so a slow pipeline neither
      // blocks the grabbing thread nor builds up delay. Pictures arrive without times, hence
      // do-timestamp.
      g_object_set(src, "format", GST_FORMAT_TIME, "is-live", TRUE, "do-timestamp", TRUE, "block", FALSE,
                   "max-buffers", guint64(2), nullptr);
      set(src, "leaky-type", "downstream");
      set_caps_of(src, picture_caps(*first, spec.fps));
      // A reference apart from the pipeline's, so that push_picture() can use the appsrc until
      // close() releases it.
      appsrc_ = GST_ELEMENT(gst_object_ref(src));
    }
    // The picture keeps its shape inside the largest size asked for.
    const double scale = std::min(double(spec.width) / first->width, double(spec.height) / first->height);
    // Shrinks but doesn't enlarge, apart from the minimum of 16, and rounds down to even.
    // 3840x1600 into 1920x1080 has scale 0.5 and gives 1920x800; 800x601 into 1280x720 is capped
    // at 1.0 and gives 800x600. The size stays fixed afterwards: a window resized later is fitted
    // into it with borders.
    out_w = std::max(16, int(first->width * std::min(scale, 1.0)) / 2 * 2);
    out_h = std::max(16, int(first->height * std::min(scale, 1.0)) / 2 * 2);
    settings_.label = "Screen";
  } else if (!spec.device.empty()) {
    Monitor m({device_class(spec.kind)});
    src = m.element(spec.device, device_class(spec.kind));
    if (!src) return fail(kDeviceNotFound);
    settings_.label = m.label(spec.device);
  } else {
    src = make(video ? "v4l2src" : "pulsesrc");
    settings_.label = video ? "Camera" : "Microphone";
  }
  if (!src) return fail(kDeviceNotFound);

  // An error reported here before the first buffer makes open() fail; a later one reaches the
  // observer. The function holds a bare this, so the pipeline must be gone before the object is.
  pipeline_ = new_pipeline([this](const std::string& message) { end(message); });
  if (!pipeline_) {
    // No bin has taken the element yet, so its floating reference is first made a real one and
    // then dropped.
    gst_object_unref(gst_object_ref_sink(src));
    return fail(kDeviceNotReadable);
  }
  GstElement* sink = make("appsink");
  GstElement* filter = make("capsfilter");
  bool linked = false;
  if (video) {
    settings_.width = out_w;
    settings_.height = out_h;
    settings_.fps = spec.fps;
    set_caps(filter, raw_video_caps(out_w, out_h, spec.fps));
    GstElement* scale = make("videoscale");
    if (scale) set(scale, "add-borders", "true");
    // A screen gets no videorate, since grab_pictures() already sets the pace.
    if (spec.kind == SourceKind::screen) {
      linked = add_and_link(pipeline_, {src, make("videoconvert"), scale, filter, sink});
    } else if (spec.kind == SourceKind::camera && !spec.test) {
      // Raw pictures only: a camera's compressed form would need a decoder of its own.
      GstElement* raw = make("capsfilter");
      set_caps(raw, gst_caps_new_empty_simple("video/x-raw"));
      linked = add_and_link(pipeline_, {src, raw, make("videoconvert"), scale, make("videorate"), filter, sink});
    } else {
      linked = add_and_link(pipeline_, {src, make("videoconvert"), scale, make("videorate"), filter, sink});
    }
  } else {
    settings_.rate = kAudioRate;
    settings_.channels = 1;
    set_caps(filter, raw_audio_caps(1));
    // Without this element, as for the test tone, the plain chain below is used and the microphone
    // goes out unprocessed.
    GstElement* dsp = spec.test ? nullptr : make("webrtcdsp");
    if (dsp) {
      // Noise suppression on the microphone itself; without a loudspeaker probe there is
      // no echo to cancel here.
      set(dsp, "echo-cancel", "false");
      set(dsp, "noise-suppression", "true");
      set(dsp, "gain-control", "true");
      // Fixes rate, layout and channel count ahead of the processing; the other filter fixes them
      // again at the sink.
      GstElement* pre = make("capsfilter");
      set_caps(pre, raw_audio_caps(1));
      linked = add_and_link(pipeline_, {src, make("audioconvert"), make("audioresample"), pre, dsp, make("audioconvert"),
                                        filter, sink});
    } else {
      linked = add_and_link(pipeline_, {src, make("audioconvert"), make("audioresample"), filter, sink});
    }
  }
  if (!linked) return fail(kDeviceNotReadable);
  // Buffers are handed on as they come rather than held until their time, and when the sink falls
  // behind the oldest is dropped. Turning off the last sample keeps the sink from holding on to a
  // buffer.
  g_object_set(sink, "sync", FALSE, "max-buffers", 2u, "drop", TRUE, "enable-last-sample", FALSE, nullptr);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = [](GstAppSink* s, gpointer self) -> GstFlowReturn {
    return GstFlowReturn(LocalSource::on_sample(s, self));
  };
  callbacks.eos = [](GstAppSink* s, gpointer self) { LocalSource::on_eos(s, self); };
  // Must come before the change to PLAYING, or the first sample could arrive with nobody to take
  // it. The bare this is valid because close() stops the pipeline before the object goes.
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);

  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return fail(kDeviceNotReadable);
  if (first) {
    // The first picture goes in before the grabber starts, so the picture_ fields are used by one
    // thread at a time.
    push_picture(std::move(*first));
    grabber_ = std::thread([this, grab = spec.grab, fps = spec.fps] { grab_pictures(grab, fps); });
  }
  std::unique_lock lock(start_mu_);
  // deliver() sets started_ and end() sets start_error_ under this same lock, so a wake-up can't
  // slip between the test and the wait. The error text just ends the wait early; the caller gets
  // the fixed text.
  start_cv_.wait_for(lock, kStartWait, [this] { return started_ || !start_error_.empty(); });
  if (!started_) return fail(kDeviceNotReadable);
  return {};
}

// Owns the pulled sample and lends it to deliver(). Once the source is closed, samples are still
// pulled but are dropped.
int LocalSource::on_sample(void* sink, void* data) {
  auto* self = static_cast<LocalSource*>(data);
  GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
  if (!sample) return GST_FLOW_EOS;
  if (!self->closed_) self->deliver(sample);
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

void LocalSource::on_eos(void*, void* data) { static_cast<LocalSource*>(data)->end("The device stopped."); }

// Before the first buffer this wakes start() with the first reason given, and the observer hears
// nothing. After it, on_ended() is called at most once, even if the grabber and the pipeline
// report together, and not at all after close(). The lock is released before the observer is
// called.
void LocalSource::end(const std::string& why) {
  {
    std::lock_guard g(start_mu_);
    if (!started_) {
      if (start_error_.empty()) start_error_ = why;
      start_cv_.notify_all();
      return;
    }
  }
  if (closed_ || ended_.exchange(true)) return;
  observer_->on_ended(why);
}

void LocalSource::deliver(GstSample* sample) {
  if (ended_) return;
  // The flag is tested without the lock first, so that later buffers don't pay for it.
  if (!started_.load()) {
    std::lock_guard g(start_mu_);
    started_ = true;
    start_cv_.notify_all();
  }
  buffers_.fetch_add(1);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (!buffer) return;
  GstSample* out = sample;
  GstSample* blank_sample = nullptr;
  if (!enabled_) {
    const size_t size = gst_buffer_get_size(buffer);
    // The blank is kept and reused until the buffer size changes. Senders still holding the old
    // one keep its memory alive through their own references.
    if (!blank_ || blank_size_ != size) {
      if (blank_) gst_buffer_unref(blank_);
      blank_ = gst_buffer_new_allocate(nullptr, size, nullptr);
      blank_size_ = size;
      GstMapInfo map;
      if (gst_buffer_map(blank_, &map, GST_MAP_WRITE)) {
        if (settings_.kind == MediaKind::video) {
          // Black in I420: the first two thirds are luma, the rest the two chroma planes.
          const size_t luma = size * 2 / 3;
          // For 640x360 the buffer has 345,600 bytes: 230,400 of luma at 16, which is black in
          // video range, then 115,200 of chroma at 128, which is no colour.
          std::memset(map.data, 16, luma);
          std::memset(map.data + luma, 128, size - luma);
        } else {
          std::memset(map.data, 0, size);
        }
        gst_buffer_unmap(blank_, &map);
      }
    }
    // Carries the real sample's caps, so switching between blank and live doesn't make the senders
    // negotiate again.
    blank_sample = gst_sample_new(blank_, gst_sample_get_caps(sample), nullptr, nullptr);
    out = blank_sample;
  }
  {
    // Held while pushing (the senders' queues never block), so a detached sender gets nothing after detach().
    std::lock_guard g(inputs_mu_);
    // Each push takes the input's own lock inside inputs_mu_; code that needs both must keep that
    // order.
    for (auto& in : inputs_) in->push(out);
  }
  if (settings_.kind == MediaKind::video) {
    preview(out);
  } else {
    float level = 0.f;
    // The level is measured on the real buffer but reported as 0 while disabled, so the page sees
    // a silent meter.
    if (sample_level(buffer, level)) observer_->on_level(enabled_ ? level : 0.f);
  }
  if (blank_sample) gst_sample_unref(blank_sample);
}

void LocalSource::preview(GstSample* sample) {
  const int64_t now = g_get_monotonic_time();
  // The start value of -1 lets the first picture through without a wait.
  if (last_preview_us_ >= 0 && now - last_preview_us_ < preview_gap_us_) return;
  if (!observer_->wants_frame()) return;
  // Noted after the observer has accepted, so a refusal costs no waiting time and the next picture
  // is offered again.
  last_preview_us_ = now;
  GstVideoInfo in;
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (!caps || !buffer || !gst_video_info_from_caps(&in, caps)) return;
  // The page's picture keeps the source's shape inside its largest size.
  int w = GST_VIDEO_INFO_WIDTH(&in), h = GST_VIDEO_INFO_HEIGHT(&in);
  // A zero in either limit keeps the source's size. Otherwise 1280x720 into 320x240 takes the
  // smaller scale, 0.25, and gives 320x180.
  if (preview_width_ > 0 && preview_height_ > 0 && (w > preview_width_ || h > preview_height_)) {
    const double scale = std::min(double(preview_width_) / w, double(preview_height_) / h);
    w = std::max(2, int(w * scale) / 2 * 2);
    h = std::max(2, int(h * scale) / 2 * 2);
  }
  GstVideoInfo outinfo = rgba_info(in, w, h);
  // Comparing the output size is enough, since the capsfilter in start() fixes the format and size
  // of what comes in.
  if (!converter_ || converter_w_ != w || converter_h_ != h) {
    if (converter_) gst_video_converter_free(converter_);
    converter_ = gst_video_converter_new(&in, &outinfo, nullptr);
    converter_w_ = w;
    converter_h_ = h;
  }
  if (!converter_) return;
  GstVideoFrame src_frame;
  if (!gst_video_frame_map(&src_frame, &in, buffer, GST_MAP_READ)) return;
  rgba_.resize(GST_VIDEO_INFO_SIZE(&outinfo));
  // Wraps rgba_ without copying or owning it, so the vector must not be resized until the buffer
  // is released below.
  GstBuffer* wrapped = gst_buffer_new_wrapped_full(GstMemoryFlags(0), rgba_.data(), rgba_.size(), 0, rgba_.size(),
                                                   nullptr, nullptr);
  GstVideoFrame dst_frame;
  if (gst_video_frame_map(&dst_frame, &outinfo, wrapped, GST_MAP_WRITE)) {
    gst_video_converter_frame(converter_, &src_frame, &dst_frame);
    gst_video_frame_unmap(&dst_frame);
    static const std::string kLocal = "local";
    GstClockTime pts = GST_BUFFER_PTS(buffer);
    VideoFrame frame{kLocal,
                     FrameFormat::rgba,
                     w,
                     h,
                     1,
                     {GST_VIDEO_INFO_PLANE_STRIDE(&outinfo, 0), 0, 0},
                     {0, 0, 0},
                     std::span<const uint8_t>(rgba_.data(), rgba_.size()),
                     GST_CLOCK_TIME_IS_VALID(pts) ? int64_t(pts / 1000) : -1};
    // The frame points into rgba_, which the next preview overwrites, so an observer must copy
    // whatever it keeps after on_frame() returns.
    observer_->on_frame(frame);
  }
  gst_buffer_unref(wrapped);
  gst_video_frame_unmap(&src_frame);
}

void LocalSource::push_picture(RawPicture picture) {
  if (!appsrc_) return;
  // A window can change size between grabs; the new caps have to reach the appsrc ahead of the
  // first picture they describe.
  if (picture.width != picture_w_ || picture.height != picture_h_ || picture.bgra != picture_bgra_) {
    picture_w_ = picture.width;
    picture_h_ = picture.height;
    picture_bgra_ = picture.bgra;
    set_caps_of(appsrc_, picture_caps(picture, std::max(1, settings_.fps)));
  }
  // The pixels move to a heap vector that the buffer frees with its last reference, on whichever
  // thread that happens, so nothing is copied.
  auto* owned = new std::vector<uint8_t>(std::move(picture.pixels));
  GstBuffer* buffer = gst_buffer_new_wrapped_full(GstMemoryFlags(GST_MEMORY_FLAG_READONLY), owned->data(), owned->size(), 0,
                                                  owned->size(), owned,
                                                  [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); });
  gst_app_src_push_buffer(GST_APP_SRC(appsrc_), buffer);
}

// Keeps to a fixed schedule rather than sleeping a full gap after each grab, so grabbing time
// doesn't slow the rate; 30 a second gives a gap of 33,333 microseconds.
void LocalSource::grab_pictures(PictureGrab grab, int fps) {
  const auto gap = std::chrono::microseconds(1'000'000 / std::max(1, fps));
  auto next = std::chrono::steady_clock::now() + gap;
  while (!stop_grabbing_) {
    std::this_thread::sleep_until(next);
    next += gap;
    // Tested again after the sleep, so that close() waits for one gap or one grab in progress at
    // most, not for both in a row.
    if (stop_grabbing_) break;
    auto picture = grab();
    if (!picture || picture->width <= 0 || picture->height <= 0 ||
        picture->pixels.size() < size_t(picture->width) * size_t(picture->height) * 4) {
      end("The shared screen or window is gone.");
      break;
    }
    push_picture(std::move(*picture));
    // A slow grab does not make the next ones crowd in.
    if (std::chrono::steady_clock::now() > next) next = std::chrono::steady_clock::now() + gap;
  }
}

void LocalSource::attach(const std::shared_ptr<SourceInput>& input) {
  if (!input) return;
  std::lock_guard g(inputs_mu_);
  // An input attached twice would get each buffer twice, so a repeat is ignored.
  for (auto& in : inputs_)
    if (in == input) return;
  inputs_.push_back(input);
}

// Waits for inputs_mu_, which deliver() holds through a whole round of pushes; that is what makes
// the input quiet on return.
void LocalSource::detach(const SourceInput* input) {
  std::lock_guard g(inputs_mu_);
  std::erase_if(inputs_, [&](const auto& in) { return in.get() == input; });
}

void LocalSource::close() {
  std::lock_guard c(close_mu_);
  stop_grabbing_ = true;
  // Comes first because the grabber pushes into appsrc_, released below. It also means close()
  // must not be called from an observer callback: that runs on the grabber or streaming thread,
  // which would then wait for itself.
  if (grabber_.joinable()) grabber_.join();
  // The first call goes on even without a pipeline, so a start that failed early still gets its
  // members released; later calls stop here.
  if (closed_.exchange(true) && !pipeline_) return;
  if (pipeline_) {
    // Joins the streaming thread: no callback runs after this.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    free_pipeline(pipeline_);
    pipeline_ = nullptr;
  }
  {
    std::lock_guard g(inputs_mu_);
    inputs_.clear();
  }
  // The streaming thread uses the blank and the converter without a lock, so they can be freed
  // only now that the pipeline has stopped.
  if (blank_) gst_buffer_unref(blank_);
  blank_ = nullptr;
  if (converter_) gst_video_converter_free(converter_);
  converter_ = nullptr;
  if (appsrc_) gst_object_unref(appsrc_);
  appsrc_ = nullptr;
  release_idle_threads();
}

}  // namespace vorpin::media
