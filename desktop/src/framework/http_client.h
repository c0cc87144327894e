#pragma once
// Blocking HTTP requests for worker threads, over libsoup with the system trust
// store. Each call brings its own session and main context, so any thread may
// call at any time; redirects are not followed and every call has a time limit.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/core/result.h"
#include "framework/cancel_token.h"

namespace vorpin {

struct HttpOptions {
  std::chrono::milliseconds connect_timeout{15'000};  // until the connection (and TLS) is up
  std::chrono::milliseconds total_timeout{60'000};    // the whole call, body included
  std::chrono::milliseconds stall_timeout{30'000};    // no byte moving either way
  uint64_t max_body_bytes = 8u << 20;                 // larger answers are refused unread
  // Called on the calling thread after each piece of the body; total from Content-Length.
  std::function<void(uint64_t done, std::optional<uint64_t> total)> on_progress;
};

struct HttpResponse {
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // lower-case names; repeats joined with ", "
  std::vector<uint8_t> body;
};

class HttpClient {
 public:
  explicit HttpClient(std::string user_agent = "Vorpin");

  // Any status is a response; errors are only for answers that never came whole.
  // Error texts name the host but never the rest of the address, which may carry tokens.
  Result<HttpResponse> request(const std::string& method, const std::string& url,
                               const std::map<std::string, std::string>& headers, std::span<const uint8_t> body,
                               const HttpOptions& options, const CancelToken* cancel = nullptr) const;
  Result<HttpResponse> get(const std::string& url, const HttpOptions& options = {},
                           const CancelToken* cancel = nullptr) const {
    return request("GET", url, {}, {}, options, cancel);
  }

 private:
  std::string user_agent_;
};

}  // namespace vorpin
