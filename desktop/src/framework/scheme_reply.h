#pragma once
// Finishing a request of one of our URI schemes: status, type, headers and body in one go.
#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/gobject.h"
#include "framework/invocation.h"

namespace vorpin::scheme_reply {

using Headers = std::vector<std::pair<std::string, std::string>>;

void send(const GRef<WebKitURISchemeRequest>& req, int status, const std::string& content_type, std::string body,
          const Headers& headers);
void error(const GRef<WebKitURISchemeRequest>& req, int status, const std::string& text);
// An IPC answer: JSON, bytes, or the error text as the body of a failed status.
void answer(const GRef<WebKitURISchemeRequest>& req, Answer a);

}  // namespace vorpin::scheme_reply
