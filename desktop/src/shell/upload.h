#pragma once
// The upload relay: sends one chunk of a resumable upload to the storage service's
// upload host with a single PUT and hands back the status and Range header. It
// keeps nothing between calls but one shared HTTP client; retries, resumption and
// the meaning of the statuses belong to the page.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/core/result.h"
#include "framework/core/url.h"
#include "framework/http_client.h"

namespace vorpin {

inline constexpr uint64_t kMaxUploadChunk = 8'388'608;
inline constexpr uint64_t kMaxUploadTotal = 524'288'000;

// The storage host this build uploads to; compared exactly.
std::string_view storage_upload_host();
// A development build's local stand-in of storage ("http://127.0.0.1:8789"), which the
// relay accepts beside the storage host; empty in a released build.
std::string_view loopback_storage_origin();
// That origin parsed, when it is plain http on a loopback address at a named port;
// anything else names no stand-in.
std::optional<Url> loopback_storage(std::string_view origin);

struct Reply {
  uint16_t status = 0;
  std::optional<std::string> range;  // the answer's Range header; none when absent or not plain text
};
Json to_json(const Reply& reply);

// A header value counts only when every byte is visible ASCII or a tab.
std::optional<std::string> plain_header(const Invocation& inv, const std::string& lower_case_name);

// The upload address, parsed and checked: a resumable-upload session on the storage host
// (or on the loopback stand-in the build names).
Result<Url> destination(std::string_view address, std::string_view host = storage_upload_host(),
                        std::string_view loopback = loopback_storage_origin());
// The chunk's bytes: a copy of a raw body, or nothing for a probe sent as an empty JSON value.
Result<Bytes> upload_body(const Invocation& inv, std::string_view range);
// Whether the range text is a Content-Range value that fits a chunk of n bytes.
bool valid_range(std::string_view range, uint64_t n);

struct RelayLimits {
  std::chrono::milliseconds connect{15'000};
  std::chrono::milliseconds total{120'000};
};

// Sends the chunk with `client`; `done` gets the reply or the error text (on the
// client's thread), after the relay's lines are on standard error.
void send_chunk(HttpSession& client, const Url& target, const std::string& range, Bytes chunk,
                const RelayLimits& limits, std::function<void(Result<Reply>)> done);

// The command: validates in order, then one PUT through the process's one client.
void upload_chunk(App& app, const InvocationPtr& inv);

}  // namespace vorpin
