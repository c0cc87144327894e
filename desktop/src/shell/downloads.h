#pragma once
// Downloads of the windows' pages (exports, saved files): into the person's download
// folder under the name the page suggested, never over a file already there, and the
// window that started one is told where it went.
#include <optional>
#include <string>

#include "framework/app.h"
#include "framework/core/result.h"

namespace vorpin {

// The desktop's download folder, or "Downloads" in the home folder when none is set.
std::string download_folder();

// Makes the first free spelling of `name` in `folder` ("name.pdf", "name (1).pdf", ...)
// as an empty file of its own, so no other download can take it; the folder is made
// when it is missing. The path, or why nothing could be made.
Result<std::string> reserve_download(const std::string& folder, const std::string& name);

// The event payloads: "desktop-download-saved" {name, folder} once the file is whole,
// "desktop-download-failed" {name, refused} when it is not saved (refused: its name
// was not allowed, and is not repeated).
Json download_saved_payload(const std::string& path);
Json download_failed_payload(const std::string& name, bool refused);

// Saves every download from now on this way.
void install_download_policy(App& app);

}  // namespace vorpin
