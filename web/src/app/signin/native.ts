// The memory of a desktop or mobile hand-over: the sign-in page remembers
// which approval page asked, and that page recognises the record when the
// person comes back to it signed in.
import { keys, readJson, removeItem, writeJson } from "../accounts/storage.js";

const HAND_OVER_TARGET = /^\/signin\/(mobile|desktop)\?./;
export const HAND_OVER_LIFE_MS = 120_000;

export function isHandOverTarget(next: string): boolean {
  return HAND_OVER_TARGET.test(next);
}

/** Lets the approval page at `target` recognise `uid` coming back from a sign-in made for it. */
export function rememberNativeReturn(target: string, uid: string, now = Date.now()): void {
  if (isHandOverTarget(target)) writeJson("session", keys.nativeReturn, { target, uid, at: now });
}

/** Whether a hand-over record names this page and user and is at most two minutes old. */
export function isFreshHandOver(target: string, uid: string, now = Date.now()): boolean {
  const record = readJson("session", keys.nativeReturn) as { target?: unknown; uid?: unknown; at?: unknown } | undefined;
  if (!record || typeof record !== "object" || typeof record.at !== "number") return false;
  const age = now - record.at;
  return record.target === target && record.uid === uid && age >= 0 && age <= HAND_OVER_LIFE_MS;
}

export function clearNativeReturn(): void {
  removeItem("session", keys.nativeReturn);
}

function setting(value: unknown): string | null {
  return typeof value === "string" && /^[a-z][a-z0-9+.-]*$/.test(value.trim()) ? value.trim() : null;
}

/** Where the mobile app takes the approval back; null when the build names no app scheme. */
export function mobileReturnAddress(challenge: string): string | null {
  const scheme = setting(import.meta.env.VITE_MOBILE_SCHEME);
  return scheme ? scheme + "://complete?state=" + challenge : null;
}
