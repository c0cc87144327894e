/*
 * Relays one upload chunk from a page to cloud storage. The command takes the address and range
 * from headers and the bytes from the body, checks each in turn, and rejects the call at the first
 * failure. Only then does it fetch the shared client and start one PUT, whose callback answers the
 * page later. The address check accepts a single shape of URL on a fixed host, and a connection
 * error is stripped of that address before it is printed.
 */
#include "shell/upload.h"

#include <gio/gio.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>

#include "framework/core/form.h"

#ifndef VORPIN_STORAGE_UPLOAD_HOST
#define VORPIN_STORAGE_UPLOAD_HOST "storage.googleapis.com"
#endif
// Empty in a released build.
#ifndef VORPIN_DEV_STORAGE_ORIGIN
#define VORPIN_DEV_STORAGE_ORIGIN ""
#endif

namespace vorpin {

namespace {

// Measured on the decoded id; exactly 4096 bytes still passes.
constexpr size_t kMaxUploadIdBytes = 4096;
constexpr std::string_view kNotAllowed = "Only a Google Storage resumable upload is allowed";

// Taking each char as unsigned makes bytes from 0x80 up compare as 128 to 255, so they fail. CR
// and LF fail too, so a value that passes cannot start another header line. Empty text passes.
bool plain(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c == '\t' || (c >= 32 && c <= 126); });
}

