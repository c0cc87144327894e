#include "manifest/permissions.h"

namespace vorpin {

CommandPermissionTable shell_permissions() {
  // Checkout windows and any other label match neither pattern, so their pages get
  // no framework operation at all.
  static const char* const kGranted[] = {
      "plugin:app|version",
      "plugin:app|name",
      "plugin:deep-link|get_current",
      "plugin:event|listen",
      "plugin:event|unlisten",
      "plugin:notification|is_permission_granted",
      "plugin:notification|request_permission",
      "plugin:notification|notify",
      "plugin:notification|register_listener",
      "plugin:process|restart",
      "plugin:resources|close",
      "plugin:updater|check",
      "plugin:updater|download_and_install",
      "plugin:webview|set_zoom",
      "plugin:window|close",
      "plugin:window|show",
      "plugin:window|set_focus",
      "plugin:window|unminimize",
      "plugin:window|set_badge_count",
  };
  CommandPermissionTable table;
  for (const char* op : kGranted) table.grant(op, PermissionGrant::local({"call-*", "main"}));
  // Only call windows are frameless and need to be moved by their page.
  table.grant("plugin:window|start_dragging", PermissionGrant::local({"call-*"}));
  return table;
}

}  // namespace vorpin
