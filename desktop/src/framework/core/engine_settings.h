#pragma once
// How the web engine runs every window of an application: compositing, the
// renderer's buffers, caches and memory pressure. The text form lets a benchmark
// build try other values without a rebuild.
#include <string>
#include <string_view>

#include "framework/core/result.h"

namespace vorpin {

struct EngineSettings {
  enum class Acceleration { engine_default, on_demand, always, never };
  enum class CacheModel { web_browser, document_browser, document_viewer };

  Acceleration acceleration = Acceleration::engine_default;
  // Off: pages are drawn into shared memory instead of DMA-BUF buffers.
  bool dmabuf_renderer = true;
  CacheModel cache_model = CacheModel::web_browser;
  // The footprint in MB at which the engine starts releasing memory (it begins at
  // a third of it, and works harder past half); 0 keeps the engine's default.
  unsigned web_memory_limit_mb = 0;
  unsigned network_memory_limit_mb = 0;
  // Windows opened by the application itself share the web process of its main
  // window. For measuring only: with the engine of this platform the shared page
  // of the main window ends once another window joins it.
  bool shared_web_process = false;

  bool operator==(const EngineSettings&) const = default;
};

// "key=value,key=value": acceleration (default, on-demand, always, never), dmabuf
// (on, off), cache (web-browser, document-browser, document-viewer), web-memory and
// network-memory (MB, 0 = default), shared-process (on, off). Keys left out keep
// the values of `base`; an empty text gives `base`.
Result<EngineSettings> parse_engine_settings(std::string_view text, EngineSettings base = {});
std::string to_string(const EngineSettings& s);

}  // namespace vorpin
