#include "shell/media_permissions.h"

#include "framework/app.h"
#include "framework/core/url.h"

namespace vorpin {

PermissionAnswer request(const std::string& page_uri, PermissionKind kind) {
  if (page_uri.empty()) return PermissionAnswer::deny;
  auto url = parse_url(page_uri);
  if (!url) return PermissionAnswer::deny;
  // Only the private scheme itself counts: the http alias name is never served by the
  // web view, so a local server answering it must not be handed the camera.
  const bool private_origin = url->scheme == kPrivateScheme && url->host && *url->host == "localhost";
  const bool media = kind == PermissionKind::microphone || kind == PermissionKind::camera ||
                     kind == PermissionKind::camera_and_microphone;
  return private_origin && media ? PermissionAnswer::allow : PermissionAnswer::unhandled;
}

}  // namespace vorpin
