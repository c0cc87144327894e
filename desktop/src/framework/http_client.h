#pragma once
// HTTP requests over libsoup with the system trust store. Redirects are never
// followed and every call has time limits of our own (libsoup's session time-out
// counts per read or write, not per call).
//
// HttpClient: blocking calls for worker threads; each call brings its own session
// and main context, so any thread may call at any time.
// HttpSession: one session kept for its whole life on a thread of its own, so
// connections are reused across calls; send() never holds the calling thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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
  std::chrono::milliseconds stall_timeout{30'000};    // no byte moving either way (HttpClient only)
  uint64_t max_body_bytes = 8u << 20;                 // larger answers are refused unread
  bool keep_body = true;                              // false: read to its end and dropped, no cap
  // Called after each piece of the body; total from Content-Length.
  std::function<void(uint64_t done, std::optional<uint64_t> total)> on_progress;
};

struct HttpResponse {
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // lower-case names; repeats joined with ", "
  std::vector<uint8_t> body;
};

// Where a failed exchange stopped: before the answer's status and headers came, or
// while its body was read.
enum class HttpStage { head, body };

struct HttpFailure {
  HttpStage stage = HttpStage::head;
  std::string message;  // names the host but never the rest of the address, which may carry tokens
};

struct HttpOutcome {
  HttpResponse response;  // status and headers once the head came
  std::optional<HttpFailure> failure;
  bool ok() const { return !failure; }
};

struct HttpRequest {
  std::string method;
  std::string url;
  std::map<std::string, std::string> headers;
  std::vector<uint8_t> body;  // sent with a known length; PUT and POST always carry one
};

class HttpClient {
 public:
  explicit HttpClient(std::string user_agent = "Vorpin");

  // Any status is a response; errors are only for answers that never came whole.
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

struct HttpSessionOptions {
  std::string user_agent;       // empty: no User-Agent header
  bool decode_content = true;   // false: no Accept-Encoding offered, bodies as sent
};

class HttpSession {
 public:
  using Done = std::function<void(HttpOutcome)>;  // runs on the session's thread; must not block

  // Fails when no TLS backend is available or the session cannot be made.
  static Result<std::unique_ptr<HttpSession>> start(HttpSessionOptions options = {});
  // Ends calls in flight (each answers as failed) and joins the session's thread.
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // One exchange; `done` is called exactly once.
  void send(HttpRequest request, HttpOptions options, Done done);

  struct Loop;

 private:
  explicit HttpSession(std::shared_ptr<Loop> loop) : loop_(std::move(loop)) {}
  std::shared_ptr<Loop> loop_;
};

}  // namespace vorpin
