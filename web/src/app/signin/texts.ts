// Sentences shared by the sign-in screens.
import { isDesktopShell } from "../desktop/index.js";

export const SIGNING_IN = "Signing you in…";
export const SENDING_LINK = "Sending your sign-in link…";
export const CHECKING_CODE = "Checking your sign-in code…";
export const NO_REDIRECT_RESULT = "That sign-in didn't come back to Vorpin. Try again, or use another way to sign in.";
export const REDIRECT_TIMEOUT = "That sign-in didn't finish. Try again, or use another way to sign in.";
export const LINK_EXPIRED = "That sign-in link has expired or was already used. Ask for a new one.";
export const EMAIL_DUPLICATE = "This account is already available here. Continue with it, or use a different email to add another account.";
export const BROWSER_DID_NOT_OPEN = "Your browser could not open automatically. Copy the sign-in link and paste it into your browser on this computer.";
export const REOPEN_FAILED = "Copy the sign-in link and paste it into your browser on this computer.";
export const LINK_COPIED = "Sign-in link copied. Paste it into your browser on this computer.";
export const LINK_NOT_COPIED = "Could not copy the link. Select the address below and copy it.";

// Inside the shell there is no phone to tap: the desktop says it with a click, and
// a link from the mail opens in the browser, which shows the code to type here.
/** "tap", or "click" inside the shell; `start` gives it a capital for the head of a sentence. */
export function pressWord(start = false): string {
  const word = isDesktopShell ? "click" : "tap";
  return start ? word[0]!.toUpperCase() + word.slice(1) : word;
}

export const HERO_NOTE = "One " + pressWord() + " and you're in. No password to invent, now or ever.";
export const EMAIL_NOTE = isDesktopShell
  ? "We send one link. If the link opens in another app or browser, it shows a 6-digit code to type here."
  : "We send one link. Tap it on this phone and you're signed in.";
export const sentNote = (email: string) =>
  "We sent a link to " + email + ". " + (isDesktopShell ? "Open" : "Tap") + " it, and if it opens in another app or browser, it shows a 6-digit code. Type it here.";
