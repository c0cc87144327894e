// Keeping the panels current, and opening a provider's page. Inside the shell a
// provider's page opens in the system browser (the window keeps outside pages out),
// where it finishes by itself; the panels notice on focus and on the realtime event.
import { useEffect, useRef } from "react";
import { isDesktopShell, openExternal } from "../../app/desktop/index.js";
import { useRealtime } from "../../app/realtime/index.js";

/** Reloads on focus, coming online, becoming visible, reconnecting and the workspace's events of `types`. */
export function useFreshness(reload: () => void, projectId: string, types: readonly string[]): void {
  const latest = useRef(reload);
  latest.current = reload;
  useRealtime((frame) => {
    if (frame.type === "connected" || (types.includes(frame.type) && (frame as { project_id?: string }).project_id === projectId)) latest.current();
  });
  useEffect(() => {
    const again = () => latest.current();
    const visible = () => {
      if (document.visibilityState === "visible") latest.current();
    };
    window.addEventListener("focus", again);
    window.addEventListener("online", again);
    document.addEventListener("visibilitychange", visible);
    return () => {
      window.removeEventListener("focus", again);
      window.removeEventListener("online", again);
      document.removeEventListener("visibilitychange", visible);
    };
  }, []);
}

/** Whether provider pages finish in the system browser instead of returning to this page. */
export const finishesInBrowser = () => isDesktopShell;

/** Opens a provider's page: in this window, or in the system browser inside the shell. */
export function openProviderPage(url: string): void {
  if (isDesktopShell) openExternal(url);
  else window.location.assign(url);
}

/** What a start request carries so the provider's page comes back to the right place. */
export const startBody = <T extends object>(body: T): T & { finish_in_browser?: true } => (isDesktopShell ? { ...body, finish_in_browser: true } : body);
