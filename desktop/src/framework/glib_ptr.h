#pragma once
// Owning pointers for the GLib and GIO types that are not GObjects.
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

}  // namespace vorpin
