#pragma once
// The web engine's settings the shell runs with on this machine.
#include <string>

#include "framework/core/engine_settings.h"

namespace vorpin {

// Whether `dri_folder` holds a render node this process may use: the sign of a GPU
// that the engine can draw with.
bool has_render_node(const std::string& dri_folder = "/dev/dri");

EngineSettings desktop_engine_settings(bool gpu);
EngineSettings desktop_engine_settings();  // for this machine

}  // namespace vorpin
