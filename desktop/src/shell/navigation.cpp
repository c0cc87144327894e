#include "shell/navigation.h"

#include <gio/gio.h>

#include "framework/app.h"
#include "framework/core/url.h"

namespace vorpin {

namespace {

bool outside_scheme(const std::string& scheme) { return scheme == "http" || scheme == "https" || scheme == "mailto"; }

}  // namespace

NavigationVerdict navigation_verdict(const std::string& uri) {
  const std::string origin = std::string(kPrivateScheme) + "://localhost/";
  if (uri.rfind(origin, 0) == 0) return NavigationVerdict::allow;
  if (uri.rfind("blob:" + origin, 0) == 0) return NavigationVerdict::allow;
  // The http alias of the private origin is not allowed: the web view never serves it,
  // so whatever answers that name is some other local server posing as the app.
  auto url = parse_url(uri);
  if (!url) return NavigationVerdict::refuse;
  return outside_scheme(url->scheme) ? NavigationVerdict::open_outside : NavigationVerdict::refuse;
}

Result<std::string> outside_link(std::string_view text) {
  auto url = parse_url(text);
  if (!url) return fail("Invalid link");
  if (!outside_scheme(url->scheme) || url->has_credentials()) return fail("This link cannot be opened");
  return url->href();
}

bool open_on_desktop(const std::string& uri) {
  g_autoptr(GError) error = nullptr;
  return g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
}

bool allow_navigation(const NavigationRequest& nav) {
  // The first phase cannot tell a frame's load from the page's own, so a web address
  // (or data:, which has no request) goes on there: a page may embed an https frame.
  // The window's own move to a web address never starts (the framework stops it before
  // its request and reports it as held), and the response phase keeps any other
  // outside page out of the window. A clicked link is decided at once. The rest have
  // no later phase and are decided at once too.
  const NavigationVerdict verdict = navigation_verdict(nav.uri);
  if (verdict == NavigationVerdict::allow) return true;
  if (nav.phase == NavigationRequest::Phase::action && !nav.link_clicked) {
    auto url = parse_url(nav.uri);
    if (url && (url->scheme == "http" || url->scheme == "https" || url->scheme == "data")) return true;
  } else if (!nav.main_frame) {
    return true;
  }
  if (verdict == NavigationVerdict::open_outside) open_on_desktop(nav.uri);
  return false;
}

NewWindowAnswer handle_new_window(const NewWindowRequest& request) {
  auto url = parse_url(request.uri);
  if (url && outside_scheme(url->scheme)) open_on_desktop(request.uri);
  return std::nullopt;
}

}  // namespace vorpin
