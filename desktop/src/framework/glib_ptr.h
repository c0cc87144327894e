#pragma once
// Owning pointers for the GLib and GIO types that are not GObjects, and a main
// context of a thread's own.
#include <gio/gio.h>

#include <memory>

namespace vorpin {

struct ContextUnref {
  void operator()(GMainContext* c) const { g_main_context_unref(c); }
};
// A source that is removed from its context when it goes, not just released.
struct SourceDestroy {
  void operator()(GSource* s) const {
    g_source_destroy(s);
    g_source_unref(s);
  }
};
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct BytesUnref {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
struct NodeInfoUnref {
  void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};

using ContextPtr = std::unique_ptr<GMainContext, ContextUnref>;
using SourcePtr = std::unique_ptr<GSource, SourceDestroy>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using BytesPtr = std::unique_ptr<GBytes, BytesUnref>;
using NodeInfoPtr = std::unique_ptr<GDBusNodeInfo, NodeInfoUnref>;

// A new main context, the calling thread's default for as long as this lives, so
// that what is started meanwhile (sessions, sources) belongs to it and this thread.
class ThreadContext {
 public:
  ThreadContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_.get()); }
  ~ThreadContext() { g_main_context_pop_thread_default(context_.get()); }
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;

  GMainContext* get() const { return context_.get(); }
  // Runs what is already queued, within a bound, so that last callbacks are not
  // left attached to a context nobody iterates any more.
  void drain() {
    for (int i = 0; i < 100 && g_main_context_iteration(get(), FALSE); ++i) {
    }
  }

 private:
  ContextPtr context_;
};

}  // namespace vorpin
