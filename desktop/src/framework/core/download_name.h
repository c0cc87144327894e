#pragma once
// Names of downloaded files: the page suggests one, the shell keeps it inside the
// download folder and never writes over a file that is already there.
#include <optional>
#include <string>
#include <string_view>

namespace vorpin {

// The longest name most Linux file systems take, in bytes.
inline constexpr size_t kMaxFileNameBytes = 255;

// The suggested name when it names one file in the folder itself, else none: empty,
// "." or "..", a "/" or "\", a control character (C0, DEL, C1), text that is not
// UTF-8, or more than 255 bytes.
std::optional<std::string> safe_download_name(std::string_view suggested);

// The n-th free spelling of a name: "report.pdf" for 0, "report (1).pdf" for 1, and
// "notes (2)" for a name without an extension; a leading dot starts no extension.
std::string numbered_name(std::string_view name, unsigned n);

}  // namespace vorpin
