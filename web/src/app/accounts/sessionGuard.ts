// Another tab may sign a different user into this tab's slot. The page then
// holds a stale user in memory; a reload picks up the new one.
import { ApiError } from "../api/errors.js";
import { page } from "./page.js";
import { readItem, removeItem, sessionKey, writeItem } from "./storage.js";

// Survives the reload, so a mismatch that a reload did not cure is not
// answered with reloads for ever.
const RELOADED_KEY = "vorpin.sessionReloaded";
const UNKNOWN_UID = "1";

export const SESSION_CHANGED_MESSAGE = "This tab's account was changed elsewhere. Reload the page to go on.";

export function sessionMismatch(slot: number, currentUid: string | null): boolean {
  if (!currentUid) return false;
  const stored = readItem("local", sessionKey(slot));
  return stored !== null && stored !== UNKNOWN_UID && stored !== currentUid;
}

export type GuardOutcome = "ok" | "reloading" | "stuck";

/** Checks the slot's session; reloads the page once on a mismatch. */
export function checkSession(slot: number, currentUid: string | null): GuardOutcome {
  if (!sessionMismatch(slot, currentUid)) {
    if (currentUid) removeItem("session", RELOADED_KEY);
    return "ok";
  }
  if (readItem("session", RELOADED_KEY) !== null) return "stuck";
  writeItem("session", RELOADED_KEY, String(Date.now()));
  page.reload();
  return "reloading";
}

/**
 * The token of the tab's user, unless the session changed under the page:
 * while the page reloads it never settles; when a reload did not help it
 * fails, so callers do not wait for ever.
 */
export function guardedToken(
  slot: number,
  currentUid: string | null,
  token: () => Promise<string | null>,
): Promise<string | null> {
  switch (checkSession(slot, currentUid)) {
    case "ok":
      return token();
    case "reloading":
      return new Promise<string | null>(() => {});
    case "stuck":
      return Promise.reject(new ApiError(0, "account_changed", SESSION_CHANGED_MESSAGE));
  }
}

/** Watches for session changes from other tabs and for the page coming back. */
export function installSessionGuard(slot: number, currentUid: () => string | null): () => void {
  const check = () => void checkSession(slot, currentUid());
  const onStorage = (event: StorageEvent) => {
    // A null key means another tab cleared the storage.
    if (event.key === null || event.key === sessionKey(slot)) check();
  };
  const onVisible = () => {
    if (document.visibilityState === "visible") check();
  };
  window.addEventListener("storage", onStorage);
  window.addEventListener("pageshow", check);
  document.addEventListener("visibilitychange", onVisible);
  return () => {
    window.removeEventListener("storage", onStorage);
    window.removeEventListener("pageshow", check);
    document.removeEventListener("visibilitychange", onVisible);
  };
}

/** Writes the uid signed in on the slot, or removes it when signed out. */
export function writeSessionKey(slot: number, uid: string | null): void {
  if (uid) writeItem("local", sessionKey(slot), uid);
  else removeItem("local", sessionKey(slot));
}
