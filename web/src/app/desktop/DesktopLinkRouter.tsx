import { useEffect, useRef } from "react";
import { listen } from "../bridge/ipc.js";
import { openExternal } from "./external.js";
import { inAppLinkPath, parseDeepLink } from "./links.js";
import { fullPageLoad, historyNavigate, type Navigate, openAppPath } from "./navigate.js";
import { operate } from "./operations.js";
import { isDesktopShell, isMainWindow } from "./shell.js";

export const DEEP_LINK_EVENT = "deep-link://new-url";
/** The notification plugin's event for a clicked alert. */
export const NOTIFICATION_ACTION_EVENT = "notification://action-performed";

export interface DesktopLinkRouterProps {
  navigate?: Navigate;
  /** Full page load, for paths that carry an account. */
  load?: Navigate;
}

const EXTERNAL_SCHEMES = new Set(["https:", "http:", "mailto:"]);

// The shell keeps the link a launch brought as its current one for as long as it
// runs, so a window that read it again (a reload, an account switch) would be
// sent back there. The first page of the window takes it; later links come as
// link events only.
const START_LINK_TAKEN_KEY = "vorpin.startLinkTaken";
// Where session storage cannot be used, the page itself remembers.
let startLinkTakenInPage = false;

function startLinkTaken(): boolean {
  try {
    return sessionStorage.getItem(START_LINK_TAKEN_KEY) === "1";
  } catch {
    return startLinkTakenInPage;
  }
}

function markStartLinkTaken(): void {
  try {
    sessionStorage.setItem(START_LINK_TAKEN_KEY, "1");
  } catch {
    startLinkTakenInPage = true;
  }
}

function pageOrigin(): string {
  return location.protocol + "//" + location.host;
}

/** Routes vorpin:// links, alert clicks and in-app link clicks inside the shell. */
export function DesktopLinkRouter({ navigate = historyNavigate, load = fullPageLoad }: DesktopLinkRouterProps) {
  // A router hands out a new navigate function at every move; the listeners stay.
  const moves = useRef({ navigate, load });
  moves.current = { navigate, load };

  useEffect(() => {
    if (!isDesktopShell) return;
    const open = (path: string) => void openAppPath(path, (p) => moves.current.navigate(p), (p) => moves.current.load(p));
    const openLinks = (links: unknown) => {
      if (!Array.isArray(links)) return;
      for (const link of links) {
        const path = typeof link === "string" ? parseDeepLink(link) : null;
        if (path) open(path);
      }
    };

    const onClick = (event: MouseEvent) => {
      if (event.defaultPrevented) return;
      const anchor = event.target instanceof Element ? event.target.closest("a[href]") : null;
      if (!(anchor instanceof HTMLAnchorElement) || anchor.hasAttribute("download")) return;
      const path = inAppLinkPath(anchor.href, pageOrigin());
      if (path) {
        event.preventDefault();
        open(path);
        return;
      }
      let url: URL;
      try {
        url = new URL(anchor.href);
      } catch {
        return;
      }
      if (!EXTERNAL_SCHEMES.has(url.protocol) || url.protocol + "//" + url.host === pageOrigin()) return;
      event.preventDefault();
      openExternal(anchor.href);
    };
    document.addEventListener("click", onClick, true);
    const stops = [() => document.removeEventListener("click", onClick, true)];

    if (isMainWindow()) {
      let live = true;
      if (!startLinkTaken()) {
        operate("plugin:deep-link|get_current").then(
          (links) => {
            if (!live || startLinkTaken()) return;
            markStartLinkTaken();
            openLinks(links);
          },
          () => {},
        );
      }
      stops.push(() => (live = false));
      stops.push(listen(DEEP_LINK_EVENT, openLinks));
      operate("plugin:notification|register_listener", { event: "actionPerformed" }).catch(() => {});
      stops.push(
        listen(NOTIFICATION_ACTION_EVENT, (action) => {
          const extra = action?.notification?.extra?.path;
          const path = typeof extra === "string" && extra.startsWith("/") ? parseDeepLink("vorpin://open" + extra) : null;
          open(path ?? "/");
        }),
      );
    }
    return () => stops.forEach((stop) => stop());
  }, []);

  return null;
}
