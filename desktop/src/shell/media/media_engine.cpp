/*
 * Checks once per process that GStreamer starts and has the plugins a call needs, and keeps a
 * table of open peer connections by id, each tagged with the window that owns it. Lookups and
 * single closes compare the owner as well as the id, so one window cannot reach another's
 * connection. A mutex guards the table, and it is released while a connection is created or
 * closed.
 */
#include "shell/media/media_engine.h"

#include <gst/gst.h>

namespace vorpin::media {
namespace {

// Everything the connections and their sources and sinks are built from.
constexpr const char* kNeeded[] = {
    "webrtcbin", "nicesrc", "nicesink", "dtlssrtpenc", "dtlssrtpdec", "sctpenc", "sctpdec", "rtpbin",
    "vp8enc", "vp8dec", "rtpvp8pay", "rtpvp8depay", "opusenc", "opusdec", "rtpopuspay", "rtpopusdepay",
    "decodebin", "videoconvert", "audioconvert", "audioresample", "capsfilter", "queue", "appsink",
    "videotestsrc", "audiotestsrc", "fakesink", "appsrc", "tee", "volume", "videoscale", "videorate",
};

// The plugin search comes after GStreamer has initialised, since its registry cannot be searched
// before. A failed start returns with ok false and missing empty, so message holds the reason.
Availability probe() {
  Availability a;
  GError* err = nullptr;
  if (!gst_init_check(nullptr, nullptr, &err)) {
    a.message = std::string("GStreamer could not start: ") + (err && err->message ? err->message : "unknown error");
    if (err) g_error_free(err);
    return a;
  }
  gchar* version = gst_version_string();
  a.version = version ? version : "";
  g_free(version);
  for (const char* name : kNeeded) {
    GstElementFactory* f = gst_element_factory_find(name);
    if (f) gst_object_unref(f);
    else a.missing.emplace_back(name);
  }
  a.ok = a.missing.empty();
  if (!a.ok) a.message = "The GStreamer plugins for calls are not installed.";
  return a;
}

}  // namespace

const Availability& engine_available() {
  // A local static is initialised once even when several threads arrive together. The answer then
  // lasts as long as the process, so a plugin installed later is not noticed.
  static const Availability a = probe();
  return a;
}

MediaEngine::~MediaEngine() { close_all(); }

Result<std::string> MediaEngine::open(const std::string& owner, const PeerConfig& config,
                                      std::shared_ptr<PeerObserver> observer) {
  {
    std::lock_guard g(mu_);
    size_t mine = 0;
    for (const auto& [id, e] : connections_) mine += e.owner == owner;
    // With four connections already open for this owner, a fifth is refused before a pipeline is
    // built for it.
    if (mine >= kMaxConnectionsPerWindow) return fail("This window has too many connections open.");
  }
  auto pc = PeerConnection::create(config, std::move(observer));
  if (!pc) return Error{pc.error()};
  std::lock_guard g(mu_);
  // Ids are not reused: after pc1 is closed, the next connection is pc2.
  std::string id = "pc" + std::to_string(next_++);
  connections_[id] = Entry{owner, std::shared_ptr<PeerConnection>(std::move(*pc))};
  return id;
}

std::shared_ptr<PeerConnection> MediaEngine::find(const std::string& id, const std::string& owner) const {
  std::lock_guard g(mu_);
  auto it = connections_.find(id);
  if (it == connections_.end() || it->second.owner != owner) return nullptr;
  return it->second.pc;
}

Result<void> MediaEngine::close(const std::string& id, const std::string& owner) {
  std::shared_ptr<PeerConnection> pc;
  {
    std::lock_guard g(mu_);
    auto it = connections_.find(id);
    if (it == connections_.end() || it->second.owner != owner) return fail("There is no such connection.");
    pc = std::move(it->second.pc);
    connections_.erase(it);
  }
  // Closed outside the lock: ending a pipeline waits for its threads.
  pc->close();
  return {};
}

void MediaEngine::close_window(const std::string& owner) {
  std::vector<std::shared_ptr<PeerConnection>> closing;
  {
    std::lock_guard g(mu_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (it->second.owner == owner) {
        closing.push_back(std::move(it->second.pc));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& pc : closing) pc->close();
}

void MediaEngine::close_all() {
  std::map<std::string, Entry> all;
  {
    std::lock_guard g(mu_);
    all.swap(connections_);
  }
  // Closed explicitly, because a caller of find may still hold a reference that keeps the object
  // alive.
  for (auto& [id, e] : all) e.pc->close();
}

size_t MediaEngine::size() const {
  std::lock_guard g(mu_);
  return connections_.size();
}

}  // namespace vorpin::media
