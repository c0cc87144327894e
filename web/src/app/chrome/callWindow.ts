import { isDesktopShell, windowLabel } from "../desktop/shell.js";

/** Call windows show their screens full-window and dark instead of inside the frame. */
export function isCallWindow(): boolean {
  if (isDesktopShell) return (windowLabel() ?? "").startsWith("call-");
  return typeof window !== "undefined" && window.name.startsWith("vorpin-call-");
}
