#pragma once
// Windows that show only the application's own pages never start a top-level load of
// a web address: a content rule of WebKit's stops it before its request is made, which
// the navigation decision alone cannot do, since its first phase does not say whether
// a load is the page's own or one of its frames'.
#include <webkit2/webkit2.h>

#include <string>

#include "framework/core/result.h"

namespace vorpin {

// Compiles the rule into a store under `folder`; waits for WebKit on the calling
// thread's default loop, so it runs before any window exists. Owned by the caller.
// A load the rule stops fails in its first stage (WebKit's policy error 104).
Result<WebKitUserContentFilter*> compile_outside_load_filter(const std::string& folder);

}  // namespace vorpin