// Digits with at most one leading "+", fitting in 64 bits.
std::optional<uint64_t> unsigned_number(std::string_view text) {
  // from_chars takes no plus sign, so it is removed here: "+5" reads as 5, while "+" and "++5"
  // fail the digit test.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number above 2^64 - 1 sets the error and gives nullopt instead of a wrapped value.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The views point into the caller's path, which must outlive them. Empty pieces are kept: "/a//b/"
// gives "a", "", "b", "", so a doubled or trailing slash changes the count that destination tests.
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.empty() || path.front() != '/') return out;
  path.remove_prefix(1);
  for (;;) {
    auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

void erase_all(std::string& text, std::string_view part) {
  // An empty part would be found at the same place again and again without shortening the text,
  // and the loop would not end.
  if (part.empty()) return;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

// The address and its session id never reach the log, whatever the client's error says.
std::string without_address(std::string text, const Url& target) {
  // Longest piece first: taking out the id or the query earlier would leave the rest of the
  // address behind, no longer matching.
  erase_all(text, target.href());
  if (target.query) {
    erase_all(text, *target.query);
    // The query can hold the id percent-encoded while an error quotes it decoded, so the decoded
    // form is removed as well.
    for (const auto& [name, value] : form_decode(*target.query)) {
      if (name == "upload_id") erase_all(text, value);
    }
  }
  return text;
}

void log_failure(const std::string& error) { std::fprintf(stderr, "Vorpin upload: %s\n", error.c_str()); }

// The TLS stack's default backend serves every connection of the process; a build
// without one cannot upload.
Result<std::shared_ptr<HttpSession>> build_client() {
  if (!g_tls_backend_supports_tls(g_tls_backend_get_default())) return fail("no TLS backend");
  HttpSessionOptions options;
  options.user_agent = "";         // the chunk goes with Content-Range and nothing of ours beside it
  options.decode_content = false;  // the answer body is dropped unread
  auto session = HttpSession::start(options);
  if (!session) return fail(session.error());
  return std::shared_ptr<HttpSession>(std::move(*session));
}

// Built once for the process; callers that arrive while it is built wait for it. It is
// never destroyed: calls may still be in flight when the process ends.
const Result<std::shared_ptr<HttpSession>>& client() {
  // A failed build is kept like a good one, so later calls get the same error until the process
  // restarts.
  static const auto* kClient = new Result<std::shared_ptr<HttpSession>>(build_client());
  return *kClient;
}

}  // namespace

std::string_view storage_upload_host() { return VORPIN_STORAGE_UPLOAD_HOST; }

std::string_view loopback_storage_origin() { return VORPIN_DEV_STORAGE_ORIGIN; }

std::optional<Url> loopback_storage(std::string_view origin) {
  if (origin.empty()) return std::nullopt;
  auto url = parse_url(origin);
  // Only plain http on a loopback address at a named port, written as a bare origin.
  if (!url || url->scheme != "http" || !url->host || !url->port || url->origin() != origin) return std::nullopt;
  // Hosts are compared as text, IPv6 in its bracketed form; no name is looked up.
  if (*url->host != "127.0.0.1" && *url->host != "[::1]" && *url->host != "localhost") return std::nullopt;
  return url;
}

Json to_json(const Reply& reply) {
  Json j = Json::object();
  j["status"] = reply.status;
  // The key is present either way, so the page reads null and not a missing field.
  j["range"] = reply.range ? Json(*reply.range) : Json(nullptr);
  return j;
}

std::optional<std::string> plain_header(const Invocation& inv, const std::string& lower_case_name) {
  auto value = inv.header(lower_case_name);
  if (!value || !plain(*value)) return std::nullopt;
  return value;
}

Result<Url> destination(std::string_view address, std::string_view host, std::string_view loopback) {
  auto url = parse_url(address);
  if (!url) return fail("Invalid upload destination");
  auto refuse = [] { return fail(std::string(kNotAllowed)); };
  // Parsing drops a default port, so an explicit :443 is already gone here.
  const bool on_storage_host = url->scheme == "https" && url->host && *url->host == host && !url->port;
  const auto stand_in = loopback_storage(loopback);
  const bool on_stand_in = stand_in && url->scheme == "http" && url->host == stand_in->host && url->port == stand_in->port;
  if (!on_storage_host && !on_stand_in) return refuse();
  if (!url->username.empty() || !url->password.empty() || url->fragment) return refuse();
  auto parts = segments(url->path);
  // "/upload/storage/v1/b/photos/o" gives six pieces, with "photos" at index 4, the one place
  // where the text is free.
  if (parts.size() != 6 || parts[0] != "upload" || parts[1] != "storage" || parts[2] != "v1" || parts[3] != "b" ||
      parts[4].empty() || parts[5] != "o")
    return refuse();
  // The flags describe the last occurrence of a parameter, so the counts are needed to refuse
  // repeats. Parameters of other names are ignored.
  int upload_types = 0, upload_ids = 0;
  bool resumable = false, id_fits = false;
  for (const auto& [name, value] : form_decode(url->query.value_or(""))) {
    if (name == "uploadType") {
      ++upload_types;
      resumable = value == "resumable";
    } else if (name == "upload_id") {
      ++upload_ids;
      id_fits = !value.empty() && value.size() <= kMaxUploadIdBytes;
    }
  }
  // Exactly one session id: a second one could name another session than the first.
  if (upload_types != 1 || !resumable || upload_ids != 1 || !id_fits) return refuse();
  return *url;
}

bool valid_range(std::string_view range, uint64_t n) {
  constexpr std::string_view kUnit = "bytes ";
  if (range.substr(0, kUnit.size()) != kUnit) return false;
  auto rest = range.substr(kUnit.size());
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  auto span = rest.substr(0, slash);
  auto total = unsigned_number(rest.substr(slash + 1));
  if (!total || n > kMaxUploadChunk || *total < 1 || *total > kMaxUploadTotal) return false;
  if (span == "*") return n == 0;
  auto dash = span.find('-');
  if (dash == std::string_view::npos) return false;
  auto first = unsigned_number(span.substr(0, dash));
  auto last = unsigned_number(span.substr(dash + 1));
  if (!first || !last) return false;
  // The order is tested before the subtraction, which would otherwise wrap below zero. The + 1
  // cannot overflow, since last is below a total already held to kMaxUploadTotal.
  return *last < *total && n > 0 && *first <= *last && *last - *first + 1 == n;
}

Result<Bytes> upload_body(const Invocation& inv, std::string_view range) {
  if (inv.has_bytes()) return inv.bytes();
  const Json& body = inv.args();
  bool empty = body.is_null() || ((body.is_array() || body.is_object()) && body.empty());
  if (empty && valid_range(range, 0)) return Bytes{};
  return fail("Expected binary upload bytes");
}

void send_chunk(HttpSession& client, const Url& target, const std::string& range, Bytes chunk,
                const RelayLimits& limits, std::function<void(Result<Reply>)> done) {
  HttpRequest request;
  request.method = "PUT";
  request.url = target.href();
  request.headers = {{"Content-Range", range}};
  request.body = std::move(chunk);
  HttpOptions options;
  options.connect_timeout = limits.connect;
  options.total_timeout = limits.total;
  options.keep_body = false;
  // The callback keeps its own copy of the target, because it can run after the caller's has gone.
  client.send(std::move(request), std::move(options), [target, done = std::move(done)](HttpOutcome outcome) {
    if (outcome.failure && outcome.failure->stage == HttpStage::head) {
      std::fprintf(stderr, "Vorpin upload connection: %s\n", without_address(outcome.failure->message, target).c_str());
      log_failure("Upload connection failed");
      return done(fail("Upload connection failed"));
    }
    if (outcome.failure) {
      log_failure("Upload response interrupted");
      return done(fail("Upload response interrupted"));
    }
    Reply reply;
    // No status is judged here; the number is handed on as it came.
    reply.status = static_cast<uint16_t>(outcome.response.status);
    auto it = outcome.response.headers.find("range");
    if (it != outcome.response.headers.end() && plain(it->second)) reply.range = it->second;
    done(reply);
  });
}

void upload_chunk(App& app, const InvocationPtr& inv) {
  // The task and the callback below each hold the invocation pointer by value, so the call can
  // still be answered after this function returns.
  app.runtime().spawn([inv](const CancelToken&) {
    auto refuse = [&inv](const std::string& error) {
      log_failure(error);
      inv->reject(error);
    };
    auto address = plain_header(*inv, "x-vorpin-upload-url");
    if (!address) return refuse("Missing upload destination");
    auto target = destination(*address);
    if (!target) return refuse(target.error());
    auto range = plain_header(*inv, "x-vorpin-upload-range");
    if (!range) return refuse("Missing upload range");
    auto chunk = upload_body(*inv, *range);
    if (!chunk) return refuse(chunk.error());
    // upload_body tests the range only for an empty JSON value; the size of a raw body is held
    // against it here, before the bytes are moved away.
    if (!valid_range(*range, chunk->size())) return refuse("Invalid upload chunk or range");
    const auto& shared = client();
    if (!shared) return refuse("Could not start upload transport");
    send_chunk(**shared, *target, *range, std::move(*chunk), RelayLimits{}, [inv](Result<Reply> reply) {
      if (!reply) return inv->reject(reply.error());
      inv->resolve(to_json(*reply));
    });
  });
}

}  // namespace vorpin
