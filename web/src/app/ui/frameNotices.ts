// The frame's strip for notices that must not cover the screen (it sits in the
// layout above the status bar). Hosts that outlive the frame render into it
// through a portal, so their state survives moving between screens.
import { useSyncExternalStore } from "react";

let host: HTMLElement | null = null;
const listeners = new Set<() => void>();

/** The frame's ref callback for its notice strip. */
export function setFrameNoticeHost(element: HTMLElement | null): void {
  if (host === element) return;
  host = element;
  for (const listener of [...listeners]) listener();
}

/** The strip of the frame on screen, or null when no frame is shown. */
export function useFrameNoticeHost(): HTMLElement | null {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => host,
  );
}
