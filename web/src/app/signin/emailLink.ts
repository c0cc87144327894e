// Sign-in links by e-mail. The service sends them; when it cannot be reached
// the sign-in SDK's own mail is the fallback, so a person can always sign in.
import { type User, isSignInWithEmailLink, sendSignInLinkToEmail, signInWithEmailLink } from "firebase/auth";
import { markExpectedSwitch } from "../accounts/expectSwitch.js";
import { slotAuth } from "../accounts/instances.js";
import { linkPendingCredential } from "../accounts/pendingCredential.js";
import { ApiError, apiPost } from "../api/index.js";
import { isDesktopShell } from "../desktop/index.js";
import { newRelayId, rememberRelay } from "./relays.js";
import { webAppOrigin } from "./settings.js";

export const EMAIL_FOR_SIGN_IN_KEY = "vorpin.emailForSignIn";

/** Sends the SDK's own sign-in mail for the slot's instance. */
export type SdkLinkSender = (slot: number, email: string, continueUrl: string) => Promise<void>;

/** The "/signin/finish" address a link leads to. */
export function continueAddress(next: string, slot: number, relay: string): string {
  // Inside the shell the page's own origin is private; the link opens in a browser.
  const origin = isDesktopShell && webAppOrigin ? webAppOrigin : location.origin;
  const query = new URLSearchParams();
  if (next !== "/") query.set("next", next);
  if (slot !== 0) query.set("slot", String(slot));
  query.set("relay", relay);
  return origin + "/signin/finish?" + query.toString();
}

const sdkSignInMail: SdkLinkSender = (slot, email, continueUrl) =>
  sendSignInLinkToEmail(slotAuth(slot), email, { url: continueUrl, handleCodeInApp: true });

function sentBySdkInstead(error: unknown): boolean {
  return !(error instanceof ApiError) || error.status === 0 || error.status === 500;
}

export function storedSignInEmail(): string | null {
  try {
    return localStorage.getItem(EMAIL_FOR_SIGN_IN_KEY);
  } catch {
    return null;
  }
}

export function forgetSignInEmail(): void {
  try {
    localStorage.removeItem(EMAIL_FOR_SIGN_IN_KEY);
  } catch {
    // Nothing to forget then.
  }
}

/**
 * Mails a sign-in link for `slot` and answers its relay id. An ApiError the
 * service gave for the request itself is thrown for the page to show.
 */
export async function sendSignInLink(email: string, next: string, slot: number, sdkSend: SdkLinkSender = sdkSignInMail): Promise<string> {
  const relay = newRelayId();
  rememberRelay(relay);
  const continueUrl = continueAddress(next, slot, relay);
  try {
    await apiPost("/auth/email-link", { email, continue_url: continueUrl, relay });
  } catch (error) {
    if (!sentBySdkInstead(error)) throw error;
    await sdkSend(slot, email, continueUrl);
  }
  try {
    localStorage.setItem(EMAIL_FOR_SIGN_IN_KEY, email);
  } catch {
    // The finish page then asks for the address again.
  }
  return relay;
}

export function isEmailSignInLink(slot: number, address: string): boolean {
  try {
    return isSignInWithEmailLink(slotAuth(slot), address);
  } catch {
    return false;
  }
}

/** Signs the slot's instance in with a link from the mail (or from a relay code). */
export async function signInWithLink(slot: number, email: string, link: string): Promise<User> {
  markExpectedSwitch();
  const { user } = await signInWithEmailLink(slotAuth(slot), email, link);
  await linkPendingCredential(user);
  forgetSignInEmail();
  return user;
}
