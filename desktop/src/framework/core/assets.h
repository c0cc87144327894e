#pragma once
// Serves the embedded web files on the private origin: resolves a request path
// to a file of the table (pages fall back to index.html), unpacks it, and gives
// every page its own content policy.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "framework/core/content_policy.h"
#include "framework/core/embedded.h"
#include "framework/core/result.h"

namespace vorpin {

struct AssetResponse {
  std::string body;
  std::string content_type;
  std::optional<std::string> csp;  // set for pages only
  std::string resolved;            // the table path served, e.g. "/index.html"
};

// Keeps references into `files`, which must outlive it (the linked table does).
class Assets {
 public:
  Assets(const EmbeddedFiles& files, ContentPolicy policy);

  // `request_path` is the URI path as sent, percent escapes and all.
  Result<AssetResponse> serve(std::string_view request_path) const;
  // The unpacked bytes of exactly this table path ("/app.js"), if it is there and intact.
  std::optional<std::string> lookup(std::string_view path) const;

 private:
  EmbeddedFiles files_;
  ContentPolicy policy_;
  std::unordered_map<std::string_view, std::span<const uint8_t>> by_path_;
};

// The Content-Type for a file of this name and content.
std::string content_type_for(std::string_view name, std::string_view bytes);

}  // namespace vorpin
