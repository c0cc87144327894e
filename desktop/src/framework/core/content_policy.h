#pragma once
// The Content-Security-Policy of the private origin: one fixed text, completed
// per page with fresh nonces and the hashes of the scripts built into the table.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/embedded.h"

namespace vorpin {

// Placeholders a page writes where its <script>/<style> elements need a nonce.
inline constexpr std::string_view kScriptNoncePlaceholder = "__VORPIN_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__VORPIN_STYLE_NONCE__";

struct PolicyHosts {
  std::string google_api_host;
  std::string google_static_host;
  // A development build against the local stand-in, which serves pictures, voice notes
  // and videos from loopback http: they may then be shown as well as fetched.
  bool loopback_media = false;
};

// The policy every page starts from, directives in their fixed order.
std::string fixed_policy_text(const PolicyHosts& h);

struct PageWithPolicy {
  std::string text;    // the page with every placeholder replaced
  std::string header;  // the Content-Security-Policy value to send with it
};

class ContentPolicy {
 public:
  explicit ContentPolicy(std::string_view fixed_text);

  PageWithPolicy apply(std::string page_text, std::string_view page_path,
                       const EmbeddedFiles& files) const;

 private:
  // Directive name -> sources, in the order of the text.
  using Directives = std::vector<std::pair<std::string, std::vector<std::string>>>;
  Directives directives_;
};

}  // namespace vorpin
