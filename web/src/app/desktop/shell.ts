// Whether this page runs inside the desktop shell, and which of its windows.
import { isShell } from "../bridge/ipc.js";

/** Fixed for the life of the page: a page never moves between shell and browser. */
export const isDesktopShell: boolean = isShell();

export const STATUS_HEIGHT_PROPERTY = "--desktop-status-height";

/** Reserves room for the shell's status bar; in a browser there is none. */
export function applyDesktopStatusHeight(root: HTMLElement = document.documentElement): void {
  root.style.setProperty(STATUS_HEIGHT_PROPERTY, isDesktopShell ? "28px" : "0px");
}

/**
 * The label of this page's window ("main", "call-…", "checkout-…"), or null in a
 * browser. The shell sets it on its page hook before the page's own scripts run;
 * a page without one is taken to be in the main window.
 */
export function windowLabel(): string | null {
  if (!isDesktopShell) return null;
  const label = (globalThis.__VORPIN__ as { label?: unknown } | undefined)?.label;
  return typeof label === "string" && label !== "" ? label : "main";
}

export function isMainWindow(): boolean {
  return windowLabel() === "main";
}
