import { call } from "../bridge/commands.js";
import { isDesktopShell } from "./shell.js";

/** Opens an outside address in the system browser (shell) or a new, unlinked tab. */
export function openExternal(url: string): void {
  if (isDesktopShell) {
    call("open_external", { url }).catch(() => {});
    return;
  }
  window.open(url, "_blank", "noopener,noreferrer");
}
