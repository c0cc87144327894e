// The sign-in page's side of a desktop or mobile hand-over: remembering which
// approval page to resume, and approving a mobile sign-in directly. The
// approval pages themselves live with the rest of the hand-over screens.
import type { User } from "firebase/auth";
import { keys, writeJson } from "../accounts/storage.js";
import { ApiError, apiPost } from "../api/index.js";

const HAND_OVER_TARGET = /^\/signin\/(mobile|desktop)\?./;
const MOBILE_TARGET = /^\/signin\/mobile\?challenge=([A-Za-z0-9_-]{43})$/;

export const MOBILE_DIRECT_FAILED = "Could not return to Vorpin. Please try signing in again.";

export function isHandOverTarget(next: string): boolean {
  return HAND_OVER_TARGET.test(next);
}

/** Lets the approval page at `target` go on by itself once it sees `uid` signed in. */
export function rememberNativeReturn(target: string, uid: string, now = Date.now()): void {
  if (isHandOverTarget(target)) writeJson("session", keys.nativeReturn, { target, uid, at: now });
}

/** The challenge when `next` is a mobile approval the page may answer itself. */
export function mobileChallenge(next: string): string | null {
  return MOBILE_TARGET.exec(next)?.[1] ?? null;
}

function setting(value: unknown): string | null {
  return typeof value === "string" && /^[a-z][a-z0-9+.-]*$/.test(value.trim()) ? value.trim() : null;
}

/** Where the mobile app takes the approval back; null when the build names no app scheme. */
export function mobileReturnAddress(challenge: string): string | null {
  const scheme = setting(import.meta.env.VITE_MOBILE_SCHEME);
  return scheme ? scheme + "://complete?state=" + challenge : null;
}

/** Approves the mobile sign-in with the user that just signed in here. */
export async function approveMobileDirect(challenge: string, user: User, apiKey: string): Promise<void> {
  try {
    await apiPost("/auth/mobile/approve", { challenge, refresh_token: user.refreshToken, api_key: apiKey });
  } catch (error) {
    throw new ApiError(error instanceof ApiError ? error.status : 0, error instanceof ApiError ? error.code : "error", MOBILE_DIRECT_FAILED);
  }
}
