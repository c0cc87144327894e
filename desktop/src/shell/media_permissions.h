#pragma once
#include "framework/window.h"

namespace vorpin {

// Lets the web client's own pages use the microphone and camera without a prompt;
// everything else is left to the web engine.
PermissionAnswer request(const std::string& page_uri, PermissionKind kind);

}  // namespace vorpin
