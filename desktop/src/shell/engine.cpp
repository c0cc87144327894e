#include "shell/engine.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace vorpin {

bool has_render_node(const std::string& dri_folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dri_folder, ec)) {
    if (entry.path().filename().string().rfind("renderD", 0) != 0) continue;
    const int fd = open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    close(fd);
    return true;
  }
  return false;
}

EngineSettings desktop_engine_settings(bool gpu) {
  EngineSettings s;
  // Without a GPU every composited frame goes through a software GL rasteriser:
  // the web process then costs about four times the CPU and twice the memory of
  // drawing the page directly. WebGL, video and CSS effects still work without
  // compositing. With a GPU the engine's own choice (composited) stays.
  // The rest stays the engine's, as measured on the signed-in main screen
  // (bench/memory): the DMA-BUF renderer off saves nothing once compositing is off,
  // and the lighter cache models and memory limits gave no less memory. Call
  // windows keep a web process of their own: sharing the main window's ended it.
  if (!gpu) s.acceleration = EngineSettings::Acceleration::never;
  return s;
}

EngineSettings desktop_engine_settings() { return desktop_engine_settings(has_render_node()); }

}  // namespace vorpin
