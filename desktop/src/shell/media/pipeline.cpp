#include "shell/media/pipeline.h"

#include <gst/gst.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>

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

using ErrorHandler = std::function<void(const std::string&)>;

GstBusSyncReply on_message(GstBus*, GstMessage* msg, gpointer data) {
  if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_STREAM_STATUS) {
    // Posted on the creating thread before a streaming task starts: its pool can still be chosen.
    GstStreamStatusType type;
    GstElement* owner = nullptr;
    gst_message_parse_stream_status(msg, &type, &owner);
    const GValue* v = gst_message_get_stream_status_object(msg);
    if (type == GST_STREAM_STATUS_TYPE_CREATE && v && G_VALUE_HOLDS(v, GST_TYPE_TASK))
      gst_task_set_pool(GST_TASK(g_value_get_object(v)), task_pool());
  } else if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
    GError* err = nullptr;
    gst_message_parse_error(msg, &err, nullptr);
    std::string text = err && err->message ? err->message : "media error";
    if (err) g_error_free(err);
    auto* handler = static_cast<ErrorHandler*>(data);
    if (*handler) (*handler)(text);
  }
  // A handler that drops a message owns it (each one holds its sender).
  gst_message_unref(msg);
  return GST_BUS_DROP;
}

}  // namespace

GstElement* new_pipeline(std::function<void(const std::string&)> on_error) {
  GstElement* pipeline = gst_pipeline_new(nullptr);
  if (!pipeline) return nullptr;
  gst_object_ref_sink(pipeline);
  g_live_pipelines.fetch_add(1);
  g_object_weak_ref(G_OBJECT(pipeline), pipeline_freed, nullptr);
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(bus, on_message, new ErrorHandler(std::move(on_error)),
                           [](gpointer p) { delete static_cast<ErrorHandler*>(p); });
  gst_object_unref(bus);
  return pipeline;
}

void free_pipeline(GstElement* pipeline) {
  if (!pipeline) return;
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
}

int live_pipelines() { return g_live_pipelines.load(); }

void release_idle_threads() {
  // Elements run some work on GLib's shared pool, whose threads idle on for seconds
  // after it; with the last call gone, they end now.
  if (g_live_pipelines.load() == 0) g_thread_pool_stop_unused_threads();
}

GstElement* make(const char* factory) { return gst_element_factory_make(factory, nullptr); }

void set(GstElement* e, const char* name, const char* value) { gst_util_set_object_arg(G_OBJECT(e), name, value); }

void set_caps(GstElement* capsfilter, GstCaps* caps) {
  if (capsfilter && caps) g_object_set(capsfilter, "caps", caps, nullptr);
  if (caps) gst_caps_unref(caps);
}

bool add_and_link(GstElement* bin, std::initializer_list<GstElement*> chain) {
  return add_and_link(bin, std::vector<GstElement*>(chain));
}

bool add_and_link(GstElement* bin, const std::vector<GstElement*>& chain) {
  for (auto* e : chain)
    if (!e) {
      for (auto* o : chain)
        if (o) gst_object_unref(gst_object_ref_sink(o));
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

bool sample_level(GstBuffer* buffer, float& level) {
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return false;
  const auto* s = reinterpret_cast<const int16_t*>(map.data);
  const size_t n = map.size / 2;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += double(s[i]) * double(s[i]);
  gst_buffer_unmap(buffer, &map);
  level = n ? float(std::sqrt(sum / double(n)) / 32768.0) : 0.f;
  return true;
}

}  // namespace vorpin::media
