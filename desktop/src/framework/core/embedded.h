#pragma once
// The table of web files linked into the executable: path -> Brotli stream,
// with the script hashes computed from the same files when the table was made.
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace vorpin {

struct EmbeddedFile {
  std::string_view path;            // "/index.html", exactly as requested
  std::span<const uint8_t> brotli;  // standard Brotli stream
};

struct EmbeddedPageHashes {
  std::string_view page;                     // "/index.html"
  std::span<const std::string_view> hashes;  // "'sha256-...'" of each inline script, in page order
};

struct EmbeddedFiles {
  std::span<const EmbeddedFile> files;                // sorted by path
  std::span<const std::string_view> script_hashes;    // every .js/.mjs file, sorted
  std::span<const EmbeddedPageHashes> page_hashes;    // pages with inline scripts
};

// Defined by the generated table that the executable links.
const EmbeddedFiles& embedded_files();

}  // namespace vorpin
