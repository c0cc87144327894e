// The visitor's consent record: what optional storage and measurement they allow.
// Sign-up attribution, the public site's tags and the conversion frame all read
// it through `readCookieChoice`.

export const COOKIE_CHOICE_KEY = "vorpin.cookie-choice";
export const COOKIE_CHOICE_EVENT = "vorpin:cookie-choice";
export const COOKIE_SETTINGS_EVENT = "vorpin:cookie-settings";
/** A choice counts for 180 days. */
export const CHOICE_VALID_MS = 15_552_000_000;

const ARRIVAL_KEY = "vorpin.arrival";

export interface CookieChoice {
  version: 1;
  attribution: boolean;
  /** Kept as stored: only exactly true allows analytics. */
  analytics: unknown;
  /** Kept as stored: only exactly true allows advertising storage. */
  advertising: unknown;
  at: number;
}

// The choice of this visit when the last save could not reach local storage.
let kept: CookieChoice | null = null;

function valid(value: unknown, now: number): CookieChoice | null {
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  const choice = value as Record<string, unknown>;
  const at = choice.at;
  if (choice.version !== 1 || typeof choice.attribution !== "boolean") return null;
  if (typeof at !== "number" || !Number.isFinite(at) || at > now || now - at >= CHOICE_VALID_MS) return null;
  return choice as unknown as CookieChoice;
}

/** The stored choice when it is valid, else null. */
export function readCookieChoice(now = Date.now()): CookieChoice | null {
  if (kept) return valid(kept, now);
  let text: string | null;
  try {
    text = window.localStorage.getItem(COOKIE_CHOICE_KEY);
  } catch {
    return null;
  }
  if (text === null) return null;
  try {
    return valid(JSON.parse(text), now);
  } catch {
    return null;
  }
}

/** Saves a choice made now; true when it reached local storage. */
export function saveCookieChoice(attribution: boolean, analytics = false, advertising = false, now = Date.now()): boolean {
  const choice: CookieChoice = { version: 1, attribution, analytics, advertising, at: now };
  let written = true;
  try {
    window.localStorage.setItem(COOKIE_CHOICE_KEY, JSON.stringify(choice));
    kept = null;
  } catch {
    written = false;
    kept = choice;
  }
  if (!attribution) {
    try {
      window.sessionStorage.removeItem(ARRIVAL_KEY);
    } catch {
      // Nothing was kept there then.
    }
  }
  window.dispatchEvent(new Event(COOKIE_CHOICE_EVENT));
  return written;
}

/** Asks the choices dialog to open. */
export function openCookieSettings(): void {
  window.dispatchEvent(new Event(COOKIE_SETTINGS_EVENT));
}

/** Forgets the in-memory copy (tests). */
export function forgetKeptCookieChoice(): void {
  kept = null;
}
