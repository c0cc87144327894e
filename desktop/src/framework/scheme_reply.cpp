/*
 * Everything here ends in send, which copies the body into a memory stream, puts status, type and
 * headers on a WebKit response and finishes the request with it; error and answer only choose the
 * status, type and body.
 */
#include "framework/scheme_reply.h"

#include "framework/app.h"

namespace vorpin::scheme_reply {

void send(const GRef<WebKitURISchemeRequest>& req, int status, const std::string& content_type, std::string body,
          const Headers& headers) {
  const gsize size = body.size();
  // WebKit may still read the stream after send has returned and body is gone, so the stream gets
  // its own copy, which the GBytes frees. An empty body gives a null pointer with size 0, which is
  // a valid empty GBytes.
  g_autoptr(GBytes) bytes = g_bytes_new_take(g_memdup2(body.data(), size), size);
  auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  auto response = GRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  // The page reads the type from the headers, which the call above does not fill in.
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(h, "Content-Type", content_type.c_str());
  soup_message_headers_replace(h, "Access-Control-Allow-Origin", kPrivateOrigin);
  // These come last and replace, so a caller's header wins over the two set above, and the later
  // of two equal names wins.
  for (auto& [name, value] : headers) soup_message_headers_replace(h, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(req.get(), response.get());
}

void error(const GRef<WebKitURISchemeRequest>& req, int status, const std::string& text) {
  send(req, status, "text/plain; charset=utf-8", text, {});
}

void answer(const GRef<WebKitURISchemeRequest>& req, Answer a) {
  switch (a.kind) {
    case Answer::Kind::json:
      send(req, 200, "application/json", a.json.dump(), {});
      break;
    case Answer::Kind::bytes:
      send(req, 200, "application/octet-stream", std::string(a.bytes.begin(), a.bytes.end()), {});
      break;
    case Answer::Kind::error:
      error(req, 400, a.error);
      break;
  }
}

}  // namespace vorpin::scheme_reply
