// Which "notification.created" frames become desktop alerts, and with what.
import type { AccountEntry } from "../accounts/accountList.js";
import type { RealtimeFrame } from "./frames.js";

export interface AlertPlan {
  title: string;
  body: string;
  path: string;
  sound: boolean;
}

export interface PageState {
  origin: string;
  /** The page's path. */
  path: string;
  visible: boolean;
  focused: boolean;
}

export function currentPage(): PageState {
  return {
    origin: window.location.origin,
    path: window.location.pathname,
    visible: document.visibilityState === "visible",
    focused: document.hasFocus(),
  };
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

/** The frame's link on the page's origin, or null for a link elsewhere or none that parses. */
function sameOriginLink(frame: RealtimeFrame, origin: string): URL | null {
  try {
    const url = new URL(typeof frame.url === "string" ? frame.url : "/", origin);
    return url.origin === origin ? url : null;
  } catch {
    return null;
  }
}

/**
 * The workspace a path is in: the short id at the front of the segment after
 * "/p/", so an old or a canonical reference of the same workspace agree.
 */
export function workspaceOfPath(path: string): string | null {
  const match = /^\/p\/([^/?#]+)/.exec(path);
  return match ? match[1]!.split("-")[0]! : null;
}

/** An alert for the tab's own account, or null when the person already sees it. */
export function tabAlert(frame: RealtimeFrame, page: PageState): AlertPlan | null {
  const link = sameOriginLink(frame, page.origin);
  if (!link) return null;
  const inFront = page.visible && page.focused;
  if (inFront && frame.kind === "feedback") return null;
  const here = workspaceOfPath(page.path);
  if (inFront && here !== null && here === workspaceOfPath(link.pathname)) return null;
  return {
    title: text(frame.title) || "Vorpin",
    body: text(frame.body),
    path: link.pathname + link.search + link.hash,
    sound: frame.sound === true && !inFront,
  };
}

/** An alert for another signed-in account; its link opens that account. */
export function otherAccountAlert(account: AccountEntry, frame: RealtimeFrame, origin: string): AlertPlan | null {
  const link = sameOriginLink(frame, origin);
  if (!link) return null;
  link.searchParams.set("account", account.userId);
  return {
    title: (text(frame.title) || "Vorpin") + " · " + (account.email || account.name),
    body: text(frame.body),
    path: link.pathname + link.search + link.hash,
    sound: frame.sound === true,
  };
}
